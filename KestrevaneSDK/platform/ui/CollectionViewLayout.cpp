/*
 * Supplies the answers a layout gives when a subclass overrides nothing: the element queries find
 * no elements.
 */
#include "KestrevaneSDK/platform/ui/CollectionViewLayout.h"

#include "KestrevaneSDK/platform/ui/CollectionView.h"

namespace kestrevane::platform {

std::vector<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForElements(const Rect&) const {
    return {};
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForItem(IndexPath) const {
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForSupplementaryView(
    const std::string&, IndexPath) const {
    return std::nullopt;
}

bool CollectionViewLayout::shouldInvalidateLayout(const Rect& newBounds) const {
    return !(preparedSize_ == newBounds.size);
}

void CollectionViewLayout::invalidateLayout() {
    invalid_ = true;
    // Without a collection view only the flag is set.
    if (auto cv = collectionView()) cv->setNeedsLayout();
}

// Drops the velocity and calls the one-argument overload virtually, so a subclass that overrides
// only that one is still consulted.
Point CollectionViewLayout::targetContentOffset(Point proposed, Point) const { return targetContentOffset(proposed); }

} // namespace kestrevane::platform
