#pragma once
// The banner carousel's layout: one horizontal row, one item centred and its neighbours
// peeking in at the sides; in loop mode the banners repeat over `virtualItemCount` items and
// the row starts at the middle copy, so it seems endless both ways.
//
// With W the view's width, s = `appearance.sideInset` and g = `appearance.interItemSpacing`:
// every item is w = W − 2s − g wide and w / ratio high (ratio: `ratios[i mod count]`, 3.2
// without ratios), its top at y 0, item i starting at x = s + i·p with the step p = w + g. The
// content is 2s + N·p − g wide (N: `virtualItemCount` in loop mode, else the items of section
// 0). Frames are computed, not stored, so a pass costs the same for 3 or 10,000 items, and
// only a change of the view's size calls for a new pass. While w ≤ 0 (no width yet) the
// layout shows nothing and positions nothing.
//
// In loop mode the first pass that finds the offset at 0 and knows a banner centres item
// m = ((virtualItemCount / 2) / count) · count (the first item of the middle copy). A pass
// after the view changed width (a window resized, a screen turned) keeps the item that was
// centred centred.
//
// A released drag rests on the item nearest the view's centre (the lower one on a tie), moved
// one item in the direction of the fling, and never more than one item from `lastIndex` (where
// the carousel last rested): a flick pages by one item however far the finger went. The target
// stays inside the row and becomes `lastIndex`. The three moves
// (`scrollToNext`, `scrollToPrevious`, `scrollToItem`) are ignored while one runs (0.3 s after
// an animated move); each sets `lastIndex` to the item it centres. `scrollToItem` takes a
// banner index below the number of banners (others are refused and logged). Main queue only.
//
// In loop mode the row never runs out: a row whose centred item lies in the first or the last
// copy of the banners is moved by whole copies, without animation, to the same banner near the
// middle of the row (`recentre`) before a next or previous move, and by the carousel when a
// drag has come to rest; the same banners stay where they were on screen.
#include <memory>
#include <optional>
#include <vector>

#include "KestrevaneSDK/core/KSVBannersAppearance.h"
#include "KestrevaneSDK/platform/ui/CollectionViewLayout.h"

namespace kestrevane {

class InfiniteCenteredLayout : public platform::CollectionViewLayout {
public:
    /// Height ratio used while no banner ratio is known.
    static constexpr double ratioWithoutBanners = 3.2;
    /// How long a move blocks the next one, in seconds.
    static constexpr double moveLock = 0.3;

    KSVBannersAppearance appearance{true, 0.0, 8.0, 16.0};
    /// Width / height of each real banner, in banner order.
    std::vector<double> ratios;
    const int virtualItemCount = 10000;
    /// The number of real banners.
    int originalDataCount = 0;
    /// Size of item 0 as last laid out.
    platform::Size itemSize;
    /// The item the last snap or move rests on (a snap, asked for through a const member, moves
    /// it).
    mutable double lastIndex = 0;
    /// A move is under way.
    bool isScrolling = false;

    void scrollToNext(bool animated);
    void scrollToPrevious(bool animated);
    /// Centres the item showing banner `index` (0 ≤ index < originalDataCount).
    void scrollToItem(int index, bool animated);
    /// In loop mode, moves a row resting within one copy of the banners from either end to the
    /// same banner near the middle (see above); nothing otherwise.
    void recentre();

    /// m: the middle copy's first item (0 without banners).
    int middleItem() const;
    /// N: the number of items of the row.
    int itemCount() const;

    void prepare() override;
    platform::Size collectionViewContentSize() const override;
    std::vector<platform::CollectionViewLayoutAttributes> layoutAttributesForElements(
        const platform::Rect& rect) const override;
    std::optional<platform::CollectionViewLayoutAttributes> layoutAttributesForItem(
        platform::IndexPath indexPath) const override;
    platform::Point targetContentOffset(platform::Point proposedContentOffset,
                                        platform::Point velocity) const override;
    using platform::CollectionViewLayout::targetContentOffset;

private:
    double viewWidth() const;
    /// w, from the current width and appearance.
    double itemWidth() const;
    double step() const { return itemSize.width + appearance.interItemSpacing; }
    platform::Rect frameOfItem(int item) const;
    /// The content offset that centres `item`.
    double offsetCentring(int item) const;
    void move(double offsetX, bool animated);

    int preparedItems_ = 0;
    // The view's width at the last layout pass that placed items.
    double preparedWidth_ = 0;
};

} // namespace kestrevane
