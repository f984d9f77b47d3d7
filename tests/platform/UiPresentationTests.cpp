// Modal presentation: appearance order per style, refusals, custom transitions with their
// cancellation, and interactive dismissal of sheets — all under the virtual clock.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/TransitionCoordinator.h"
#include "KestrevaneSDK/platform/ui/TransitioningDelegate.h"
#include "testing/platform/ui/UIWarningRecorder.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

// Modal presentations of logging controllers are run against a window, and the order of the calls
// they cause is compared with expected lists. Controllers, presentation controllers, animators and
// delegates append to one shared log, so a single comparison shows how their calls interleave. A
// test starts a transition, checks what was logged before the call returned, then moves the
// virtual clock or drains the main queue and checks the rest. Clearing the log between phases
// keeps the later lists free of earlier entries. Refusals are checked through the warning recorder
// and the state left on the presenter.
class UiPresentation : public UiTest {
protected:
    // The base set-up runs first because the window comes from it. Showing the window makes A load
    // and appear, which A writes to the log, so clearing has to come last for tests to start with
    // an empty list.
    void SetUp() override {
        UiTest::SetUp();
        window = makeWindow();
        root = std::make_shared<LoggingController>("A", log);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        log.clear();
    }
    // Declared before the window and the root, so it is destroyed after them and outlives the
    // controller that writes to it.
    Log log;
    std::shared_ptr<Window> window;
    std::shared_ptr<LoggingController> root;
};

struct StyleCase {
    ModalPresentationStyle style;
    // True when A leaves the screen under B: A then gets its own disappear and appear calls, and
    // its view has no window while B is up.
    bool presenterDisappears;
};

class UiPresentationStyles : public UiPresentation, public ::testing::WithParamInterface<StyleCase> {};

