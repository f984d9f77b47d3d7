#pragma once
// A view controller: a lazily loaded root view, appearance callbacks, child controllers,
// modal presentation (with custom transitions) and status-bar preferences. Main thread only.
// Create controllers with std::make_shared.
//
// View loading: the first `view()` calls `loadView()` (the base makes a plain view the size
// of the main screen), then `viewDidLoad()`.
//
// Appearance: viewWillAppear/viewDidAppear and viewWillDisappear/viewDidDisappear come in
// balanced pairs and are forwarded to the children whose views are inside this controller's
// view (containers forward to their visible child only). A child whose view enters or leaves
// a window while its parent is on screen gets its own pair.
//
// Presentation (`present`), in this order:
//  1. Refusals (nothing happens, the completion is NOT called, a warning is reported to
//     UIWarnings, as the platform does): the presenter already presents a controller
//     ("Attempt to present <B> on <A> which is already presenting <C>"), the presenter's view
//     is in no window ("... whose view is not in the window hierarchy"), a transition of the
//     presenter is in progress, or the controller is already presented.
//  2. Links are set (presentingViewController / presentedViewController), the presented
//     controller's `isBeingPresented` turns true and its view loads.
//  3. For the custom style, the transitioning delegate's presentationController(forPresented:
//     presenting:source:); then, when animated, its animationController(forPresented:...) and
//     interactionControllerForPresentation(animator). A missing delegate or answer falls back
//     to the built-in presentation controller and animation.
//  4. Full-screen styles (fullScreen, currentContext, or a custom presentation controller
//     whose shouldRemovePresentersView is true): presenter.viewWillDisappear(animated).
//  5. presented.viewWillAppear(animated).
//  6. presentationTransitionWillBegin() (the transition coordinator is available from here).
//  7. The animator's animateTransition(context) (or the interaction controller's
//     startInteractiveTransition); alongside animations registered with the coordinator run
//     when it starts. Without animation the view is placed at its final frame and the
//     transition completes on the next turn of the main queue. The built-in animation lasts
//     `defaultTransitionDuration` seconds on the clock.
//  8. context.completeTransition(finished): presentationTransitionDidEnd(finished); when
//     finished: presented.isBeingPresented = false, the presenter's view leaves the window for
//     full-screen styles, presented.viewDidAppear, presenter.viewDidDisappear (full-screen
//     styles); when cancelled: the presented view leaves, the links are undone and the
//     appearance pairs are closed the other way. Then animator.animationEnded(finished),
//     the coordinator's completion blocks, and the caller's completion.
// Dismissal (`dismiss` on the presented controller or on its presenter) mirrors it:
// presented.viewWillDisappear, presenter.viewWillAppear (full-screen styles; the presenter's
// view returns first), dismissalTransitionWillBegin, animation, then dismissalTransitionDidEnd,
// presented.viewDidDisappear, presenter.viewDidAppear, links cleared, completion. Controllers
// presented above the dismissed one are dismissed with it, without animation. `dismiss` with
// nothing to dismiss calls the completion on the next turn of the main queue. A dismissal
// while a transition is in progress is refused like a presentation.
// Over-full-screen, over-current-context, sheet, popover and custom styles (unless their
// presentation controller removes the presenter's view) leave the presenter on screen: it
// gets no appearance callbacks.
// Sheets (pageSheet, formSheet, automatic) can be swiped away by the user; see
// PresentationController::simulateInteractiveDismissal.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

