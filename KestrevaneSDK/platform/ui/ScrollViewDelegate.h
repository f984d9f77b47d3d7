#pragma once
// What a scroll view tells its delegate. Every call comes on the main queue.
//
// Platform name mapping: scrollViewWillEndDragging(_:withVelocity:targetContentOffset:) →
// scrollViewWillEndDragging(scrollView, velocity, targetContentOffset&) (velocity in points
// per millisecond, as on the platform; the delegate may change the target);
// viewForZooming(in:) → viewForZooming(scrollView).
#include <memory>

#include "KestrevaneSDK/platform/ui/Point.h"

namespace kestrevane::platform {

class ScrollView;
class View;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) {
        (void)scrollView, (void)velocity, (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    virtual std::shared_ptr<View> viewForZooming(ScrollView& scrollView) {
        (void)scrollView;
        return nullptr;
    }
    virtual void scrollViewDidZoom(ScrollView& scrollView) { (void)scrollView; }
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) {
        (void)scrollView;
        return true;
    }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidChangeAdjustedContentInset(ScrollView& scrollView) { (void)scrollView; }
};

} // namespace kestrevane::platform
