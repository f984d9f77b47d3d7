#pragma once
// A collection view cell: a content view to put subviews in, optional background views, and
// the selected and highlighted flags the collection view maintains.
#include <memory>

#include "KestrevaneSDK/platform/ui/CollectionReusableView.h"

namespace kestrevane::platform {

class CollectionViewCell : public CollectionReusableView {
public:
    explicit CollectionViewCell(const Rect& frame = {});

    /// Fills the cell (made on first use, resized with it).
    std::shared_ptr<View> contentView();
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const std::shared_ptr<View>& view) { selectedBackgroundView_ = view; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

} // namespace kestrevane::platform