// Takes one style through a full animated cycle, present and then dismiss, and checks the log and
// the links between the controllers at the start and the end of both halves.
TEST_P(UiPresentationStyles, AppearanceOrderOnPresentAndDismissFollowsThePresenterRule) {
    const StyleCase c = GetParam();
    auto presented = std::make_shared<LoggingController>("B", log);
    presented->setModalPresentationStyle(c.style);

    root->present(presented, true, [&] { log.push_back("presented"); });
    // These entries are already there when present returns, before any time has passed. A
    // presenter that leaves hears of it before B hears that it will appear.
    const Log atStart = c.presenterDisappears ? Log{"B.didLoad", "A.willDisappear", "B.willAppear"}
                                              : Log{"B.didLoad", "B.willAppear"};
    EXPECT_EQ(log, atStart);
    EXPECT_TRUE(presented->isBeingPresented());
    EXPECT_EQ(root->presentedViewController(), presented);
    EXPECT_EQ(presented->presentingViewController(), root);
    // The coordinator lives only as long as the transition: it is there now and null again once
    // the presentation has completed.
    ASSERT_NE(presented->transitionCoordinator(), nullptr);

    // The two steps bracket the end of the transition: 0.01 s short of the duration nothing may
    // have changed, and 0.01 s past it everything must be done.
    advance(ViewController::defaultTransitionDuration - 0.01);
    EXPECT_EQ(log, atStart) << "nothing completes before the transition's time has passed";
    advance(0.02);
    // B's did call comes before A's, and the caller's completion comes last, when both controllers
    // have already settled.
    Log expected = atStart;
    expected.push_back("B.didAppear");
    if (c.presenterDisappears) expected.push_back("A.didDisappear");
    expected.push_back("presented");
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(presented->isBeingPresented());
    EXPECT_EQ(presented->transitionCoordinator(), nullptr);
    // Compares two truth values: the presenter's view is in a window exactly when the style leaves
    // the presenter in place.
    EXPECT_EQ(root->view()->window() != nullptr, !c.presenterDisappears);
    EXPECT_NE(presented->view()->window(), nullptr);

    log.clear();
    // Dismissal is asked of the presented controller itself, not of its presenter, and still takes
    // B off the screen.
    presented->dismiss(true, [&] { log.push_back("dismissed"); });
    // The controller that leaves is told first, as on the way in, where A.willDisappear came
    // before B.willAppear.
    const Log dismissStart = c.presenterDisappears ? Log{"B.willDisappear", "A.willAppear"} : Log{"B.willDisappear"};
    EXPECT_EQ(log, dismissStart);
    EXPECT_TRUE(presented->isBeingDismissed());
    EXPECT_NE(root->view()->window(), nullptr) << "the presenter's view is back before the animation";
    advance(ViewController::defaultTransitionDuration + 0.01);
    // B's did call again precedes A's, so in both directions the presented controller finishes
    // before the presenter does.
    Log dismissed = dismissStart;
    dismissed.push_back("B.didDisappear");
    if (c.presenterDisappears) dismissed.push_back("A.didAppear");
    dismissed.push_back("dismissed");
    EXPECT_EQ(log, dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(presented->presentingViewController(), nullptr);
    EXPECT_EQ(presented->view()->window(), nullptr);
    // The one subview left is the root's view; a container left behind would make it two.
    EXPECT_EQ(window->subviews().size(), 1u) << "the container view is gone";
}

// Only fullScreen and currentContext take the presenter off the screen; the five other styles
// leave it there and so send it no appearance calls.
INSTANTIATE_TEST_SUITE_P(Styles, UiPresentationStyles,
                         ::testing::Values(StyleCase{ModalPresentationStyle::fullScreen, true},
                                           StyleCase{ModalPresentationStyle::currentContext, true},
                                           StyleCase{ModalPresentationStyle::overFullScreen, false},
                                           StyleCase{ModalPresentationStyle::overCurrentContext, false},
                                           StyleCase{ModalPresentationStyle::pageSheet, false},
                                           StyleCase{ModalPresentationStyle::automatic, false},
                                           StyleCase{ModalPresentationStyle::custom, false}));

// Without animation the will calls still come inside present, but the completion waits for the
// main queue. Code after present must not assume that the presentation has ended.
TEST_F(UiPresentation, NonAnimatedPresentationCompletesOnTheNextTurn) {
    auto presented = std::make_shared<LoggingController>("B", log);
    presented->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    root->present(presented, false, [&] { log.push_back("presented"); });
    EXPECT_EQ(log, (Log{"B.didLoad", "A.willDisappear", "B.willAppear"}));
    MainQueue::shared().runUntilIdle();
    // Checking the last entry is enough here, since the order of the did calls is covered by the
    // tests per style.
    EXPECT_EQ(log.back(), "presented");
    EXPECT_EQ(presented->view()->frame(), window->bounds());
}

// The window changes size (a desktop window resized, a phone's screen turned): a presented
// controller's view takes its place in the container again, full screen or as a sheet.
TEST_F(UiPresentation, APresentedViewFollowsItsWindowsSize) {
    // The passes share one root and window, so each pass ends by dismissing its controller;
    // otherwise the next present would find the presenter busy and be refused.
    for (const auto style : {ModalPresentationStyle::fullScreen, ModalPresentationStyle::overFullScreen,
                             ModalPresentationStyle::pageSheet}) {
        SCOPED_TRACE(static_cast<int>(style));
        // Puts back the starting size, because the pass before left the window at 520 by 700 and
        // setting that size again would change nothing.
        window->setFrame(Rect(0, 0, 375, 812));
        window->layoutIfNeeded();
        auto presented = std::make_shared<LoggingController>("B", log);
        presented->setModalPresentationStyle(style);
        root->present(presented, false);
        MainQueue::shared().runUntilIdle();
        window->setFrame(Rect(0, 0, 520, 700));
        window->layoutIfNeeded();
        auto presentation = presented->presentationController();
        ASSERT_TRUE(presentation);
        // Asking the presentation controller for the frame lets one check serve sheets too, which
        // do not cover the whole window. The fixed width on the next line catches the case where
        // view and presentation controller both kept the old size.
        EXPECT_EQ(presented->view()->frame(), presentation->frameOfPresentedViewInContainerView());
        EXPECT_EQ(presented->view()->frame().size.width, 520);
        presented->dismiss(false);
        MainQueue::shared().runUntilIdle();
    }
}

TEST_F(UiPresentation, ASizeTakenDuringAPresentationIsFollowedOnceItEnds) {
    window->setFrame(Rect(0, 0, 375, 812));
    window->layoutIfNeeded();
    auto presented = std::make_shared<LoggingController>("B", log);
    presented->setModalPresentationStyle(ModalPresentationStyle::pageSheet);
    root->present(presented, true);
    // The animation has started but no time has passed, so the new size arrives in the middle of
    // the transition.
    window->setFrame(Rect(0, 0, 520, 700));
    window->layoutIfNeeded();
    advance(1);
    // The view is checked only after the clock has passed the transition and one more layout pass
    // has run, so the test does not ask for the new size to be followed during the animation.
    window->layoutIfNeeded();
    auto presentation = presented->presentationController();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presented->view()->frame(), presentation->frameOfPresentedViewInContainerView());
    EXPECT_EQ(presented->view()->frame().size.width, 520);
}