class View;
class NavigationController;
class TabBarController;
class PresentationController;
class PopoverPresentationController;
class TransitionCoordinator;
class TransitioningDelegate;
class ModalTransition;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    /// Duration of the built-in presentation and dismissal animations.
    static constexpr double defaultTransitionDuration = 0.3;

    enum class AppearanceState { disappeared, appearing, appeared, disappearing };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // ---- view ------------------------------------------------------------------------------
    /// The root view, loaded on first use.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    /// Replaces the root view (normally from `loadView`).
    void setView(const std::shared_ptr<View>& view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // ---- appearance ------------------------------------------------------------------------
    AppearanceState appearanceState() const { return appearance_; }
    /// Starts an appearance pair (willAppear/willDisappear); a call that does not change the
    /// state is ignored.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    /// Ends the pair begun last (didAppear/didDisappear).
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    /// The children that receive forwarded appearance calls.
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const;

    // ---- children --------------------------------------------------------------------------
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    /// Calls child.willMoveToParent(this) and adds it; the caller adds its view and then
    /// calls child.didMoveToParent(this), as on the platform.
    void addChild(const std::shared_ptr<ViewController>& child);
    /// Removes from the parent and then calls didMoveToParent(nullptr); the caller calls
    /// willMoveToParent(nullptr) first and removes the view, as on the platform.
    void removeFromParent();
    virtual void willMoveToParent(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    virtual void didMoveToParent(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // ---- presentation ----------------------------------------------------------------------
    /// True when the presentation starts; false when it is refused (see above: the
    /// completion is then dropped, never called).
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    /// True when a dismissal starts or there is nothing to dismiss (the completion then runs
    /// on the next turn); false when it is refused (the completion is dropped).
    bool dismiss(bool animated, std::function<void()> completion = {});
    /// The controller presented by this one or, for a child, by its presenting ancestor.
    std::shared_ptr<ViewController> presentedViewController() const;
    /// The controller that presented this one (or an ancestor of it).
    std::shared_ptr<ViewController> presentingViewController() const;
    /// The controller's type name ("kestrevane::Reader"), without its address.
    std::string typeName() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style);
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    /// Held weakly, as on the platform: the caller keeps the delegate alive.
    std::shared_ptr<TransitioningDelegate> transitioningDelegate() const { return transitioningDelegate_.lock(); }
    void setTransitioningDelegate(const std::shared_ptr<TransitioningDelegate>& d) { transitioningDelegate_ = d; }
    /// The controller managing this one's presentation: the current one while presented,
    /// otherwise (non-custom styles) a built-in one made on first use so a delegate can be set
    /// before presenting. Null for the custom style before presentation.
    std::shared_ptr<PresentationController> presentationController();
    /// The popover's presentation controller (where to anchor it) when this controller's
    /// style is popover; null for every other style.
    std::shared_ptr<PopoverPresentationController> popoverPresentationController();
    /// Non-null while a presentation or dismissal transition involving this controller (or
    /// an ancestor) runs.
    std::shared_ptr<TransitionCoordinator> transitionCoordinator() const;
    bool definesPresentationContext() const { return definesPresentationContext_; }
    void setDefinesPresentationContext(bool v) { definesPresentationContext_ = v; }
    /// Sheets: true keeps the user from swiping the sheet away.
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool v) { modalInPresentation_ = v; }
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size s) { preferredContentSize_ = s; }

    // ---- status bar, orientation, safe area ------------------------------------------------
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    bool modalPresentationCapturesStatusBarAppearance() const { return capturesStatusBar_; }
    void setModalPresentationCapturesStatusBarAppearance(bool v) { capturesStatusBar_ = v; }
    /// Re-reads the status-bar preferences of the controller that owns the status bar now
    /// (see Application::isStatusBarHidden); counts the requests.
    void setNeedsStatusBarAppearanceUpdate();
    int statusBarAppearanceUpdateCount() const { return statusBarUpdates_; }
    EdgeInsets additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }
    void setAdditionalSafeAreaInsets(const EdgeInsets& insets);

    /// Called by the window and containers when the window-visible state of the root view
    /// changes (see the header comment); not for general use.
    void rootViewWindowWillChange(bool entering);
    void rootViewWindowDidChange();

private:
    friend class ModalTransition;
    friend class PresentationController;
    void forwardAppearance(bool begin, bool appearing, bool animated);
    bool isDescendantControllerOf(const ViewController& ancestor) const;

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    std::string title_;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    bool hookStartedAppearance_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::automatic;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    std::weak_ptr<TransitioningDelegate> transitioningDelegate_;
    std::shared_ptr<PresentationController> presentationController_;
    // The running transition, if any; the transition is kept alive by its pending work.
    std::weak_ptr<ModalTransition> transition_;
    bool definesPresentationContext_ = false;
    bool modalInPresentation_ = false;
    Size preferredContentSize_;
    bool capturesStatusBar_ = false;
    int statusBarUpdates_ = 0;
    EdgeInsets additionalSafeAreaInsets_;
};

} // namespace kestrevane::platform
