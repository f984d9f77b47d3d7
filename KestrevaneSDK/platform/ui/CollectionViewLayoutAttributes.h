#pragma once
// Where and how a collection view shows one element (a cell, a supplementary view or a
// decoration view). Values; layouts hand out copies.
#include <string>

#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/IndexPath.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

enum class CollectionElementCategory { cell, supplementaryView, decorationView };

/// The element kinds of flow-layout headers and footers.
inline constexpr const char* kCollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    CollectionElementCategory category = CollectionElementCategory::cell;
    /// Empty for cells.
    std::string elementKind;
    Rect frame;
    double alpha = 1;
    AffineTransform transform;
    int zIndex = 0;
    bool isHidden = false;

    static CollectionViewLayoutAttributes forCell(IndexPath indexPath, const Rect& frame = {}) {
        CollectionViewLayoutAttributes a;
        a.indexPath = indexPath;
        a.frame = frame;
        return a;
    }
    static CollectionViewLayoutAttributes forSupplementaryView(std::string kind, IndexPath indexPath,
                                                              const Rect& frame = {}) {
        CollectionViewLayoutAttributes a;
        a.indexPath = indexPath;
        a.category = CollectionElementCategory::supplementaryView;
        a.elementKind = std::move(kind);
        a.frame = frame;
        return a;
    }
    Point center() const { return {frame.midX(), frame.midY()}; }
    Size size() const { return frame.size; }

    bool operator==(const CollectionViewLayoutAttributes&) const = default;
};

} // namespace kestrevane::platform
