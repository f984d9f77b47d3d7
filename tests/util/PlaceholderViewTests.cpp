/*
 * Checks an overlay that covers a parent view with a spinner, text, progress or a custom view and
 * later removes itself. Most tests create a parent, attach an overlay through the fixture, show
 * and dismiss content, then read the view tree and a shared log. Notifications and completion
 * handlers write to that one log, so their relative order can be compared. Unanimated calls finish
 * before they return; animated ones need advance() to reach their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "testing/platform/ui/AnimationRecorder.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::Color;
using platform::Rect;
using platform::View;

namespace {

using Log = std::vector<std::string>;

// Records the overlay notifications of a test in log, next to the entries written by the handlers
// from note().
class PlaceholderViewTest : public uikittest::UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name :
             {CSPlaceholderView::WillShowNotification, CSPlaceholderView::DidShowNotification,
              CSPlaceholderView::WillDismissNotification, CSPlaceholderView::DidDismissNotification}) {
            // The callback captures this and the center is shared, so every token is kept for
            // TearDown to remove; a leftover one would call into a destroyed fixture.
            tokens_.push_back(center.addObserver(name, [this](const platform::Notification& n) {
                // Cuts the class name off the front, leaving for example WillShowNotification. An
                // event from an object other than the watched overlay gets a suffix, which makes
                // the comparison with the expected log fail.
                log.push_back(std::string(n.name).substr(std::string("CSPlaceholderView").size()) +
                              (n.object == watched_ ? "" : "(other object)"));
            }));
        }
    }
    void TearDown() override {
        // Observers go before the base class tears down, the reverse of the order in SetUp.
        for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
        UiKitTest::TearDown();
    }
    // The overlay made last is the one being watched, so a test that compares the log should
    // create just one this way.
    std::shared_ptr<CSPlaceholderView> overlayOver(const std::shared_ptr<View>& parent) {
        auto overlay = CSPlaceholderView::initWithView(parent);
        watched_ = overlay.get();
        return overlay;
    }
    // The entry is copied into the handler, but the log is reached through this, so the handler
    // must not run after the fixture is gone.
    CSPlaceholderView::CompletionHandler note(std::string entry) {
        return [this, entry] { log.push_back(entry); };
    }
    // Looks at direct subviews only; each successful cast adds 1.
    static std::size_t overlaysIn(const View& parent) {
        std::size_t count = 0;
        for (const auto& subview : parent.subviews()) count += std::dynamic_pointer_cast<CSPlaceholderView>(subview) != nullptr;
        return count;
    }

    Log log;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
    // Used only to compare addresses; it neither owns the overlay nor is dereferenced.
    const void* watched_ = nullptr;
};

TEST_F(PlaceholderViewTest, ShowChangeContentAndDismissInOrder) {
    auto parent = View::create(Rect(0, 0, 300, 400));
    parent->setBackgroundColor(Color::red());
    auto overlay = overlayOver(parent);
    // Creating the overlay does not attach it; the first show does.
    EXPECT_EQ(overlay->superview(), nullptr);

    overlay->showActivityIndicatorAnimated(true, note("shown"));
    EXPECT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->superview(), parent);
    // The type number follows the content shown: 0 text, 1 spinner, 2 spinner with text, 3
    // progress, 4 progress with text, 5 custom view.
    EXPECT_EQ(overlay->type(), 1u);
    EXPECT_EQ(log, (Log{"WillShowNotification"}));
    const auto spring = platform::AnimationRecorder::shared().records().back();
    EXPECT_EQ(spring.duration, 0.5);
    EXPECT_EQ(spring.springDamping, 1.0);
    EXPECT_EQ(spring.springVelocity, 0.5);
    EXPECT_EQ(overlay->frame(), Rect(0, 0, 300, 400));
    // The content is inset by 20 on each side: 300 - 40 = 260 wide and 400 - 40 = 360 high.
    EXPECT_EQ(overlay->wrapperView()->frame(), Rect(20, 20, 260, 360));
    // Alpha already reads as its final value although the animation has just begun, so progress
    // has to be judged by the log instead.
    EXPECT_EQ(overlay->wrapperView()->alpha(), 1.0);
    EXPECT_EQ(overlay->backgroundView()->alpha(), 1.0);
    // At 0.49 s the 0.5 s animation is still running and neither the handler nor the second
    // notification has come. The next step passes the end, and the handler runs before
    // DidShowNotification.
    advance(0.49);
    EXPECT_EQ(log.size(), 1u);
    advance(0.02);
    EXPECT_EQ(log, (Log{"WillShowNotification", "shown", "DidShowNotification"}));

    // A new content while shown: one overlay, the old content fades out as a snapshot.
    auto oldWrapper = overlay->wrapperView();
    overlay->showText("Nothing here", true, note("changed"));
    EXPECT_EQ(overlaysIn(*parent), 1u);
    EXPECT_EQ(overlay->type(), 0u);
    EXPECT_EQ(overlay->activityIndicator(), nullptr);
    EXPECT_EQ(oldWrapper->superview(), nullptr);
    ASSERT_NE(overlay->savedWrapperView(), nullptr);
    // The snapshot keeps the old content's frame and is already heading for alpha 0; it is dropped
    // when the animation ends.
    EXPECT_EQ(overlay->savedWrapperView()->alpha(), 0.0);
    EXPECT_EQ(overlay->savedWrapperView()->frame(), Rect(20, 20, 260, 360));
    advance(0.5);
    EXPECT_EQ(overlay->savedWrapperView(), nullptr);
    // Replacing content posts a second show pair with no dismiss pair in between.
    EXPECT_EQ(log, (Log{"WillShowNotification", "shown", "DidShowNotification", "WillShowNotification", "changed",
                        "DidShowNotification"}));

    overlay->dismissAnimated(true, note("dismissed"));
    // The showing state ends as soon as the call is made, while the view stays attached for the
    // length of the fade. Code that needs the overlay gone has to wait for the handler.
    EXPECT_FALSE(overlay->isShowing());
    EXPECT_EQ(overlay->superview(), parent);  // until the fade ends
    EXPECT_EQ(overlay->wrapperView()->alpha(), 0.0);
    advance(0.5);
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_EQ(overlay->wrapperView(), nullptr);
    EXPECT_EQ(overlay->textLabel(), nullptr);
    EXPECT_FALSE(overlay->isObserversAdded());
    EXPECT_EQ(log, (Log{"WillShowNotification", "shown", "DidShowNotification", "WillShowNotification", "changed",
                        "DidShowNotification", "WillDismissNotification", "dismissed", "DidDismissNotification"}));
}

TEST_F(PlaceholderViewTest, WithoutAnimationEverythingHappensWithinTheCall) {
    auto parent = View::create(Rect(0, 0, 100, 100));
    auto overlay = overlayOver(parent);
    overlay->showText("Hi", false, note("shown"));
    overlay->dismissAnimated(false, note("dismissed"));
    // No advance() was called, so all six entries were written inside the two calls.
    EXPECT_EQ(log, (Log{"WillShowNotification", "shown", "DidShowNotification", "WillDismissNotification",
                        "dismissed", "DidDismissNotification"}));
    EXPECT_EQ(overlay->superview(), nullptr);
}

TEST_F(PlaceholderViewTest, DismissingWhileNotShowingStillCompletes) {
    // Only the temporary owned this parent and the overlay holds it weakly, so it is already gone
    // when dismiss is called.
    auto overlay = overlayOver(View::create(Rect(0, 0, 100, 100)));
    overlay->dismissAnimated(true, note("dismissed"));
    EXPECT_EQ(log, (Log{"dismissed"}));  // at once, and without notifications
    overlay->dismissAnimated(false, {});
    // A second of extra time shows that the animated dismissal left nothing pending, and the empty
    // handler above was accepted.
    advance(1);
    EXPECT_EQ(log, (Log{"dismissed"}));
}

TEST_F(PlaceholderViewTest, ScrollViewParentStateIsSavedOnceAndRestored) {
    auto parent = std::make_shared<platform::ScrollView>(Rect(0, 0, 320, 480));
    // Starts with one indicator off, so that a dismiss which simply switched both on would be
    // caught at the end.
    parent->setShowsVerticalScrollIndicator(false);
    auto overlay = overlayOver(parent);
    overlay->setParentViewUserInteractionDisabled(true);

    overlay->showActivityIndicatorAnimated(false, {});
    EXPECT_FALSE(parent->isUserInteractionEnabled());
    EXPECT_FALSE(parent->showsHorizontalScrollIndicator());
    EXPECT_FALSE(parent->showsVerticalScrollIndicator());
    // Saving again here would record the values the overlay itself had turned off, and the
    // dismissal would then leave the parent without touches or its horizontal indicator.
    overlay->showText("again", false, {});  // the state is not saved a second time
    overlay->dismissAnimated(false, {});
    EXPECT_TRUE(parent->isUserInteractionEnabled());
    EXPECT_TRUE(parent->showsHorizontalScrollIndicator());
    EXPECT_FALSE(parent->showsVerticalScrollIndicator());
}

TEST_F(PlaceholderViewTest, ThePlainParentKeepsTakingTouchesByDefault) {
    auto parent = View::create(Rect(0, 0, 100, 100));
    auto overlay = overlayOver(parent);
    overlay->showActivityIndicatorAnimated(false, {});
    // Touches are blocked only when setParentViewUserInteractionDisabled(true) was called, as in
    // the scroll view test.
    EXPECT_TRUE(parent->isUserInteractionEnabled());
    EXPECT_EQ(overlay->layer()->zPosition(), 3.4028234663852886e38);
}

TEST_F(PlaceholderViewTest, HoldsParentAndInnerViewWeakly) {
    auto parent = View::create(Rect(0, 0, 200, 200));
    std::weak_ptr<View> weakParent = parent;
    auto overlay = overlayOver(parent);
    auto inner = View::create(Rect(0, 0, 50, 40));
    std::weak_ptr<View> weakInner = inner;

    overlay->showView(inner, false, {});
    EXPECT_EQ(overlay->type(), 5u);
    EXPECT_EQ(overlay->innerView(), inner);
    EXPECT_EQ(inner->superview(), overlay->wrapperView());
    // From here the wrapper's subview list is what keeps the inner view alive, so dismissing must
    // free it.
    inner.reset();
    EXPECT_FALSE(weakInner.expired());  // kept by the view tree while shown
    overlay->dismissAnimated(false, {});
    EXPECT_TRUE(weakInner.expired());
    EXPECT_EQ(overlay->innerView(), nullptr);

    // The overlay is already detached, so this was the last owner; a strong reference inside the
    // overlay would keep the parent alive.
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(overlay->parentView(), nullptr);
    // Without a parent, both calls still run their full course of notifications and handlers.
    overlay->showText("orphan", false, note("shown"));
    overlay->dismissAnimated(false, note("dismissed"));
    // The first four entries have no handler text between them because the inner view was shown
    // and dismissed with empty handlers.
    EXPECT_EQ(log, (Log{"WillShowNotification", "DidShowNotification", "WillDismissNotification",
                        "DidDismissNotification", "WillShowNotification", "shown", "DidShowNotification",
                        "WillDismissNotification", "dismissed", "DidDismissNotification"}));
}

TEST_F(PlaceholderViewTest, NewContentResetsProgressAndTextlessFormsShowNoLabel) {
    auto parent = View::create(Rect(0, 0, 300, 300));
    auto overlay = overlayOver(parent);
    overlay->showProgressViewWithText("Loading", false, {});
    EXPECT_EQ(overlay->type(), 4u);
    // 0.5 is exact in both float and double, which lets the bar's value be compared for equality.
    overlay->setProgressValue(0.5f, false);
    overlay->setProgressText("50 %", false);
    EXPECT_EQ(overlay->progressView()->progress(), 0.5);
    EXPECT_EQ(overlay->progressLabel()->text(), "50 %");

    overlay->showProgressViewAnimated(false, {});
    EXPECT_EQ(overlay->type(), 3u);
    // Showing progress again starts from 0 and "0 %"; the 0.5 and "50 %" set earlier must not
    // carry over.
    EXPECT_EQ(overlay->progressValue(), 0.0f);
    EXPECT_EQ(overlay->progressText(), "0 %");
    EXPECT_EQ(overlay->progressLabel()->text(), "0 %");
    EXPECT_EQ(overlay->textLabel(), nullptr);

    // Empty text and an absent one both fall back to the plain spinner, type 1, with no label
    // created.
    overlay->showActivityIndicatorWithText("", false, {});
    EXPECT_EQ(overlay->type(), 1u);
    EXPECT_EQ(overlay->textLabel(), nullptr);
    overlay->showActivityIndicatorWithText(std::nullopt, false, {});
    EXPECT_EQ(overlay->type(), 1u);
    overlay->showActivityIndicatorWithText("Wait", false, {});
    EXPECT_EQ(overlay->type(), 2u);
    ASSERT_NE(overlay->textLabel(), nullptr);
    // No colour or font was set in this test, so these are the label's defaults.
    EXPECT_EQ(overlay->textLabel()->textColor(), Color::rgba(0, 0.5, 1, 1));
    EXPECT_EQ(overlay->textLabel()->font(), platform::Font::systemFont(18));
}

TEST_F(PlaceholderViewTest, ContentIsLaidOutInTheInsetArea) {
    auto parent = View::create(Rect(0, 0, 300, 400));
    auto overlay = overlayOver(parent);
    overlay->showProgressViewWithText("Loading", false, {});
    // The 300 by 400 parent less 20 per side. The frames read below are relative to the wrapper,
    // so its own origin does not enter into them.
    const double W = 260, H = 360;
    auto text = overlay->textLabel()->frame();
    auto bar = overlay->progressView()->frame();
    auto percent = overlay->progressLabel()->frame();
    // Text, bar and percentage are stacked with a gap of 10 between neighbours, and the stack as a
    // whole is centred vertically.
    const double total = percent.height() + text.height() + 10 + bar.height() + 10;
    EXPECT_DOUBLE_EQ(text.minY(), H / 2 - total / 2);
    EXPECT_DOUBLE_EQ(text.midX(), W / 2);
    EXPECT_EQ(bar, Rect(0, text.maxY() + 10, W, 4));
    EXPECT_DOUBLE_EQ(percent.minY(), bar.maxY() + 10);

    // The setter lays out at once, with no layout call needed, and reaches both labels: left puts
    // the text at x 0, right ends the percentage at 260.
    overlay->setTextAlignment(platform::TextAlignment::left);
    EXPECT_EQ(overlay->textLabel()->frame().minX(), 0);
    overlay->setTextAlignment(platform::TextAlignment::right);
    EXPECT_DOUBLE_EQ(overlay->progressLabel()->frame().maxX(), W);

    // Laying the parent out (constraints) keeps the content inset.
    parent->layoutIfNeeded();
    EXPECT_EQ(overlay->wrapperView()->frame(), Rect(20, 20, W, H));
}

TEST_F(PlaceholderViewTest, ContentInsetLaysOutOnlyWhenItChanges) {
    auto parent = View::create(Rect(0, 0, 300, 400));
    auto overlay = overlayOver(parent);
    overlay->showText("Hi", false, {});
    // A frame that no layout would produce, used as a marker: if it survives, no layout took
    // place.
    overlay->wrapperView()->setFrame(Rect(1, 2, 3, 4));
    // Equal to the inset already in force, so nothing should move.
    overlay->setContentInset(platform::EdgeInsets::all(20));
    EXPECT_EQ(overlay->wrapperView()->frame(), Rect(1, 2, 3, 4));
    overlay->setContentInset({10, 0, 10, 0});
    // Sides of 0 keep the full width of 300, and 10 at top and bottom leave 400 - 20 = 380.
    EXPECT_EQ(overlay->wrapperView()->frame(), Rect(0, 10, 300, 380));
}

TEST_F(PlaceholderViewTest, FollowsAScrollingParent) {
    auto parent = std::make_shared<platform::ScrollView>(Rect(0, 0, 320, 480));
    parent->setContentSize({320, 2000});
    auto overlay = overlayOver(parent);
    overlay->showActivityIndicatorAnimated(false, {});
    EXPECT_TRUE(overlay->isObserversAdded());
    EXPECT_EQ(overlay->frame(), Rect(0, 0, 320, 480));

    parent->setContentOffset({0, 300});
    advance(1.0 / 30);
    // The overlay stays over the visible part: offset 300 plus half of the 480 height puts its
    // centre at y 540.
    EXPECT_EQ(overlay->center(), (platform::Point{160, 300 + 240}));

    parent->setContentInset({50, 0, 0, 0});
    advance(1.0 / 30);
    // The top inset moves it down to 300 + 50 = 350 and shortens it to 480 - 50 = 430.
    EXPECT_EQ(overlay->frame(), Rect(0, 350, 320, 430));

    parent->setFrame(Rect(0, 0, 320, 600));
    advance(1.0 / 30);
    // Resizing the parent is followed as well: 600 - 50 = 550 high.
    EXPECT_EQ(overlay->frame(), Rect(0, 350, 320, 550));

    overlay->dismissAnimated(false, {});
    EXPECT_FALSE(overlay->isObserversAdded());
    // If the overlay still followed, this would move it to y 50.
    parent->setContentOffset({0, 0});
    advance(1.0 / 30);
    EXPECT_EQ(overlay->frame(), Rect(0, 350, 320, 550));  // no longer follows
}

TEST_F(PlaceholderViewTest, ShowingAgainDuringAnAnimatedDismissKeepsTheNewContent) {
    auto parent = View::create(Rect(0, 0, 200, 200));
    auto overlay = overlayOver(parent);
    overlay->showActivityIndicatorAnimated(false, {});
    overlay->dismissAnimated(true, note("dismissed"));
    overlay->showText("back", false, note("shown"));
    // Passes the end of the 0.5 s fade begun by the dismissal, whose cleanup must not take away
    // the text shown in the meantime.
    advance(0.6);
    EXPECT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->superview(), parent);
    ASSERT_NE(overlay->textLabel(), nullptr);
    EXPECT_EQ(overlay->textLabel()->superview(), overlay->wrapperView());
    // The interrupted dismissal still reports once. The unanimated show had already finished
    // inside its call, so the dismissal's notification comes last in the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), "dismissed"), 1);
    EXPECT_EQ(log.back(), "DidDismissNotification");
}

TEST_F(PlaceholderViewTest, BackdropTakesTheParentsColourOpaque) {
    auto clearParent = View::create();
    clearParent->setBackgroundColor(Color::clear());
    // A fully transparent parent colour would hide nothing, and the backdrop is white instead.
    EXPECT_EQ(CSPlaceholderView::initWithView(clearParent)->backgroundView()->backgroundColor(), Color::white());

    auto tinted = View::create();
    tinted->setBackgroundColor(Color::rgba(1, 0, 0, 0.3));
    // The parent's 0.3 alpha is raised to 1, turning translucent red into plain red.
    EXPECT_EQ(CSPlaceholderView::placeholderViewWithView(tinted)->backgroundView()->backgroundColor(), Color::red());

    auto overlay = CSPlaceholderView::initWithView(View::create());
    // The parent has no colour at all, and then the backdrop has none either, unlike the clear
    // case above.
    EXPECT_EQ(overlay->backgroundView()->backgroundColor(), std::nullopt);
    overlay->setBackgroundColor(Color::blue());
    EXPECT_EQ(overlay->backgroundView()->backgroundColor(), Color::blue());
    // The colour goes to the backdrop view; the overlay's own background stays clear.
    EXPECT_EQ(overlay->backgroundColor(), Color::clear());

    // The spinner exists only while such content is shown, so it has to come before the tint
    // check, which also proves that a visible spinner is recoloured.
    overlay->showActivityIndicatorAnimated(false, {});
    overlay->setTintColor(Color::green());
    EXPECT_EQ(overlay->activityIndicator()->color(), Color::green());
}

} // namespace
