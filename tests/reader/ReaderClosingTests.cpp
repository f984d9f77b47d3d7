// Closing the reader: one close report per trigger, in order (notification, reading row,
// "slide" and "close" events, dismissal, the host's event on a later turn, disappearance,
// flush, the owner told), the swipe-down pan with its spring back and swipe up, and the
// readers that are covered rather than closed.
#include <gtest/gtest.h>

#include <algorithm>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/platform/ui/GestureDriver.h"
#include "testing/platform/ui/ScrollDriver.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::GestureDriver;
using platform::Point;

// A downward pan over the pager whose last 0.1 s moves `lastStep` points (so its release
// speed is lastStep × 10 points per second).
void panDown(Reader& reader, double lastStep) {
    // The times count from the start of the touch. The finger first goes down 80 points in 0.1 s,
    // then lastStep more, so the whole drag is 80 + lastStep points. Since the last step alone
    // varies, callers can land just above or just below the closing speed: 50.5 gives 505 pt/s,
    // 49.99 gives 499.9.
    GestureDriver::pan(reader.panGestureRecognizer(),
                       {{{195, 300}, 0}, {{195, 330}, 0.05}, {{195, 380}, 0.1}, {{195, 380 + lastStep}, 0.2}});
}

class ReaderClosing : public ReaderTest {};

// Runs the same checks for each trigger with a fresh reader, stepping time by hand: first what is
// there as soon as the trigger returns, then after one pump, then after a second when the reader
// is gone. The statistics events come last because they have to be waited for.
TEST_F(ReaderClosing, EveryTriggerReportsOnceInOrderThenTheReaderGoes) {
    // actionText is what the notification carries and hostAction what the host's event carries.
    // They differ for a script reason: "done" in the first, "click" in the second.
    struct Case {
        const char* name;
        int startIndex;
        std::function<void(Reader&)> trigger;
        const char* actionText;
        const char* hostAction;
        const char* reason;
    };
    const Case cases[] = {
        {"close button", 0, [](Reader& r) { r.currentPage()->closeTouch(*r.currentPage()->closeButtonView()); }, "click",
         "click", "button-close"},
        {"slide script reason", 0, [](Reader& r) { r.closeWithButton("done"); }, "done", "click", "button-close"},
        {"swipe down at 500 pt/s", 0, [](Reader& r) { panDown(r, 50.5); }, "swipe", "swipe", "swipe-close"},
        {"drag beyond the first story", 0,
         [](Reader& r) { platform::ScrollDriver::drag(*r.scrollView(), {60, 0}, {-2, 0}); }, "swipe", "swipe",
         "swipe-close"},
        {"past the last story", 1, [](Reader& r) { r.moveToStory(true); }, "auto", "auto", "auto-close"},
    };
    // Statistics events pile up across the cases, so the wait further down looks for one more
    // close than the rounds before produced.
    long closesSeen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = makeReader(2);
        present(reader, c.startIndex);
        ASSERT_TRUE(reader->isOpened());
        ASSERT_EQ(reader->storyIndex(), c.startIndex);
        advance(1);  // a reading period long enough for a row
        // Drops the entries of the presentation, so that the exact comparisons below see the close
        // alone.
        log.clear();
        const auto rowsBefore = readingRows().size();
        bool flushedBeforeOwner = false;
        // Set anew each round because it writes to this round's flag. It samples the statistics
        // store at the very moment the owner is told, which proves that the flush came first.
        owner->onDidClose = [&] { flushedBeforeOwner = StatisticService::shared().data().empty(); };

        c.trigger(*reader);
        // At once: the notification, the reading row, the events queued; the host's event
        // comes on a later turn.
        EXPECT_EQ(log, (std::vector<std::string>{std::string("CloseStory(") + c.actionText + ")"}));
        auto rows = readingRows();
        // A fatal check, as rows.back() below needs a row. Comparing with the earlier count also
        // catches a close that records twice.
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        EXPECT_EQ(rows.back()[0], 1) << "reading event code";
        // Story ids start at 101, so a reader opened at index 1 must record 102.
        EXPECT_EQ(rows.back()[2], 101 + c.startIndex);
        pump();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], std::string("event.closeStory(") + c.hostAction + ")");
        // Either sign will do, because the way out depends on the trigger.
        EXPECT_TRUE(reader->isBeingDismissed() || reader->scrollView()->isSwipedDown) << "dismissal under way";
        advance(1);
        // The first two entries were checked above and are reused here. What counts is that the
        // disappearance precedes the owner's call and that nothing else was logged.
        EXPECT_EQ(log, (std::vector<std::string>{log[0], log[1], "reader.viewDidDisappear", "owner.didClose"}));
        EXPECT_TRUE(flushedBeforeOwner);
        EXPECT_FALSE(reader->isOpened());
        EXPECT_EQ(root->presentedViewController(), nullptr);

        // The "slide" and "close" events of this close, in that order.
        const std::string id = std::to_string(101 + c.startIndex);
        // With start index 1 this reads "close i=102 c=auto-close si=0 st=3 f=42". The feed is the
        // number 42 here, while the notification checked at the end carries "feed-a".
        const std::string closeText = "close i=" + id + " c=" + c.reason + " si=0 st=3 f=42";
        // Returns the positions of events that start with "close " and hold a reason ending in
        // "-close". Positions are needed, not just a count, to look at the event right before.
        auto closeReports = [&](const std::vector<std::string>& events) {
            std::vector<std::size_t> at;
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i].rfind("close ", 0) == 0 && events[i].find("-close ") != std::string::npos) at.push_back(i);
            return at;
        };
        // The events do not have to be there yet, so this polls until exactly one more close than
        // before has arrived.
        ASSERT_TRUE(waitFor([&] { return long(closeReports(statEventsNow()).size()) == closesSeen + 1; }));
        auto events = statEventsNow();
        const std::size_t closeAt = closeReports(events).back();
        EXPECT_EQ(events[closeAt], closeText);
        // The position is unsigned, so closeAt - 1 would wrap round to a huge index if the close
        // came first.
        ASSERT_GT(closeAt, 0u);
        // rfind with position 0 tests for a prefix, which leaves the rest of the event, such as
        // its duration, unchecked.
        EXPECT_EQ(events[closeAt - 1].rfind("slide i=" + id + " si=0", 0), 0u) << "\"slide\" just before \"close\"";
        ++closesSeen;
        ASSERT_EQ(closePosts.size(), 1u);
        EXPECT_EQ(platform::userInfoValue<std::string>(closePosts[0].userInfo, "feed"), "feed-a");
        closePosts.clear();
    }
}

