/*
 * Gives each callback declared here a default body, so a delegate overrides only what it needs:
 * the yes-or-no questions answer true, the notifications do nothing and the sizing questions
 * return an empty optional. CollectionViewFlowLayout::prepare() asks the sizing questions again on
 * each run and falls back to the layout's own values for empty answers, so a changed answer shows
 * once the layout is invalidated and prepared again.
 */
#pragma once
// What a collection view tells its delegate (it is also the scroll view's delegate), and the
// flow layout's per-item questions: an empty optional means "use the layout's own value".
// Platform name mapping: collectionView(_:didSelectItemAt:) → didSelectItem(cv, indexPath),
// and likewise for the other calls; collectionView(_:layout:sizeForItemAt:) →
// sizeForItem(cv, layout, indexPath) and likewise for insets, spacings and header/footer sizes.
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/IndexPath.h"
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

// Incomplete types suffice, as the callbacks take them by reference; an implementation that uses
// their members needs the full headers.
class CollectionView;
class CollectionViewCell;
class CollectionReusableView;
class CollectionViewLayout;

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldHighlightItem(CollectionView& cv, IndexPath indexPath) {
        (void)cv, (void)indexPath;
        return true;
    }
    virtual void didHighlightItem(CollectionView& cv, IndexPath indexPath) { (void)cv, (void)indexPath; }
    virtual void didUnhighlightItem(CollectionView& cv, IndexPath indexPath) { (void)cv, (void)indexPath; }
    virtual bool shouldSelectItem(CollectionView& cv, IndexPath indexPath) {
        (void)cv, (void)indexPath;
        return true;
    }
    virtual void didSelectItem(CollectionView& cv, IndexPath indexPath) { (void)cv, (void)indexPath; }
    virtual bool shouldDeselectItem(CollectionView& cv, IndexPath indexPath) {
        (void)cv, (void)indexPath;
        return true;
    }
    virtual void didDeselectItem(CollectionView& cv, IndexPath indexPath) { (void)cv, (void)indexPath; }
    virtual void willDisplayCell(CollectionView& cv, CollectionViewCell& cell, IndexPath indexPath) {
        (void)cv, (void)cell, (void)indexPath;
    }
    virtual void didEndDisplayingCell(CollectionView& cv, CollectionViewCell& cell, IndexPath indexPath) {
        (void)cv, (void)cell, (void)indexPath;
    }
    virtual void willDisplaySupplementaryView(CollectionView& cv, CollectionReusableView& view,
                                              const std::string& kind, IndexPath indexPath) {
        (void)cv, (void)view, (void)kind, (void)indexPath;
    }
    virtual void didEndDisplayingSupplementaryView(CollectionView& cv, CollectionReusableView& view,
                                                   const std::string& kind, IndexPath indexPath) {
        (void)cv, (void)view, (void)kind, (void)indexPath;
    }

    // Flow layout.
    virtual std::optional<Size> sizeForItem(CollectionView& cv, CollectionViewLayout& layout, IndexPath indexPath) {
        (void)cv, (void)layout, (void)indexPath;
        // Asked once per item on each prepare(). When empty, the layout's estimated size applies
        // if either side is above zero, else its item size.
        return std::nullopt;
    }
    // Edges are absolute: with vertical scrolling, top and bottom pad the section before and after
    // its lines, while left and right bound each line.
    virtual std::optional<EdgeInsets> insetForSection(CollectionView& cv, CollectionViewLayout& layout, int section) {
        (void)cv, (void)layout, (void)section;
        return std::nullopt;
    }
    // Added between two lines of a section, not before the first or after the last.
    virtual std::optional<double> minimumLineSpacingForSection(CollectionView& cv, CollectionViewLayout& layout,
                                                               int section) {
        (void)cv, (void)layout, (void)section;
        return std::nullopt;
    }
    // Counts towards whether the next item still fits, so a larger value can wrap a line earlier.
    virtual std::optional<double> minimumInteritemSpacingForSection(CollectionView& cv, CollectionViewLayout& layout,
                                                                    int section) {
        (void)cv, (void)layout, (void)section;
        return std::nullopt;
    }
    // Just the side along the scrolling axis is used: with vertical scrolling {0, 44} gives a
    // header 44 high across the full width, and a height of 0 gives none.
    virtual std::optional<Size> referenceSizeForHeader(CollectionView& cv, CollectionViewLayout& layout, int section) {
        (void)cv, (void)layout, (void)section;
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForFooter(CollectionView& cv, CollectionViewLayout& layout, int section) {
        (void)cv, (void)layout, (void)section;
        return std::nullopt;
    }
};

} // namespace kestrevane::platform
