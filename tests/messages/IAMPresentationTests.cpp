// How a message comes on screen and leaves (each kind and animation), the sheet's drag and
// the reader's own drag, driven on a phone-sized window with the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/messages/IAMFullScreenContentPresentation.h"
#include "KestrevaneSDK/messages/IAMPresentation.h"
#include "KestrevaneSDK/messages/IAMTransitionAnimators.h"
#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "testing/platform/ui/GestureDriver.h"
#include "tests/messages/MessageShowTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::AffineTransform;

// What the reader's view looked like as each property animator started, and the animator.
struct CardFrame {
    double duration = 0;
    std::string curve;
    AffineTransform transform;
    double alpha = 1;
};

// Takes a snapshot of the card at the moment an animator starts, which is the one time its
// starting transform and alpha can be read; afterwards the view holds the end values.
class CardAnimationRecorder final : public platform::AnimationObserver {
public:
    // Weak, so the recorder does not keep the view alive after its message has closed.
    std::weak_ptr<platform::View> view;
    std::vector<CardFrame> frames;

    void animationStarted(const platform::AnimationRecord& record) override {
        auto card = view.lock();
        // Other kinds of animation are skipped, and so is anything that starts before a view is
        // set or after it has gone. The frame count therefore stands for property animators alone.
        if (record.kind != platform::AnimationRecord::Kind::propertyAnimator || !card) return;
        frames.push_back({record.duration, record.curve, card->transform(), card->alpha()});
    }
};

class IAMPresentationTest : public InAppMessageShowTest {
public:
    void SetUp() override {
        InAppMessageShowTest::SetUp();
        // The observer is shared by the whole process, so it is installed for one test at a time
        // and taken out again in TearDown.
        platform::AnimationObserver::setShared(recorder);
    }
    void TearDown() override {
        // Taken out before the base class cleans up, so animations started by that cleanup are not
        // recorded.
        platform::AnimationObserver::setShared(nullptr);
        InAppMessageShowTest::TearDown();
    }

    /// Shows message 17 with `fields` and returns its reader, on screen.
    std::shared_ptr<IAMReader> showSeventeen(const nlohmann::json& fields) {
        preloadMessages(nlohmann::json::array({showMessageJSON(17, fields)}));
        // The recorder follows the reader's view from the moment the reader exists.
        auto answer = run([&](auto done) {
            Kestrevane::shared().showInAppMessageWith("17", false, done);
            if (auto reader = currentReader()) recorder->view = reader->view();
        });
        // A failed expectation does not stop the helper, so callers still have to check the
        // returned reader for null.
        EXPECT_EQ(answer, true);
        // What was heard while the message came on screen is dropped; the journal then holds just
        // what the test itself causes.
        journal.clear();
        return currentReader();
    }

    // Null when the reader is presented by another kind of controller, as the cast is checked at
    // run time. The drag tests use it with messages of type 1.
    std::shared_ptr<IAMBottomSheetPresentationController> sheetController(IAMReader& reader) {
        return std::dynamic_pointer_cast<IAMBottomSheetPresentationController>(reader.presentationController());
    }

    std::shared_ptr<CardAnimationRecorder> recorder = std::make_shared<CardAnimationRecorder>();
};

// Compares the six matrix components with a tolerance of 1e-6, so rounding in a computed
// translation or scale does not fail a case.
bool near(const AffineTransform& a, const AffineTransform& b) {
    auto close = [](double x, double y) { return std::abs(x - y) < 1e-6; };
    return close(a.a, b.a) && close(a.b, b.b) && close(a.c, b.c) && close(a.d, b.d) && close(a.tx, b.tx) &&
           close(a.ty, b.ty);
}