// A user story still sends the notification and the host event but writes no reading row. With
// goods or a game showing, even those two stay silent, yet the reader is dismissed.
TEST_F(ReaderClosing, OtherContentKindsReportWithoutStatisticsAndGoodsOrGamesSwallowTheSwipe) {
    auto ugc = makeReader(1);
    // Set before presenting, so the reader has this kind for its whole time on screen.
    ugc->storyType = StoryType::storyUGC;
    present(ugc);
    advance(1);
    const auto rowsBefore = readingRows().size();
    ugc->closeWithButton("click");
    advance(1);
    EXPECT_EQ(closePosts.size(), 1u);
    EXPECT_EQ(closeEvents.size(), 1u);
    EXPECT_EQ(readingRows().size(), rowsBefore) << "no reading row for other kinds";
    EXPECT_FALSE(ugc->isOpened());

    for (const char* overlay : {"goods", "game"}) {
        SCOPED_TRACE(overlay);
        // The user story's close and the previous overlay share these lists. They must be empty
        // for the checks below to speak of this swipe.
        closePosts.clear();
        closeEvents.clear();
        auto reader = makeReader(1);
        present(reader);
        if (std::string(overlay) == "goods")
            reader->currentPage()->setGoodsShowing(true);
        else
            reader->currentPage()->setGameShowing(true);
        // 80 points in the last 0.1 s is 800 pt/s, well above the closing speed, so the missing
        // reports come from the overlay and not from a slow swipe.
        panDown(*reader, 80);
        advance(1);
        EXPECT_TRUE(closePosts.empty());
        EXPECT_TRUE(closeEvents.empty());
        EXPECT_FALSE(reader->isOpened()) << "the reader goes all the same";
    }
}

TEST_F(ReaderClosing, SwipeDownBelowTheCloseSpeedSpringsBackAndResumes) {
    auto reader = makeReader(2);
    present(reader);
    auto page = reader->currentPage();
    loadPage(*page);
    // Remembers how many scripts ran before the pan, so that only those caused by it are examined
    // below.
    const auto scriptsBefore = scripts(*page).size();

    panDown(*reader, 49.99);  // 499.9 pt/s
    EXPECT_FALSE(page->isUserInteractionEnabled()) << "the page waits while the pager springs back";
    // Long enough for the spring back to finish but short of the further 0.3 s after which the
    // page takes touches again.
    advance(0.25);
    EXPECT_EQ(reader->scrollView()->frame().minY(), 0);
    EXPECT_EQ(reader->view()->alpha(), 1);
    EXPECT_FALSE(reader->scrollView()->isSwipedDown);
    const auto all = scripts(*page);
    auto fresh = std::vector<std::string>(all.begin() + long(scriptsBefore), all.end());
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh.front(), "story_slide_pause();");
    EXPECT_EQ(fresh.back(), "story_slide_resume();");
    advance(0.3);
    EXPECT_TRUE(page->isUserInteractionEnabled()) << "interaction back 0.3 s after the spring back";
    EXPECT_TRUE(reader->isOpened());
    EXPECT_TRUE(closePosts.empty());

    // An upward flick never moved down: the slide hears a swipe up.
    GestureDriver::pan(reader->panGestureRecognizer(), {{{195, 600}, 0}, {{195, 560}, 0.05}, {{195, 400}, 0.1}});
    advance(0.6);
    // The swipe up is the last script, whereas the pan that sprang back ended with a resume.
    EXPECT_EQ(scripts(*page).back(), "story_slide_swipe_up();");
    EXPECT_TRUE(reader->isOpened());
}

