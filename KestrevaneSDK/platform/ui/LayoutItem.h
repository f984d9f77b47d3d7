#pragma once
// Something a layout constraint can refer to: a view or a layout guide.
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/LayoutAnchor.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;

class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    /// The item's rectangle in the coordinate space of `space`, or nullopt when the item is
    /// not in the same view tree.
    virtual std::optional<Rect> layoutFrameIn(const View& space) const = 0;
    /// The view whose tree the item belongs to (the view itself, or a guide's owner).
    virtual std::shared_ptr<View> layoutOwningView() const = 0;

    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }

protected:
    /// A shared handle to this item (anchors keep it weakly).
    virtual std::shared_ptr<LayoutItem> layoutItemHandle() = 0;

private:
    LayoutAnchor anchor(LayoutAttribute attribute) { return LayoutAnchor(layoutItemHandle(), attribute); }
};

} // namespace kestrevane::platform
