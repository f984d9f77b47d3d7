#pragma once
// A view a collection view recycles: it is handed out again by `dequeue...` after
// `prepareForReuse()`, and receives its layout attributes through `apply`.
#include <string>

#include "KestrevaneSDK/platform/ui/CollectionViewLayoutAttributes.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class CollectionReusableView : public View {
public:
    using View::View;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    /// Called before the view is handed out again (the base does nothing).
    virtual void prepareForReuse() {}
    /// Called with the attributes the view is shown with, after its frame was set.
    virtual void apply(const CollectionViewLayoutAttributes& attributes) { (void)attributes; }
    /// How many times the view has been prepared for reuse (for tests).
    int reuseCount() const { return reuseCount_; }

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
    int reuseCount_ = 0;
    bool dequeued_ = false;
};

} // namespace kestrevane::platform