TEST_F(ReaderClosing, PanGateAndCancelledPanLeaveTheReaderAsItWas) {
    auto reader = makeReader(1);
    // The story is replaced before presenting, so the reader opens with one that forbids closing
    // by swipe.
    reader->stories->front() = makeStory("101", 3, {{"disable_close", true}});
    present(reader);
    // The touch is held down and moved step by step, so the pager's position can be checked in the
    // middle of the gesture.
    platform::GestureDriver::TouchSequence touch = GestureDriver::touch(reader->panGestureRecognizer(), {195, 300});
    touch.move({195, 400}, 0.05);
    EXPECT_EQ(reader->scrollView()->frame().minY(), 0) << "a story that may not close does not move";
    touch.up(0.05);
    advance(1);
    EXPECT_TRUE(reader->isOpened());
    reader->closeWithButton("click");  // the button closes what a swipe may not
    advance(1);
    ASSERT_FALSE(reader->isOpened());

    auto second = makeReader(2);
    present(second);
    auto page = second->currentPage();
    ASSERT_NE(page, nullptr);
    loadPage(*page);
    auto cancelled = GestureDriver::touch(second->panGestureRecognizer(), {195, 300});
    cancelled.move({195, 400}, 0.05);
    cancelled.move({195, 420}, 0.05);
    // The pager follows the finger point for point: from 300 to 420 is 120.
    EXPECT_EQ(second->scrollView()->frame().minY(), 120);
    cancelled.cancel();
    // Covers both the spring back and the 0.3 s wait before the page takes touches again.
    advance(0.6);
    EXPECT_EQ(second->scrollView()->frame().minY(), 0);
    EXPECT_EQ(second->view()->alpha(), 1);
    EXPECT_FALSE(second->scrollView()->isSwipedDown);
    EXPECT_TRUE(page->isUserInteractionEnabled());
    EXPECT_EQ(scripts(*page).back(), "story_slide_resume();") << "a cancelled pan resumes, it is no swipe up";
}

TEST_F(ReaderClosing, AFullScreenControllerCoversTheReaderWithoutClosingIt) {
    auto reader = makeReader(2);
    present(reader);
    auto page = reader->currentPage();
    loadPage(*page);
    log.clear();
    auto cover = std::make_shared<platform::ViewController>();
    // Starts empty, so a completion that was never called can be told from one that reported
    // false.
    std::optional<bool> shown;
    reader->presentController(cover, platform::ModalPresentationStyle::fullScreen,
                              platform::ModalTransitionStyle::coverVertical, [&](bool ok) { shown = ok; });
    advance(1);
    EXPECT_EQ(shown, true);
    // The reader's view disappears here just as in a close. The exact comparison shows that
    // disappearing alone must not tell the owner.
    EXPECT_EQ(log, (std::vector<std::string>{"reader.viewDidDisappear"})) << "no owner call";
    EXPECT_TRUE(reader->isOpened());
    EXPECT_TRUE(page->controllerShowing());
    // Kept in one variable because both ends of the search must come from the same list.
    const auto evaluated = scripts(*page);
    EXPECT_NE(std::find(evaluated.begin(), evaluated.end(), "story_slide_pause();"), evaluated.end());

    // The host takes it away without animation (no transition callbacks): the reader still
    // closes properly later.
    cover->dismiss(false);
    advance(1);
    reader->closeWithButton("click");
    advance(1);
    EXPECT_EQ(log.back(), "owner.didClose");
    EXPECT_FALSE(reader->isOpened());
}

// A programmatic close's continuation runs exactly once: when the dismissal has to wait for
// a presentation still running, for a reader that was never presented, and with the close
// report of the custom kind.
TEST_F(ReaderClosing, TheContinuationOfAProgrammaticCloseRunsExactlyOnce) {
    auto reader = makeReader(1);
    // Time is not advanced after this, so the close below arrives in the middle of the
    // presentation.
    reader->show(root, "101", StorySource::list, std::nullopt);  // its presentation still runs
    int calls = 0;
    reader->closeForAPI([&] { ++calls; });
    // The continuation must not run inside the call itself, as the reader is still on its way in.
    EXPECT_EQ(calls, 0);
    // Leaves time for the presentation to end and the dismissal to follow. A count of exactly 1
    // afterwards also rules out a second call from either of them.
    advance(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(reader->isOpened());
    ASSERT_EQ(closeEvents.size(), 1u);
    EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);

    // This reader is never shown, so no dismissal can trigger the continuation, and a caller
    // waiting for it would otherwise hang.
    auto never = makeReader(1);
    int neverCalls = 0;
    never->closeForAPI([&] { ++neverCalls; });
    advance(1);
    EXPECT_EQ(neverCalls, 1) << "nothing to dismiss: the caller still hears back";
}

} // namespace
} // namespace kestrevane::testing
