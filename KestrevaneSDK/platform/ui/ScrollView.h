#pragma once
// A scroll view: its bounds origin is the content offset. Scrolling by code, by its pan
// recognizer (fed by touches) or by direct drag calls reports to the delegate in the
// platform's order, with every animated step on the clock (60 steps per second). Main thread
// only.
//
// - setContentOffset(p) (not animated): the offset changes, scrollViewDidScroll once (only
//   when it changed); a running scroll animation or deceleration stops silently.
// - setContentOffset(p, true): scrollViewDidScroll at each step over
//   `scrollAnimationDuration`, then scrollViewDidEndScrollingAnimation.
// - A drag: beginDragging → scrollViewWillBeginDragging (a deceleration in progress stops);
//   each move → the offset follows the finger (rubber-banding at half rate past the edges
//   when `bounces`, clamped otherwise), scrollViewDidScroll; endDragging(velocity) →
//   scrollViewWillEndDragging(velocity, target) where target is the resting offset (paging:
//   the next page boundary in the direction of the velocity, at most one page from where
//   the drag began; otherwise the projected offset offset + velocity × rate / (1 − rate),
//   clamped to the content), which the delegate may change → scrollViewDidEndDragging(
//   willDecelerate = target differs from the offset, or a paging release with speed — at
//   either end of the content too) → when decelerating:
//   scrollViewWillBeginDecelerating, scrollViewDidScroll at each step, then
//   scrollViewDidEndDecelerating. Velocities are in points per millisecond.
// - scrollRectToVisible: the smallest offset change that shows the rectangle.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class PanGestureRecognizer;

enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };
enum class KeyboardDismissMode { none, onDrag, interactive };

class ScrollView : public View {
public:
    static constexpr double scrollAnimationDuration = 0.3;
    static constexpr double pagingAnimationDuration = 0.3;
    static constexpr double decelerationRateNormal = 0.998;
    static constexpr double decelerationRateFast = 0.99;

    explicit ScrollView(const Rect& frame = {});

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    /// contentInset plus the safe-area insets the adjustment behaviour adds.
    EdgeInsets adjustedContentInset() const;
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior b) { adjustment_ = b; }
    /// The smallest and largest offsets at rest.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool v) { pagingEnabled_ = v; }
    bool bounces() const { return bounces_; }
    void setBounces(bool v) { bounces_ = v; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool v);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool v) { scrollsToTop_ = v; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool v) { directionalLock_ = v; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }
    KeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode m) { keyboardDismissMode_ = m; }
    bool isDragging() const { return dragging_; }
    bool isTracking() const { return tracking_; }
    bool isDecelerating() const { return decelerating_; }
    /// True while an animated setContentOffset runs.
    bool isScrollAnimating() const { return scrollAnimating_; }
    /// Where a running scroll animation or deceleration comes to rest; none when still.
    std::optional<Point> motionTarget() const {
        return scrollAnimating_ || decelerating_ ? std::optional<Point>(motionTarget_) : std::nullopt;
    }

    double zoomScale() const { return zoomScale_; }
    /// Only when the delegate names a view for zooming; clamped to the limits.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double v) { minimumZoomScale_ = v; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double v) { maximumZoomScale_ = v; }

    void scrollRectToVisible(const Rect& rect, bool animated);

    /// Held weakly, as on the platform.
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate_ = d; }
    /// The recognizer that drags the content (installed on first use; touches on the view reach
    /// it). It does not begin for a movement mostly along an axis the scroll view cannot
    /// scroll (content no larger than the bounds and no always-bounce on that axis); such a
    /// touch is left to the recognizers of the ancestors. Its translation and velocity are
    /// read in the scroll view's own coordinate space.
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

    // ---- dragging (driven by the pan recognizer, or directly by the window system) ------------
    void beginDragging();
    /// Moves the content with the finger: `translation` is the finger's total travel since
    /// the drag began (scroll-view coordinates).
    void dragTo(Point translation);
    /// Releases the finger with `velocity`: points per millisecond in the direction the
    /// offset moves (as the delegate receives it; the opposite of the finger's direction).
    void endDragging(Point velocity);

protected:
    /// The resting offset proposed for a released drag before the delegate sees it.
    virtual Point targetContentOffsetForRelease(Point proposed, Point velocity);
    /// Called after every change of the content offset, before scrollViewDidScroll.
    virtual void contentOffsetDidChange() {}

private:
    void applyOffset(Point offset);
    void stopMotion();
    void animateOffset(Point to, double duration, bool easeOut, std::function<void()> done);
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;

    Size contentSize_;
    EdgeInsets contentInset_;
    ContentInsetAdjustmentBehavior adjustment_ = ContentInsetAdjustmentBehavior::automatic;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    bool directionalLock_ = false;
    double decelerationRate_ = decelerationRateNormal;
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::none;
    bool dragging_ = false;
    bool tracking_ = false;
    bool decelerating_ = false;
    bool scrollAnimating_ = false;
    double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    Point dragStartOffset_;
    std::uint64_t motion_ = 0;  // generation of the running animation or deceleration
    Point motionTarget_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

} // namespace kestrevane::platform
