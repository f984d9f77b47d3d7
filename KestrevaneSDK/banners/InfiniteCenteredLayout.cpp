/*
 * Lays banners out in one horizontal row with one of them centred; when looping, the row is a long
 * run of repeated copies. prepare fixes the item width and count, and the attribute and snapping
 * methods have nothing to work with until it has run with a positive width. lastIndex, the item
 * last brought to rest, is shared by the finger's snapping and the programmatic moves, so code
 * that changes the offset has to update it too. Programmatic scrolls are refused while isScrolling
 * is set.
 */
#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"

namespace kestrevane {


double InfiniteCenteredLayout::viewWidth() const {
    auto view = collectionView();
    return view ? view->bounds().width() : 0;
}

// A view 375 wide with insets of 20 and a spacing of 10 gives 375 - 40 - 10 = 325. A narrow view
// can give zero or less, which prepare treats as nothing to show.
double InfiniteCenteredLayout::itemWidth() const {
    return viewWidth() - 2 * appearance.sideInset - appearance.interItemSpacing;
}

// Rounded down to a multiple of the banner count so that the item shows the first banner: 100
// virtual items and 3 banners give 50 / 3 = 16, times 3 = 48.
int InfiniteCenteredLayout::middleItem() const {
    if (originalDataCount < 1) return 0;
    return ((virtualItemCount / 2) / originalDataCount) * originalDataCount;
}

int InfiniteCenteredLayout::itemCount() const {
    if (appearance.shouldLoop) return virtualItemCount;
    auto view = collectionView();
    return view ? view->numberOfItems(0) : 0;
}

platform::Rect InfiniteCenteredLayout::frameOfItem(int item) const {
    const double w = itemSize.width;
    const double ratio = ratios.empty() ? ratioWithoutBanners : ratios[static_cast<std::size_t>(item) % ratios.size()];
    return platform::Rect(appearance.sideInset + item * step(), 0, w, w / ratio);
}

// Negative by half the spacing for the first item: a view of 375, an inset of 20 and an item of
// 325 give 20 + 162.5 - 187.5 = -5.
double InfiniteCenteredLayout::offsetCentring(int item) const {
    return appearance.sideInset + item * step() + itemSize.width / 2 - viewWidth() / 2;
}

void InfiniteCenteredLayout::prepare() {
    auto view = collectionView();
    if (!view) return;
    const double w = itemWidth();
    preparedItems_ = itemCount();
    if (w <= 0) {
        // No width yet: nothing to show, and a row placed now would never be centred again.
        itemSize = platform::Size{0, 0};
        preparedItems_ = 0;
        return;
    }
    // The item centred before the view changed width (a window resized, a screen turned).
    std::optional<int> centred;
    // The old step, item width and view width are needed to find the centred item, so this comes
    // before they are overwritten below. With a step of 335, a view of 375, an inset of 20 and
    // items of 325, offset 665 gives (665 + 187.5 - 20 - 162.5) / 335 = 2.
    const double oldStep = step();
    if (itemSize.width > 0 && w != itemSize.width && oldStep > 0 && preparedWidth_ > 0) {
        const double at = std::round((view->contentOffset().x + preparedWidth_ / 2 - appearance.sideInset -
                                      itemSize.width / 2) / oldStep);
        if (std::isfinite(at)) centred = static_cast<int>(std::clamp(at, 0.0, double(std::max(preparedItems_ - 1, 0))));
    }
    itemSize = platform::Size{w, w / (ratios.empty() ? ratioWithoutBanners : ratios.front())};
    preparedWidth_ = viewWidth();
    // An offset of exactly 0 is read as a looping row not yet positioned; it wins over the width
    // change and goes to the middle copy.
    if (appearance.shouldLoop && view->contentOffset().x == 0 && originalDataCount >= 1) {
        const int middle = middleItem();
        view->setContentOffset(platform::Point{offsetCentring(middle), 0});
        lastIndex = middle;
    } else if (centred && preparedItems_ > 0) {
        // It stays centred at the new width.
        view->setContentOffset(platform::Point{offsetCentring(*centred), 0});
        lastIndex = *centred;
    }
}

platform::Size InfiniteCenteredLayout::collectionViewContentSize() const {
    auto view = collectionView();
    if (!view) return platform::Size{0, 0};
    // The last item has no gap after it, hence one spacing less: 3 items with a step of 335,
    // insets of 20 and a spacing of 10 give 40 + 1005 - 10 = 1035.
    const double width = preparedItems_ > 0
                             ? 2 * appearance.sideInset + preparedItems_ * step() - appearance.interItemSpacing
                             : 0;
    return platform::Size{std::max(width, 0.0), view->bounds().height()};
}

std::vector<platform::CollectionViewLayoutAttributes> InfiniteCenteredLayout::layoutAttributesForElements(
    const platform::Rect& rect) const {
    std::vector<platform::CollectionViewLayoutAttributes> found;
    if (preparedItems_ <= 0 || itemSize.width <= 0) return found;
    const double p = step();
    const double s = appearance.sideInset;
    // Items whose horizontal extent can meet the rectangle, by arithmetic.
    const int first = std::max(0, static_cast<int>(std::floor((rect.minX() - s - itemSize.width) / p)));
    const int last = std::min(preparedItems_ - 1, static_cast<int>(std::ceil((rect.maxX() - s) / p)));
    for (int item = first; item <= last; ++item) {
        const platform::Rect frame = frameOfItem(item);
        // The rounding above can take in an item at either end that does not touch the rectangle;
        // it is dropped here.
        if (frame.intersects(rect)) found.push_back(platform::CollectionViewLayoutAttributes::forCell(platform::IndexPath{0, item}, frame));
    }
    return found;
}

std::optional<platform::CollectionViewLayoutAttributes> InfiniteCenteredLayout::layoutAttributesForItem(platform::IndexPath indexPath) const {
    if (indexPath.item < 0 || indexPath.item >= preparedItems_ || itemSize.width <= 0) return std::nullopt;
    return platform::CollectionViewLayoutAttributes::forCell(indexPath, frameOfItem(indexPath.item));
}

platform::Point InfiniteCenteredLayout::targetContentOffset(platform::Point proposedContentOffset, platform::Point velocity) const {
    auto view = collectionView();
    if (!view || preparedItems_ <= 0 || itemSize.width <= 0) return proposedContentOffset;
    const double p = step();
    const double mid = view->contentOffset().x + viewWidth() / 2;
    // Nearest centre: centres lie at s + i·p + w/2; on a tie the lower item wins.
    const double exact = (mid - appearance.sideInset - itemSize.width / 2) / p;
    int lower = static_cast<int>(std::floor(exact));
    lower = std::clamp(lower, 0, preparedItems_ - 1);
    const int upper = std::min(lower + 1, preparedItems_ - 1);
    auto distance = [&](int item) {
        return std::fabs(appearance.sideInset + item * p + itemSize.width / 2 - mid);
    };
    // A flick pages by one item from where the carousel rested, however far the finger went:
    // the item nearest the centre, moved one on in the fling's direction, stays within one item
    // of the last rest; that is where it rests next.
    const double low = lastIndex - 1, high = lastIndex + 1;
    double target = std::clamp(static_cast<double>(distance(upper) < distance(lower) ? upper : lower), low, high);
    if (velocity.x > 0) target += 1;
    if (velocity.x < 0) target -= 1;
    // With the last rest at 5, a forward flick goes to 6 whether the nearest item is 5 or already
    // 6, since 7 is cut back.
    target = std::clamp(target, low, high);
    target = std::clamp(target, 0.0, static_cast<double>(preparedItems_ - 1));
    lastIndex = target;
    return platform::Point{offsetCentring(static_cast<int>(target)), proposedContentOffset.y};
}

// The lock of an animated move ends after moveLock, by time and not by the animation's completion.
// It is set before the offset changes, so a scroll request made during the change is refused.
void InfiniteCenteredLayout::move(double offsetX, bool animated) {
    auto view = collectionView();
    isScrolling = true;
    // The next snap starts from the item this move centres.
    const double p = step();
    if (p > 0) {
        lastIndex = std::round((offsetX + viewWidth() / 2 - appearance.sideInset - itemSize.width / 2) / p);
    }
    view->setContentOffset(platform::Point{offsetX, 0}, animated);
    if (!animated) {
        isScrolling = false;
        return;
    }
    std::weak_ptr<platform::CollectionViewLayout> weak = weak_from_this();
    platform::MainQueue::shared().asyncAfter(moveLock, [weak] {
        if (auto self = std::static_pointer_cast<InfiniteCenteredLayout>(weak.lock())) self->isScrolling = false;
    });
}

// Jumps by whole copies once the centred item is in the first or last copy. With 3 banners in 100
// items, item 98 is in that range: (50 - 98) / 3 = -16 copies lead to item 50, the same banner, as
// both leave 2 when divided by 3.
void InfiniteCenteredLayout::recentre() {
    auto view = collectionView();
    const int count = originalDataCount;
    const double p = step();
    if (!view || !appearance.shouldLoop || count < 1 || preparedItems_ < count || !(p > 0)) return;
    const double x = view->contentOffset().x;
    const double centre = (x + viewWidth() / 2 - appearance.sideInset - itemSize.width / 2) / p;
    // Checked before lround, whose result is unspecified for a value that does not fit a long.
    if (!std::isfinite(centre) || std::fabs(centre) > 1e9) return;
    const long item = std::lround(centre);
    if (item >= count && item < preparedItems_ - count) return;
    // Whole copies toward the middle of the row: the same banner, as near the middle as it gets.
    const long copies = std::lround(static_cast<double>(preparedItems_ / 2 - item) / count);
    if (copies == 0) return;
    view->setContentOffset(platform::Point{x + static_cast<double>(copies * count) * p, 0});
    // Shifted along with the offset; otherwise the next snap would be held near the old place.
    lastIndex += static_cast<double>(copies * count);
}

void InfiniteCenteredLayout::scrollToNext(bool animated) {
    auto view = collectionView();
    if (!view || isScrolling) return;
    // Comes before the offset is read, since it can change it.
    recentre();
    const double x = view->contentOffset().x;
    if (!appearance.shouldLoop && !(x < collectionViewContentSize().width - viewWidth())) return;
    move(x + step(), animated);
}

void InfiniteCenteredLayout::scrollToPrevious(bool animated) {
    auto view = collectionView();
    if (!view || isScrolling) return;
    recentre();
    const double x = view->contentOffset().x;
    if (!appearance.shouldLoop && !(x > 0)) return;
    const double target = x - step();
    // Going back to the first item would aim at minus half the spacing, so the offset stops at 0.
    move(target <= 0 ? 0 : target, animated);
}

void InfiniteCenteredLayout::scrollToItem(int index, bool animated) {
    if (isScrolling) return;
    auto view = collectionView();
    if (!view || originalDataCount < 1) return;
    if (index < 0 || index >= originalDataCount) {
        logWarning(KSVLogLevel::banner,
                   "Banner index " + std::to_string(index) + " is outside the " + std::to_string(originalDataCount) +
                       " banners of the carousel",
                   "scrollToItem(at:animated:)", __LINE__);
        return;
    }
    // The index counts banners, so a looping row goes to the copy in the middle, not the nearest
    // one: index 2 of 3 banners in 100 items is 48 + 2 = 50.
    int target = appearance.shouldLoop ? middleItem() + index : index;
    if (preparedItems_ > 0) target = std::min(target, preparedItems_ - 1);
    move(offsetCentring(target), animated);
}

} // namespace kestrevane
