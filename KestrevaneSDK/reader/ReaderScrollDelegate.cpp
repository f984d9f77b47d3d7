/*
 * Turns the pager's scroll events into paused pages, transforms, page changes and the closing of
 * the reader. A drag passes through willBeginDragging, didScroll and didEndDragging; one that goes
 * on moving continues with willBeginDecelerating and scrollDidSettle. didEndDragging must come
 * before willBeginDecelerating, because it sets the delegate's needRerange, which is then copied
 * to the reader's own flag and read when the scroll settles. The reader and container are held
 * weakly, so a late event finds no reader and changes no page.
 */
#include "KestrevaneSDK/reader/ReaderScrollDelegate.h"

#include <cstdint>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/reader/PageTransitions.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

namespace {
constexpr double kReaderEndResumeDelay = 0.1;

// Posted on every scroll event; built once (no object, no user info).
const platform::Notification& readerDidScrollNotification() {
    // Allocated and never deleted, so the reference stays valid even for a scroll event that comes
    // while static objects are being destroyed.
    static const auto& notification = *new platform::Notification{NotificationNames::StoryDidScroll, nullptr, {}};
    return notification;
}
} // namespace

ReaderScrollDelegate::ReaderScrollDelegate(const std::shared_ptr<Reader>& reader,
                                           const std::shared_ptr<ReaderContainer>& container)
    : reader_(reader), container_(container) {}

// 0 means that there is no width to measure with: the container or reader is gone, or the reader's
// view is not loaded. Callers must check for it before dividing.
double ReaderScrollDelegate::readerWidth() const {
    if (UIDevice::isIpad()) {
        auto container = container_.lock();
        return container ? container->bounds().width() : 0;
    }
    auto reader = reader_.lock();
    return reader && reader->isViewLoaded() ? reader->view()->bounds().width() : 0;
}

void ReaderScrollDelegate::willBeginDragging(platform::ScrollView& scrollView) {
    for (const auto& view : scrollView.subviews())
        if (auto page = std::dynamic_pointer_cast<CurrentStoryView>(view)) page->pauseSlide();
    // didEndDragging compares the final offset with this one to tell whether the drag moved
    // anything.
    beginContentOffsetX = scrollView.contentOffset().x;
}

void ReaderScrollDelegate::didScroll(platform::ScrollView& scrollView) {
    platform::NotificationCenter::defaultCenter().post(readerDidScrollNotification());
    const double w = readerWidth();
    const double x = scrollView.contentOffset().x;
    const ScrollStyle style = Kestrevane::shared().scrollStyle;
    // Written as a negation so that NaN is refused along with zero and negative widths.
    if (!(w > 0)) return;  // not laid out yet: nothing to measure against
    auto reader = reader_.lock();
    if (!reader) return;
    // The pager holds the pages near the scroll position only (each at its story index).
    const auto pages = reader->pagerPages();
    if (style == ScrollStyle::depth || style == ScrollStyle::depthFade) {
        const auto p = zoomOutPage(x, w);
        for (const auto& [i, page] : pages) {
            // Pages after p keep the transform they have: with p = 2, pages 0 to 2 are changed and
            // page 3 is not.
            if (static_cast<std::int64_t>(i) > *p) continue;
            const auto step = zoomOutStep(x, w, *p, page->frame().width());
            page->setTransform(step->transform);
            if (style == ScrollStyle::depthFade) page->setAlpha(step->alpha);
        }
    } else if (style == ScrollStyle::cube) {
        const double pagerWidth = scrollView.frame().width();
        for (const auto& [i, page] : pages) {
            auto face = cubeFace(x, w, pagerWidth, static_cast<int>(i));
            if (!face) break;
            page->layer()->setTransform(cubeTransform(face->rotation));
            setAnchorPoint(*page, face->anchorPoint);
        }
    }
}