// Each kind and animation: how the card starts, where it ends, on which curve, both ways.
TEST_F(IAMPresentationTest, EachKindAnimatesInAndOut) {
    // A card's height is its width divided by the ratio: 375 / 0.8 = 468.75 for the sheet and 343
    // / 0.8 = 428.75 for the pop-up. A modal card starts moved down by exactly its own height.
    const double sheetHeight = 375 / 0.8;
    const double popUpHeight = 343 / 0.8;
    const auto identity = AffineTransform::identity();
    const auto zoomed = AffineTransform::makeScale(0.8, 0.8);
    // One direction of a transition: the first four values are compared with the recorded frame,
    // the last two with the live view after the animation.
    struct Way {
        double duration;
        const char* curve;
        AffineTransform startTransform;  // as the animator starts
        double startAlpha;
        AffineTransform endTransform;  // once it has run
        double endAlpha;
    };
    struct Case {
        const char* what;
        nlohmann::json fields;
        Way in;
        Way out;
    };
    // The pop-up without animation still runs one animator, of zero length. On the way out its
    // alpha is already 0 when that animator starts, while the other ways out start at alpha 1. The
    // sheet keeps alpha 1 throughout, and the full-screen card travels the window's 812 points.
    const Case cases[] = {
        {"sheet", {{"type", 1}},
         {0.35, "cubic", AffineTransform::makeTranslation(0, sheetHeight), 1, identity, 1},
         {0.35, "cubic", identity, 1, AffineTransform::makeTranslation(0, sheetHeight), 1}},
        {"pop-up, zoom (no appearance)", {{"type", 2}},
         {0.35, "cubic", zoomed, 0, identity, 1},
         {0.35, "cubic", identity, 1, zoomed, 0}},
        {"pop-up, modal", {{"type", 2}, {"appearance", {{"animation_type", 1}, {"content_ratio", 0.8}}}},
         {0.35, "cubic", AffineTransform::makeTranslation(0, popUpHeight), 1, identity, 1},
         {0.35, "cubic", identity, 1, AffineTransform::makeTranslation(0, popUpHeight), 0}},
        {"pop-up, none", {{"type", 2}, {"appearance", {{"animation_type", 0}}}},
         {0, "linear", identity, 1, identity, 1},
         {0, "linear", identity, 0, identity, 0}},
        {"full screen, modal leaves easing out", {{"type", 3}, {"appearance", {{"animation_type", 1}}}},
         {0.35, "cubic", AffineTransform::makeTranslation(0, 812), 1, identity, 1},
         {0.35, "easeOut", identity, 1, AffineTransform::makeTranslation(0, 812), 0}},
        {"full screen, zoom", {{"type", 3}, {"appearance", {{"animation_type", 2}}}},
         {0.35, "cubic", zoomed, 0, identity, 1},
         {0.35, "cubic", identity, 1, zoomed, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the cases. Starting from an empty list makes frame 0 the way
        // in and frame 1 the way out.
        recorder->frames.clear();
        auto reader = showSeventeen(c.fields);
        ASSERT_TRUE(reader);
        // Held here so that the card's final transform, alpha and superview can still be read
        // after the reader has been released.
        auto card = reader->view();
        // The starting values come from the snapshot, but the end values are read from the card at
        // the time of the call. So this must run after one transition has finished and before the
        // next begins.
        auto check = [&](const Way& way, const CardFrame& started) {
            EXPECT_EQ(started.duration, way.duration);
            EXPECT_EQ(started.curve, way.curve);
            EXPECT_TRUE(near(started.transform, way.startTransform));
            EXPECT_EQ(started.alpha, way.startAlpha);
            EXPECT_TRUE(near(card->transform(), way.endTransform));
            EXPECT_EQ(card->alpha(), way.endAlpha);
        };
        // One animator per transition: a second one would add a frame and shift the index used for
        // the way out.
        ASSERT_EQ(recorder->frames.size(), 1u);
        check(c.in, recorder->frames[0]);
        EXPECT_EQ(card->superview(), reader->presentationController()->containerView());

        reader->dismissForAPI({});
        settle();
        ASSERT_EQ(recorder->frames.size(), 2u);
        check(c.out, recorder->frames[1]);
        EXPECT_FALSE(Kestrevane::shared().iamReader) << "the transition completed";
        EXPECT_FALSE(card->superview());
        journal.clear();
    }
}

// A ratio far outside what a card can be drawn at is the default ratio: sheet and pop-up come
// on screen, content and card, at the default's size.
TEST_F(IAMPresentationTest, ContentRatiosAtBothExtremesShowTheCardAtTheDefaultSize) {
    struct Case {
        const char* what;
        int type;
        double ratio;
        double width;
    };
    // Taken literally, the extremes are still finite numbers: 375 / 1e-300 is 3.75e302 points
    // high, 375 / 1e308 is 3.75e-306. The last two rows are ordinary numbers, 343 / 0.04 = 8575
    // and 343 / 21, about 16.3 points, and fall back to the default as well.
    const Case cases[] = {
        {"sheet, nearly flat", 1, 1e-300, 375},
        {"sheet, nearly a line", 1, 1e308, 375},
        {"pop-up, nearly flat", 2, 1e-300, 343},
        {"pop-up, nearly a line", 2, 1e308, 343},
        {"pop-up, below the least ratio", 2, 0.04, 343},
        {"pop-up, above the largest ratio", 2, 21, 343},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = showSeventeen({{"type", c.type}, {"appearance", {{"content_ratio", c.ratio}}}});
        ASSERT_TRUE(reader);
        // The width comes from the kind of message; the ratio in the JSON has no part in the
        // expected height.
        const double height = c.width / IAMAppearance::defaultRatio;
        ASSERT_TRUE(reader->contentView());
        EXPECT_DOUBLE_EQ(reader->contentView()->frame().size.height, height);
        EXPECT_DOUBLE_EQ(reader->view()->frame().size.height, height);
        reader->dismissForAPI({});
        settle();
        journal.clear();
    }
}

TEST_F(IAMPresentationTest, TransitionDurations) {
    using Type = IAMAnimationType;
    // The animators are asked without a context, so the duration must follow from their own type
    // alone. For the modal animator a missing type counts as zero length, just like none.
    EXPECT_EQ(IAMModalAnimator(true, Type::none).transitionDuration(nullptr), 0);
    EXPECT_EQ(IAMModalAnimator(false, std::nullopt).transitionDuration(nullptr), 0);
    EXPECT_EQ(IAMModalAnimator(true, Type::zoom).transitionDuration(nullptr), 0.35);
    EXPECT_EQ(IAMFullScreenAnimator(true, Type::none).transitionDuration(nullptr), 0.35)
        << "a full-screen transition lasts its time even when nothing moves";
    EXPECT_EQ(IAMBottomSheetAnimator(true).transitionDuration(nullptr), 0.35);
}

// A transition that gives the animator no view still ends (the platform would wait for ever).
TEST_F(IAMPresentationTest, AnimatorsWithoutAViewStillComplete) {
    using Type = IAMAnimationType;
    for (const bool presenting : {true, false}) {
        std::vector<std::shared_ptr<platform::AnimatedTransitioning>> animators = {
            std::make_shared<IAMBottomSheetAnimator>(presenting),
            std::make_shared<IAMModalAnimator>(presenting, Type::modal),
            std::make_shared<IAMModalAnimator>(presenting, Type::none),
            std::make_shared<IAMFullScreenAnimator>(presenting, Type::zoom),
            std::make_shared<IAMFullScreenContentAnimator>(presenting, platform::ModalTransitionStyle::coverVertical)};
        for (const auto& animator : animators) {
            // Empty until the callback runs, which tells a transition that never ended apart from
            // one that ended with false.
            std::optional<bool> ended;
            // Nothing but the completion callback is filled in, so the animators find no view to
            // move.
            platform::TransitionContext::Setup setup;
            setup.onComplete = [&](bool finished) { ended = finished; };
            auto context = std::make_shared<platform::TransitionContext>(std::move(setup));
            animator->animateTransition(context);
            // The clock is not advanced first: without a view, completion has to be reported
            // within animateTransition itself.
            EXPECT_EQ(ended, true);
        }
    }
}

// The sheet's drag: where it goes, what the backdrop does, and how the drag ends.
TEST_F(IAMPresentationTest, TheSheetFollowsADragDown) {
    // The sheet stands on the bottom edge of the 812-point window: 812 - 468.75 = 343.25.
    const double sheetTop = 812 - 375 / 0.8;
    struct Case {
        const char* what;
        bool disableClose;
        double moveBy;        // points down (negative: up) over the drag
        // The last 10 points in 0.1 s make 100 points per second, a slow release; in 0.01 s they
        // make 1000, a fling.
        double lastStepTime;  // seconds for the last 10 points: sets the release speed
        bool cancelled;
        double topWhileHeld;
        double backdropWhileHeld;
        bool closes;
    };
    // The backdrop fades with the ratio of the resting top to the current top: held 120 points
    // down it is 343.25 / 463.25, about 0.741. Upward the sheet does not move, so it stays 1.
    const Case cases[] = {
        {"up does nothing", false, -120, 0.1, false, sheetTop, 1, false},
        {"down follows, slow release springs back", false, 120, 0.1, false, sheetTop + 120,
         sheetTop / (sheetTop + 120), false},
        {"a fling down closes", false, 120, 0.01, false, sheetTop + 120, sheetTop / (sheetTop + 120), true},
        {"closing forbidden: a fling springs back", true, 120, 0.01, false, sheetTop + 120,
         sheetTop / (sheetTop + 120), false},
        {"a cancelled drag springs back", false, 120, 0.1, true, sheetTop + 120, sheetTop / (sheetTop + 120), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = showSeventeen({{"type", 1}, {"disable_close", c.disableClose}});
        ASSERT_TRUE(reader);
        auto controller = sheetController(*reader);
        ASSERT_TRUE(controller && controller->panGestureRecognizer() && controller->dimmView());
        auto sheet = reader->view();
        auto dimm = controller->dimmView();
        // The test gives up its own reference, since it would keep the reader alive and make the
        // expired check below fail. The controller, sheet and backdrop stay held for the checks in
        // between.
        std::weak_ptr<IAMReader> weakReader = reader;
        reader.reset();

        const double x = 187;
        const double y = sheetTop + 100;
        auto touch = platform::GestureDriver::touch(controller->panGestureRecognizer(), {x, y});
        const double step = c.moveBy > 0 ? 10 : -10;
        // For 120 points this makes eleven moves, from 10 to 110, at an even 0.05 s each. The
        // separate move after the loop then covers exactly the last 10 points, so its time alone
        // decides the release speed.
        for (double moved = step; std::abs(moved) <= std::abs(c.moveBy) - 10; moved += step) touch.move({x, y + moved}, 0.05);
        touch.move({x, y + c.moveBy}, c.lastStepTime);
        // Checked while the finger is still down; letting go starts either the spring back or the
        // close.
        EXPECT_EQ(sheet->frame().origin.y, c.topWhileHeld);
        EXPECT_NEAR(dimm->alpha(), c.backdropWhileHeld, 1e-9);
        if (c.cancelled) touch.cancel();
        else touch.up();
        if (!c.closes) {
            // The time of the spring back passes first, then the queue is drained so that work
            // waiting on its end has run before the position is read.
            platform::MainQueue::shared().advance(IAMBottomSheetPresentationController::springBackDuration);
            platform::MainQueue::shared().runUntilIdle();
            EXPECT_EQ(sheet->frame().origin.y, sheetTop) << "back in place after 0.2 s";
            EXPECT_EQ(dimm->alpha(), 1);
            EXPECT_FALSE(controller->startPositionPan()) << "the drag is over";
        }
        settle();
        if (c.closes) {
            EXPECT_TRUE(weakReader.expired()) << "the message closed";
            EXPECT_EQ(journal.entries(), (std::vector<std::string>{"didClose", "iam:close:17"}));
        } else {
            ASSERT_FALSE(weakReader.expired());
            // A message that sprang back is still on screen and has to go before the next case
            // shows message 17 again.
            weakReader.lock()->dismissForAPI({});
            settle();
        }
        journal.clear();
    }
}

// The reader's own drag: only an upward one hands the page a swipe up, and touches come back.
TEST_F(IAMPresentationTest, AnUpwardDragHandsThePageASwipeUp) {
    struct Case {
        const char* what;
        int type;
        double moveBy;
        bool swipes;
    };
    const Case cases[] = {
        {"pop-up, up", 2, -80, true},
        {"pop-up, down", 2, 80, false},
        {"sheet, up", 1, -80, true},
        {"sheet, down: the sheet's drag takes it", 1, 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = showSeventeen({{"type", c.type}});
        ASSERT_TRUE(reader && reader->contentView());
        auto content = reader->contentView();
        auto page = content->webView();
        // Counts whole scripts equal to the swipe call, reading the page's log afresh each time.
        // The log may already hold entries, so the test compares a count from before the drag with
        // one from after it.
        const auto swipes = [&] {
            const auto& log = platform::WebViewDriver::javaScriptLog(*page);
            return std::count(log.begin(), log.end(), "story_slide_swipe_up();");
        };
        const auto before = swipes();
        // A copy from before the drag, used to start the touch in the middle of the card and later
        // to check that the sheet has come back.
        const auto frame = reader->view()->frame();
        const platform::Point start{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
        auto touch = platform::GestureDriver::touch(reader->view(), start);
        // Four moves of 20 points, 400 points per second in all. Downward on the sheet that is
        // slow enough to spring back rather than close.
        for (int i = 1; i <= 4; ++i) touch.move({start.x, start.y + c.moveBy * i / 4}, 0.05);
        EXPECT_EQ(content->isUserInteractionEnabled(), !c.swipes) << "no touches reach the page while it is dragged";
        touch.up();
        EXPECT_EQ(swipes() - before, c.swipes ? 1 : 0);
        // After a swipe the page gets its touches back with a delay, so the clock has to pass it
        // first.
        platform::MainQueue::shared().advance(IAMReader::touchesBackAfterSwipe);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(content->isUserInteractionEnabled());
        if (c.type == 1) {
            EXPECT_EQ(reader->view()->frame(), frame) << "the sheet is back in place";
        }
        reader->dismissForAPI({});
        settle();
        journal.clear();
    }
}

// A drag begun before the last one has finished going back is a drag of its own: the sheet
// follows it, and the page's touches stay off until it ends.
TEST_F(IAMPresentationTest, ADragBegunWhileTheLastOneEndsIsFollowed) {
    const double sheetTop = 812 - 375 / 0.8;
    {
        SCOPED_TRACE("sheet");
        auto reader = showSeventeen({{"type", 1}});
        ASSERT_TRUE(reader);
        auto controller = sheetController(*reader);
        auto pan = controller->panGestureRecognizer();
        // The first drag goes 60 points down in 0.3 s, 200 points per second, which is slow enough
        // for the sheet to spring back.
        platform::GestureDriver::pan(pan, {{{187, sheetTop + 100}, 0}, {{187, sheetTop + 160}, 0.3}});
        // Half of the spring back has passed, so the second touch lands while the sheet is still
        // on its way.
        platform::MainQueue::shared().advance(IAMBottomSheetPresentationController::springBackDuration / 2);
        auto touch = platform::GestureDriver::touch(pan, {187, sheetTop + 100});
        touch.move({187, sheetTop + 120}, 0.05);
        // The first drag's spring back comes to its due end here, with the second finger still
        // down. If that end cleared the drag's state, the next move would no longer be followed.
        platform::MainQueue::shared().advance(IAMBottomSheetPresentationController::springBackDuration);
        platform::MainQueue::shared().runUntilIdle();
        // The finger is now 50 points below where this touch began, and the sheet must be 50 below
        // its resting top: the second drag counts from the resting place, not from where the
        // spring back had got to.
        touch.move({187, sheetTop + 150}, 0.05);
        EXPECT_EQ(reader->view()->frame().origin.y, sheetTop + 50) << "the second drag is followed";
        touch.up(0.2);
        platform::MainQueue::shared().advance(1);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(reader->view()->frame().origin.y, sheetTop);
        EXPECT_EQ(controller->dimmView()->alpha(), 1);
        reader->dismissForAPI({});
        settle();
    }
    {
        SCOPED_TRACE("the reader's drag");
        auto reader = showSeventeen({{"type", 2}});
        ASSERT_TRUE(reader);
        auto content = reader->contentView();
        auto pan = reader->panGestureRecognizer();
        // A 60-point upward drag: its release starts the delay after which touches come back.
        platform::GestureDriver::pan(pan, {{{187, 500}, 0}, {{187, 440}, 0.2}});
        platform::MainQueue::shared().advance(IAMReader::touchesBackAfterSwipe / 2);
        auto touch = platform::GestureDriver::touch(pan, {187, 500});
        touch.move({187, 470}, 0.05);
        // The first swipe's delay runs out in this stretch while the second finger is still down.
        platform::MainQueue::shared().advance(IAMReader::touchesBackAfterSwipe);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_FALSE(content->isUserInteractionEnabled()) << "the earlier swipe's timer leaves this drag alone";
        touch.up(0.05);
        // Now the second drag's own delay passes, counted from its release.
        platform::MainQueue::shared().advance(IAMReader::touchesBackAfterSwipe);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(content->isUserInteractionEnabled());
        reader->dismissForAPI({});
        settle();
    }
}

} // namespace
} // namespace kestrevane::testing
