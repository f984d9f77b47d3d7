#pragma once
// The base of collection view layouts. Subclass it (override prepare, the content size and
// the attribute queries) for a custom layout. The collection view calls `prepare()` before
// it next queries a layout that was invalidated (initially, after `invalidateLayout()`, after
// data changes, and after a bounds change for which `shouldInvalidateLayout` said true).
// Frames are in the content's coordinates; the collection view mirrors them horizontally
// when `flipsHorizontallyInOppositeLayoutDirection()` is true and it lays out right to left.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/CollectionViewLayoutAttributes.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

class CollectionView;

class CollectionViewLayout : public std::enable_shared_from_this<CollectionViewLayout> {
public:
    virtual ~CollectionViewLayout() = default;

    /// The collection view using the layout (null before it is installed or once it is gone).
    std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }

    virtual void prepare() {}
    virtual Size collectionViewContentSize() const { return {}; }
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElements(const Rect& rect) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath indexPath) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
        const std::string& kind, IndexPath indexPath) const;
    /// The base answers true when the size differs from the one the layout was last prepared
    /// for (an offset change alone keeps the layout).
    virtual bool shouldInvalidateLayout(const Rect& newBounds) const;
    /// Marks the layout for a new `prepare()` and asks the collection view for a layout pass.
    virtual void invalidateLayout();
    /// The resting offset for a released drag (velocity in points per millisecond).
    virtual Point targetContentOffset(Point proposedContentOffset, Point velocity) const;
    virtual Point targetContentOffset(Point proposedContentOffset) const { return proposedContentOffset; }
    virtual bool flipsHorizontallyInOppositeLayoutDirection() const { return flipsHorizontally_; }
    void setFlipsHorizontallyInOppositeLayoutDirection(bool v) { flipsHorizontally_ = v; }

    bool needsPrepare() const { return invalid_; }
    /// How many times `prepare()` ran through the collection view (for tests).
    int prepareCount() const { return prepareCount_; }

private:
    friend class CollectionView;
    std::weak_ptr<CollectionView> collectionView_;
    bool invalid_ = true;
    int prepareCount_ = 0;
    Size preparedSize_;
    bool flipsHorizontally_ = false;
};

} // namespace kestrevane::platform
