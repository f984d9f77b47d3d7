#pragma once
// Where a collection view gets its content. Platform name mapping:
// collectionView(_:numberOfItemsInSection:) → numberOfItems(cv, section);
// numberOfSections(in:) → numberOfSections(cv); collectionView(_:cellForItemAt:) →
// cellForItem(cv, indexPath) (must return a cell from cv.dequeueReusableCell);
// collectionView(_:viewForSupplementaryElementOfKind:at:) → viewForSupplementaryElement(cv,
// kind, indexPath).
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/IndexPath.h"

namespace kestrevane::platform {

class CollectionView;
class CollectionViewCell;
class CollectionReusableView;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView& collectionView) {
        (void)collectionView;
        return 1;
    }
    virtual int numberOfItems(CollectionView& collectionView, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& collectionView, IndexPath indexPath) = 0;
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& collectionView,
                                                                                const std::string& kind,
                                                                                IndexPath indexPath) {
        (void)collectionView, (void)kind, (void)indexPath;
        return nullptr;
    }
};

} // namespace kestrevane::platform