void ReaderScrollDelegate::willBeginDecelerating(platform::ScrollView& scrollView) {
    auto reader = reader_.lock();
    if (!reader) return;
    // Measured in the pager's own space, so that a mirrored (right-to-left) pager pulls
    // beyond its ends the same way.
    const double tx = scrollView.panGestureRecognizer()->translation(&scrollView).x;
    // A reader without a story index is treated as being on its first story.
    const std::int64_t index = reader->storyIndex().value_or(0);
    const bool beyondStart = tx > 0 && index == 0;
    // With 3 stories and index 2, 2 + 1 >= 3, so a pull towards later pages goes beyond the end.
    const bool beyondEnd = tx < 0 && index + 1 >= static_cast<std::int64_t>(reader->storyCount());
    // Beyond an end there is no further page, so the settle counts as a page change only if the
    // drag moved the content. Anywhere else it always counts.
    reader->needRerange = (beyondStart || beyondEnd) ? needRerange : true;
}

void ReaderScrollDelegate::didEndDragging(platform::ScrollView& scrollView, bool willDecelerate) {
    auto reader = reader_.lock();
    if (!reader) return;
    Kestrevane::shared().showAction = ShowStoryAction::swipe;
    const double x = scrollView.contentOffset().x;
    needRerange = beginContentOffsetX != x;
    if (!willDecelerate) {
        // A drag released at rest on another page changes page (the first page included).
        const double w = readerWidth();
        // The division truncates: at a width of 400, an offset of 800 is page 2 and 799 is still
        // page 1.
        const bool otherPage = w > 0 && static_cast<int>(x / w) != reader->previosPage;
        // Offset 0 alone does not show a change, so there the page must also differ from
        // previosPage; any other resting offset is passed on.
        if (x != 0 || otherPage) reader->pageDidChange(scrollView, 1);
    }
    // With content 1200 wide and a frame of 400, the last page rests at 800, so offsets from 800
    // up count as the end, as do those from 0 down.
    const bool atEnd = x <= 0 || x >= scrollView.contentSize().width - scrollView.frame().width();
    if (!atEnd) return;
    if (!willDecelerate) {
        std::weak_ptr<ReaderScrollDelegate> weak = std::static_pointer_cast<ReaderScrollDelegate>(shared_from_this());
        // Weak, so the delayed block keeps neither the pager nor the delegate alive. It came from
        // a ScrollView, which makes the static cast back valid.
        std::weak_ptr<platform::View> pager = scrollView.weak_from_this();
        platform::MainQueue::shared().asyncAfter(kReaderEndResumeDelay, [weak, pager] {
            auto self = weak.lock();
            auto view = std::static_pointer_cast<platform::ScrollView>(pager.lock());
            if (self && view) self->resumeCurrentPage(*view);
        });
    } else {
        overscrollClose();
    }
}

// A false flag skips just one page change: it is set back to true here for the next settle,
// whether that follows a deceleration or a scrolling animation.
void ReaderScrollDelegate::scrollDidSettle(platform::ScrollView& scrollView) {
    auto reader = reader_.lock();
    if (!reader) return;
    if (reader->needRerange)
        reader->pageDidChange(scrollView, 1);
    else
        reader->needRerange = true;
}

void ReaderScrollDelegate::resumeCurrentPage(platform::ScrollView&) {
    auto reader = reader_.lock();
    if (!reader) return;
    const auto storyIndex = reader->storyIndex();
    for (const auto& [i, page] : reader->pagerPages()) {
        // Without a story index no page is current, so the visible ones are all hidden and none
        // resumes.
        const bool current = storyIndex && static_cast<std::int64_t>(i) == *storyIndex;
        if (!current && page->isVisible()) page->setIsVisible(false);
        if (current && page->isVisible() && !page->goodsShowing()) page->resumeSlide();
    }
}

void ReaderScrollDelegate::overscrollClose() {
    auto reader = reader_.lock();
    if (!reader || !Kestrevane::shared().overScrollToClose) return;
    // Only a current story with disableClose set stops the closing; a missing page or story does
    // not.
    if (auto page = reader->currentPage(); page && page->currentStory() && page->currentStory()->disableClose) return;
    reader->closeReport(CloseKind::swipe());
    reader->dismissReader(true, [] {});
}

} // namespace kestrevane
