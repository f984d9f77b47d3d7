#pragma once
// A layout guide: a rectangle owned by a view that constraints can refer to. The safe-area
// guide's frame is the owning view's bounds inset by its safe-area insets; a plain guide's
// frame is set by whoever owns it.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/LayoutItem.h"

namespace kestrevane::platform {

class LayoutGuide : public LayoutItem, public std::enable_shared_from_this<LayoutGuide> {
public:
    enum class Kind { safeArea, plain };

    LayoutGuide(const std::shared_ptr<View>& owner, Kind kind) : owner_(owner), kind_(kind) {}

    std::shared_ptr<View> owningView() const { return owner_.lock(); }
    Kind kind() const { return kind_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    /// In the owning view's coordinates (zero when the owner is gone).
    Rect layoutFrame() const;
    /// Only for plain guides.
    void setLayoutFrame(const Rect& frame) { frame_ = frame; }

    std::optional<Rect> layoutFrameIn(const View& space) const override;
    std::shared_ptr<View> layoutOwningView() const override { return owningView(); }

protected:
    std::shared_ptr<LayoutItem> layoutItemHandle() override { return shared_from_this(); }

private:
    std::weak_ptr<View> owner_;
    Kind kind_;
    std::string identifier_;
    Rect frame_;
};

} // namespace kestrevane::platform
