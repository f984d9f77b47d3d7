#pragma once
// Manages one modal presentation: the container view, the presented view's frame, and the
// hooks around the presentation and dismissal transitions (order in ViewController.h).
// Subclass it for custom presentations. It holds both controllers weakly. Main thread only.
//
// Interactive dismissal of sheets: `simulateInteractiveDismissal(completes)` plays the
// user's swipe down. For a sheet that is not modal-in-presentation and whose delegate
// allows it (presentationControllerShouldDismiss), it calls
// presentationControllerWillDismiss, then runs an interactive dismissal (viewWillDisappear,
// dismissalTransitionWillBegin, the animation on the clock); the swipe is released at once
// and either finishes (completes = true: dismissalTransitionDidEnd(true), viewDidDisappear,
// presentationControllerDidDismiss) or is cancelled (dismissalTransitionDidEnd(false),
// viewWillAppear/viewDidAppear again, no did-dismiss). A refused swipe calls only
// presentationControllerDidAttemptToDismiss.
#include <cstddef>
#include <memory>

#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::platform {

class View;
class ViewController;
class PresentationController;
class ModalTransition;

/// Platform name mapping: presentationControllerShouldDismiss(_:) etc. keep their names.
class AdaptivePresentationControllerDelegate {
public:
    virtual ~AdaptivePresentationControllerDelegate() = default;
    virtual bool presentationControllerShouldDismiss(PresentationController& controller) {
        (void)controller;
        return true;
    }
    virtual void presentationControllerWillDismiss(PresentationController& controller) { (void)controller; }
    virtual void presentationControllerDidDismiss(PresentationController& controller) { (void)controller; }
    virtual void presentationControllerDidAttemptToDismiss(PresentationController& controller) { (void)controller; }
};

class PresentationController : public std::enable_shared_from_this<PresentationController> {
public:
    PresentationController(const std::shared_ptr<ViewController>& presented,
                           const std::shared_ptr<ViewController>& presenting);
    virtual ~PresentationController() = default;
    PresentationController(const PresentationController&) = delete;
    PresentationController& operator=(const PresentationController&) = delete;

    std::shared_ptr<ViewController> presentedViewController() const { return presented_.lock(); }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    /// The view that holds the presented view while presented; null before and after.
    std::shared_ptr<View> containerView() const { return container_; }
    /// The view animated in and out (the presented controller's view by default).
    virtual std::shared_ptr<View> presentedView() const;
    /// Full container bounds; sheets leave the top safe-area inset plus 10 points uncovered.
    virtual Rect frameOfPresentedViewInContainerView() const;
    virtual bool shouldPresentInFullscreen() const { return true; }
    /// True for the built-in controller of the full-screen styles; false otherwise.
    virtual bool shouldRemovePresentersView() const;

    virtual void presentationTransitionWillBegin() {}
    virtual void presentationTransitionDidEnd(bool completed) { (void)completed; }
    virtual void dismissalTransitionWillBegin() {}
    virtual void dismissalTransitionDidEnd(bool completed) { (void)completed; }
    /// Called around each layout pass of the container view.
    virtual void containerViewWillLayoutSubviews() {}
    virtual void containerViewDidLayoutSubviews() {}

    ModalPresentationStyle presentationStyle() const { return style_; }
    std::shared_ptr<AdaptivePresentationControllerDelegate> delegate() const { return delegate_.lock(); }
    /// Held weakly, as on the platform.
    void setDelegate(const std::shared_ptr<AdaptivePresentationControllerDelegate>& d) { delegate_ = d; }

    /// User input (what the window system delivers): a swipe down on a sheet (see above).
    /// False when no swipe could start (not a sheet, not presented, a transition running, or
    /// refused).
    bool simulateInteractiveDismissal(bool completes);

private:
    friend class ModalTransition;
    friend class ViewController;
    friend class TransitionContainerView;
    // The container changed size: a built-in controller puts the presented view at its frame.
    // False while a transition runs (the size is to be followed after it).
    bool followContainerSize();
    std::weak_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<View> container_;
    ModalPresentationStyle style_ = ModalPresentationStyle::fullScreen;
    bool builtIn_ = false;
    // Where the presenter's view was when a full-screen presentation took it away.
    std::weak_ptr<View> presenterSuperview_;
    std::size_t presenterIndex_ = 0;
    std::weak_ptr<AdaptivePresentationControllerDelegate> delegate_;
};

} // namespace kestrevane::platform