// A controller can present one other at a time. The second request leaves no trace but a warning,
// while the first presentation stays usable and can itself be presented from.
TEST_F(UiPresentation, PresentingFromABusyPresenterIsRefusedWithAWarningAndNoCompletion) {
    auto first = std::make_shared<LoggingController>("B", log);
    auto second = std::make_shared<LoggingController>("C", log);
    root->present(first, false);
    MainQueue::shared().runUntilIdle();
    // A refused present never calls its completion, so a caller that waits for it hears nothing. A
    // cancelled transition differs: it does call the completion.
    bool called = false;
    root->present(second, true, [&] { called = true; });
    advance(1);
    EXPECT_FALSE(called);
    EXPECT_TRUE(UIWarningRecorder::shared().contains("which is already presenting"));
    EXPECT_EQ(second->presentingViewController(), nullptr);
    // The refusal comes before the view of the refused controller is loaded, so the controller can
    // still be presented later, as happens just below.
    EXPECT_FALSE(second->isViewLoaded());

    // The presented controller may present in turn; dismissing the middle one takes both away.
    first->present(second, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(first->presentedViewController(), second);
    log.clear();
    // The call goes to the root, which presents B, and B presents C. The topmost controller goes
    // first, C getting both its calls before B gets any, and the completion runs once for the
    // whole chain.
    root->dismiss(false, [&] { log.push_back("dismissed"); });
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(log, (Log{"C.willDisappear", "C.didDisappear", "B.willDisappear", "B.didDisappear", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
}

// The detached controller was never given to a window, so its view has no place to show a
// container. The request is dropped with a warning and no link is made.
TEST_F(UiPresentation, PresentingFromAViewOutsideAnyWindowIsRefused) {
    auto detached = std::make_shared<LoggingController>("X", log);
    auto presented = std::make_shared<LoggingController>("B", log);
    detached->present(presented, false);
    EXPECT_TRUE(UIWarningRecorder::shared().contains("whose view is not in the window hierarchy"));
    EXPECT_EQ(detached->presentedViewController(), nullptr);
}

// A popover needs an anchor on a pad: the controller answers popoverPresentationController
// only in the popover style, keeps the anchor it was given through the presentation, and a
// pad refuses a popover without one.
TEST_F(UiPresentation, PopoversAreAnchoredThroughTheirPresentationController) {
    auto plain = std::make_shared<LoggingController>("S", log);
    plain->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    EXPECT_EQ(plain->popoverPresentationController(), nullptr);

    // The idiom belongs to the shared device object, so it is set before the popovers below are
    // presented.
    Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::pad);
    auto unanchored = std::make_shared<LoggingController>("U", log);
    unanchored->setModalPresentationStyle(ModalPresentationStyle::popover);
    // The popover controller exists before any presentation, which is what allows an anchor to be
    // set in advance.
    ASSERT_NE(unanchored->popoverPresentationController(), nullptr);
    root->present(unanchored, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(UIWarningRecorder::shared().contains("as a popover without a source view"));
    // The refusal leaves the root free, which the anchored presentation below depends on.
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto anchored = std::make_shared<LoggingController>("P", log);
    anchored->setModalPresentationStyle(ModalPresentationStyle::popover);
    // The anchor is 2 by 2 points at (10, 20) in the root's view. The source rect given below
    // starts at (0, 0) with the same size, so it covers the anchor's bounds.
    auto anchor = std::make_shared<View>(Rect(10, 20, 2, 2));
    root->view()->addSubview(anchor);
    auto popover = anchored->popoverPresentationController();
    popover->setSourceView(anchor);
    popover->setSourceRect(Rect(0, 0, 2, 2));
    root->present(anchored, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), anchored);
    // Were a new controller made at presentation time, the source view and rect set above would be
    // lost.
    EXPECT_EQ(anchored->presentationController(), popover) << "the anchored controller runs the presentation";
    EXPECT_EQ(anchored->popoverPresentationController()->sourceView(), anchor);
    EXPECT_EQ(anchored->popoverPresentationController()->sourceRect(), Rect(0, 0, 2, 2));
}

// ---- custom transitions -------------------------------------------------------------------

class RecordingPresentationController : public PresentationController {
public:
    // The log is kept by reference, so it must outlive this controller.
    RecordingPresentationController(const std::shared_ptr<ViewController>& presented,
                                    const std::shared_ptr<ViewController>& presenting, Log& log)
        : PresentationController(presented, presenting), log_(log) {}
    // A fixed frame unlike the window's bounds, running from y 400 to 812. When the test finds the
    // presented view there, the value must have come from here, by way of the context's final
    // frame.
    Rect frameOfPresentedViewInContainerView() const override { return Rect(0, 400, 375, 412); }
    // Called once the transition has its coordinator, so blocks can be registered here to run
    // along with the animation and at its end.
    void presentationTransitionWillBegin() override {
        log_.push_back("pc.presentationWillBegin");
        auto coordinator = presentedViewController()->transitionCoordinator();
        // A failed assertion returns from this method only, not from the test; it keeps the null
        // coordinator from being used below.
        ASSERT_NE(coordinator, nullptr);
        // Both blocks hold a bare pointer to this controller, so it has to stay alive until the
        // transition has ended.
        coordinator->animateAlongsideTransition([this](TransitionContext&) { log_.push_back("alongside"); },
                                                [this](TransitionContext& c) {
                                                    // This block runs for a cancelled transition too, so
                                                    // it must ask the context which way things ended.
                                                    log_.push_back(c.transitionWasCancelled() ? "alongside.cancelled"
                                                                                              : "alongside.done");
                                                });
    }
    void presentationTransitionDidEnd(bool completed) override {
        log_.push_back(std::string("pc.presentationDidEnd(") + (completed ? "true" : "false") + ")");
    }
    // Registers nothing with the coordinator, which is why the dismissal list in the test has no
    // alongside entries.
    void dismissalTransitionWillBegin() override { log_.push_back("pc.dismissalWillBegin"); }
    void dismissalTransitionDidEnd(bool completed) override {
        log_.push_back(std::string("pc.dismissalDidEnd(") + (completed ? "true" : "false") + ")");
    }

private:
    Log& log_;
};

// Serves both directions; the flag given at construction picks the view to work on and the log
// text.
class SlideAnimator : public AnimatedTransitioning {
public:
    SlideAnimator(bool presenting, Log& log) : presenting_(presenting), log_(log) {}
    // Has to agree with the length of the animation below, since the test's steps of 0.34 s and
    // 0.02 s are placed around 0.35 s.
    double transitionDuration(const std::shared_ptr<TransitionContext>&) override { return 0.35; }
    // Places the view if presenting, starts an animation, and reports the end to the context from
    // the animation's completion. The transition ends through that report, so every path has to
    // reach it.
    void animateTransition(const std::shared_ptr<TransitionContext>& context) override {
        log_.push_back(presenting_ ? "animator.present" : "animator.dismiss");
        seenContext = context;
        // Both keys lead to the presented controller's view: it is the one arriving in a
        // presentation and the one leaving in a dismissal.
        auto key = presenting_ ? TransitionContextKey::to : TransitionContextKey::from;
        auto view = context->viewForKey(key);
        // On the way in the animator itself must add the view to the container. On the way out the
        // view is already there.
        if (presenting_) {
            view->setFrame(context->finalFrame(context->viewControllerForKey(TransitionContextKey::to)));
            context->containerView()->addSubview(view);
        }
        // What the tests use of this animation is its time and its completion. The captured
        // context stays alive until then, and a transition cancelled meanwhile is completed with
        // false.
        View::animate(0.35, [view] { view->setAlpha(1); },
                      [context](bool) { context->completeTransition(!context->transitionWasCancelled()); });
    }
    void animationEnded(bool completed) override {
        log_.push_back(std::string("animator.ended(") + (completed ? "true" : "false") + ")");
    }
    // Null until the animation starts; kept so that a test can look into the context from outside.
    std::shared_ptr<TransitionContext> seenContext;

private:
    bool presenting_;
    Log& log_;
};

// Cancels nothing by itself: it starts the animator and keeps the context, and the test then
// cancels through that context.
class CancellingInteraction : public InteractiveTransitioning {
public:
    CancellingInteraction(std::shared_ptr<AnimatedTransitioning> animator, Log& log)
        : animator_(std::move(animator)), log_(log) {}
    // With an interaction controller present the transition starts here, so this method has to set
    // the animator going; otherwise nothing would ever complete the context.
    void startInteractiveTransition(const std::shared_ptr<TransitionContext>& context) override {
        log_.push_back(std::string("interaction.start(interactive=") + (context->isInteractive() ? "1" : "0") + ")");
        context_ = context;
        animator_->animateTransition(context);
    }
    std::shared_ptr<TransitionContext> context_;

private:
    std::shared_ptr<AnimatedTransitioning> animator_;
    Log& log_;
};

// Supplies the parts of a custom transition and logs each request, so the test can see when each
// part is asked for.
class RecordingTransitionDelegate : public TransitioningDelegate {
public:
    explicit RecordingTransitionDelegate(Log& log) : log_(log) {}
    std::shared_ptr<PresentationController> presentationControllerForPresented(
        const std::shared_ptr<ViewController>& presented, const std::shared_ptr<ViewController>& presenting,
        const std::shared_ptr<ViewController>&) override {
        log_.push_back("delegate.presentationController");
        return std::make_shared<RecordingPresentationController>(presented, presenting, log_);
    }
    // The animator is kept as well as returned, since the test reaches the transition context
    // through it.
    std::shared_ptr<AnimatedTransitioning> animationControllerForPresented(const std::shared_ptr<ViewController>&,
                                                                          const std::shared_ptr<ViewController>&,
                                                                          const std::shared_ptr<ViewController>&) override {
        log_.push_back("delegate.animationForPresented");
        presentAnimator = std::make_shared<SlideAnimator>(true, log_);
        return presentAnimator;
    }
    // Makes a new animator with the flag reversed and does not keep it; the dismissal is checked
    // through the log alone.
    std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(const std::shared_ptr<ViewController>&) override {
        log_.push_back("delegate.animationForDismissed");
        return std::make_shared<SlideAnimator>(false, log_);
    }
    // The request is logged before the flag is looked at, so it shows up in plain presentations
    // too. Returning null makes the transition run without interaction.
    std::shared_ptr<InteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<AnimatedTransitioning>& animator) override {
        log_.push_back("delegate.interactionForPresentation");
        if (!interactivePresentation) return nullptr;
        interaction = std::make_shared<CancellingInteraction>(animator, log_);
        return interaction;
    }
    // Read while present runs, so a test must set it beforehand.
    bool interactivePresentation = false;
    std::shared_ptr<SlideAnimator> presentAnimator;
    std::shared_ptr<CancellingInteraction> interaction;

private:
    Log& log_;
};

// Follows one custom transition in and out again, with the delegate, presentation controller,
// animator and view controller all writing to the same log.
TEST_F(UiPresentation, CustomTransitionCallsItsPartsInThePlatformOrder) {
    auto delegate = std::make_shared<RecordingTransitionDelegate>(log);
    auto presented = std::make_shared<LoggingController>("B", log);
    presented->setModalPresentationStyle(ModalPresentationStyle::custom);
    presented->setTransitioningDelegate(delegate);

    root->present(presented, true, [&] { log.push_back("presented"); });
    // All of this is logged before present returns. The parts are collected first, then B and the
    // presentation controller are told, and the alongside block runs just before the animator. A
    // has no entry because the custom style leaves it on screen.
    const Log started{"B.didLoad",
                      "delegate.presentationController",
                      "delegate.animationForPresented",
                      "delegate.interactionForPresentation",
                      "B.willAppear",
                      "pc.presentationWillBegin",
                      "alongside",
                      "animator.present"};
    EXPECT_EQ(log, started);
    auto context = delegate->presentAnimator->seenContext;
    ASSERT_NE(context, nullptr);
    // An animator must allow for this: the presenting controller can be looked up, but there is no
    // view to move for it.
    EXPECT_EQ(context->viewForKey(TransitionContextKey::from), nullptr) << "the presenter stays on screen";
    EXPECT_EQ(context->viewControllerForKey(TransitionContextKey::from), root);
    EXPECT_TRUE(context->isAnimated());
    EXPECT_FALSE(context->isInteractive());
    // The frame is the final one as soon as the animator has started, without waiting for the
    // clock.
    EXPECT_EQ(presented->view()->frame(), Rect(0, 400, 375, 412));
    EXPECT_EQ(presented->view()->superview(), context->containerView());
    EXPECT_EQ(presented->presentationController()->containerView(), context->containerView());

    advance(0.34);
    EXPECT_EQ(log, started);
    advance(0.02);
    Log done = started;
    // The presentation controller hears of the end first and the caller's completion comes last,
    // after the animator and the alongside block.
    for (const char* s : {"pc.presentationDidEnd(true)", "B.didAppear", "animator.ended(true)", "alongside.done",
                          "presented"})
        done.push_back(s);
    EXPECT_EQ(log, done);

    log.clear();
    presented->dismiss(true, [&] { log.push_back("dismissed"); });
    advance(0.36);
    // A new animator is asked for, but no new presentation controller: the one made for the
    // presentation also runs the dismissal. No interaction entry appears, as the delegate here
    // logs that question only for presentations.
    EXPECT_EQ(log, (Log{"delegate.animationForDismissed", "B.willDisappear", "pc.dismissalWillBegin",
                        "animator.dismiss", "pc.dismissalDidEnd(true)", "B.didDisappear", "animator.ended(true)",
                        "dismissed"}));
    // The controller still answers with its presentation controller after the dismissal, but that
    // one has let go of the container.
    EXPECT_EQ(presented->presentationController()->containerView(), nullptr);
}

// A cancelled presentation must leave the window, the links and the presenter as they were before
// it began.
TEST_F(UiPresentation, CancelledInteractivePresentationUndoesEverything) {
    auto delegate = std::make_shared<RecordingTransitionDelegate>(log);
    delegate->interactivePresentation = true;
    auto presented = std::make_shared<LoggingController>("B", log);
    presented->setModalPresentationStyle(ModalPresentationStyle::custom);
    presented->setTransitioningDelegate(delegate);
    int completions = 0;
    root->present(presented, true, [&] { ++completions; });
    ASSERT_NE(delegate->interaction, nullptr);
    auto context = delegate->interaction->context_;
    EXPECT_TRUE(context->isInteractive());
    // Only the presence of the entry matters here; the order of the start is covered by the test
    // above.
    EXPECT_NE(std::find(log.begin(), log.end(), "interaction.start(interactive=1)"), log.end());

    log.clear();
    // The context counts as cancelled at once, but the undoing waits until the animator's 0.35 s
    // are over and it completes with false.
    context->cancelInteractiveTransition();
    EXPECT_TRUE(context->transitionWasCancelled());
    advance(0.4);
    // B had been told that it will appear, so it gets a matching pair of disappear calls, and
    // never a didAppear.
    EXPECT_EQ(log, (Log{"pc.presentationDidEnd(false)", "B.willDisappear", "B.didDisappear", "animator.ended(false)",
                        "alongside.cancelled"}));
    // The completion runs once although the presentation failed, so it does not by itself mean
    // that the controller is on screen.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(presented->presentingViewController(), nullptr);
    EXPECT_EQ(presented->view()->window(), nullptr);
    EXPECT_EQ(window->subviews().size(), 1u);
    // A was never told to disappear, so it must still count as appeared without any new calls.
    EXPECT_EQ(root->appearanceState(), ViewController::AppearanceState::appeared);

    // The presenter is free to present again.
    auto next = std::make_shared<LoggingController>("C", log);
    root->present(next, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), next);
}

// ---- interactive dismissal of sheets ------------------------------------------------------

class SheetDelegate : public AdaptivePresentationControllerDelegate {
public:
    explicit SheetDelegate(Log& log) : log_(log) {}
    // The question is logged whatever the answer, so a refused swipe can be told from one where
    // the delegate was not asked.
    bool presentationControllerShouldDismiss(PresentationController&) override {
        log_.push_back("shouldDismiss");
        return allow;
    }
    void presentationControllerWillDismiss(PresentationController&) override { log_.push_back("willDismiss"); }
    void presentationControllerDidDismiss(PresentationController&) override { log_.push_back("didDismiss"); }
    void presentationControllerDidAttemptToDismiss(PresentationController&) override {
        log_.push_back("didAttemptToDismiss");
    }
    // May be changed between swipes, since it is read each time the question is asked.
    bool allow = true;

private:
    Log& log_;
};

TEST_F(UiPresentation, SwipingASheetAwayAsksTheDelegateAndCanBeCancelled) {
    auto sheet = std::make_shared<LoggingController>("B", log);
    sheet->setModalPresentationStyle(ModalPresentationStyle::pageSheet);
    auto delegate = std::make_shared<SheetDelegate>(log);
    sheet->presentationController()->setDelegate(delegate);  // set before presenting, as hosts do
    root->present(sheet, true);
    advance(1);
    auto pc = sheet->presentationController();
    EXPECT_EQ(pc->delegate(), delegate);
    EXPECT_EQ(sheet->view()->frame().origin.y, 10) << "a sheet leaves the top uncovered";

    log.clear();
    // False stands for a swipe that is let go before it dismisses. The call still returns true,
    // because a dismissal did begin.
    EXPECT_TRUE(pc->simulateInteractiveDismissal(false));
    // The cancelled dismissal is still in progress here; the sheet counts as being dismissed until
    // the clock has run.
    EXPECT_TRUE(sheet->isBeingDismissed());
    ASSERT_NE(sheet->transitionCoordinator(), nullptr);
    EXPECT_TRUE(sheet->transitionCoordinator()->isCancelled());
    advance(1);
    // The delegate hears willDismiss even though the sheet stays, so only didDismiss proves that
    // it is gone. B's willDisappear is answered by a fresh willAppear and didAppear.
    EXPECT_EQ(log, (Log{"shouldDismiss", "willDismiss", "B.willDisappear", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->view()->frame().origin.y, 10) << "the sheet springs back";

    log.clear();
    // The same sheet can be swiped again after the cancelled attempt, this time to the end.
    EXPECT_TRUE(pc->simulateInteractiveDismissal(true));
    advance(1);
    EXPECT_EQ(log, (Log{"shouldDismiss", "willDismiss", "B.willDisappear", "B.didDisappear", "didDismiss"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(UiPresentation, RefusedSwipesOnlyReportTheAttempt) {
    auto sheet = std::make_shared<LoggingController>("B", log);
    auto delegate = std::make_shared<SheetDelegate>(log);
    sheet->presentationController()->setDelegate(delegate);
    root->present(sheet, false);
    MainQueue::shared().runUntilIdle();
    log.clear();

    delegate->allow = false;
    EXPECT_FALSE(sheet->presentationController()->simulateInteractiveDismissal(true));
    // The delegate now agrees, so a refusal can only come from this flag.
    sheet->setModalInPresentation(true);
    delegate->allow = true;
    EXPECT_FALSE(sheet->presentationController()->simulateInteractiveDismissal(true));
    advance(1);
    // The first swipe asks the delegate and is turned down. The second is stopped by the flag
    // before the question, so it adds only the report of the attempt.
    EXPECT_EQ(log, (Log{"shouldDismiss", "didAttemptToDismiss", "didAttemptToDismiss"}));
    EXPECT_EQ(root->presentedViewController(), sheet);

    // Full-screen presentations cannot be swiped away at all.
    sheet->dismiss(false);
    // Lets the dismissal finish first, since a presenter that is still busy would refuse the next
    // controller.
    MainQueue::shared().runUntilIdle();
    auto full = std::make_shared<LoggingController>("C", log);
    full->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    root->present(full, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(full->presentationController()->simulateInteractiveDismissal(true));
}

// One controller is presented twice with nothing changed but its capture flag, so that flag alone
// explains the different status bar.
TEST_F(UiPresentation, StatusBarFollowsTheFullScreenOrCapturingPresentedController) {
    class Hiding : public ViewController {
    public:
        bool prefersStatusBarHidden() const override { return true; }
    };
    auto overlay = std::make_shared<Hiding>();
    overlay->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    root->present(overlay, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(Application::shared().isStatusBarHidden()) << "over-full-screen does not capture by default";
    overlay->dismiss(false);
    MainQueue::shared().runUntilIdle();

    overlay->setModalPresentationCapturesStatusBarAppearance(true);
    root->present(overlay, false);
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(Application::shared().isStatusBarHidden());
    overlay->dismiss(false);
    MainQueue::shared().runUntilIdle();
    // Once the overlay is gone its wish no longer counts and the bar is back.
    EXPECT_FALSE(Application::shared().isStatusBarHidden());
}

} // namespace
} // namespace kestrevane::platform::uitest
