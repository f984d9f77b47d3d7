// What a slide page reports to the statistics, scenario by scenario: the events that reach the
// statistics host, in order, with their payloads; the events kept for an application that
// leaves the foreground; nothing for content other than stories.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "testing/statistics/StatisticsTestAccess.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {
namespace {

// Runs a scenario on a fresh page and cuts its events out of a log that grows through the test:
// the start is the log's length before the page was made, the end a marker event recorded after
// the scenario. A scenario that should send nothing gives no event to wait for, so the marker is
// what ends the wait.
class PageStatisticsTest : public SlidePageTest {
protected:
    /// The events one scenario sent: those before a marker event recorded after it.
    std::vector<std::string> eventsOf(const std::function<void(CurrentStoryView&)>& scenario) {
        // Taken before the page exists, so an event sent by merely building or loading it lands in
        // the scenario's list and fails the comparison.
        auto before = statEventsNow().size();
        auto page = makePage(makeStory(storyJSON("101", 3)));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        scenario(*page);
        StatisticManager::shared().addEvent("marker", {}, false);
        auto all = statEvents(before + 1);
        // A marker in last place means the scenario's own events are in. The wait gives up after
        // 50 steps of 0.1 s, so a lost marker fails the check below instead of hanging the test.
        for (std::size_t waited = 0; waited < 50 && (all.empty() || all.back() != "marker"); ++waited) {
            advance(0.1);
            all = statEvents(all.size() + 1);
        }
        EXPECT_FALSE(all.empty());
        EXPECT_EQ(all.back(), "marker");
        page->clearView();
        // With 4 events before and 7 now, elements 4 and 5 are the scenario's and 6 is the marker.
        // The list was read before clearView, so whatever clearing the page sends stays out of it.
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end() - 1};
    }
};

TEST_F(PageStatisticsTest, EventsAndPayloadsPerScenario) {
    startSession();
    struct Case {
        const char* what;
        std::function<void(CurrentStoryView&)> scenario;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"shown", [](CurrentStoryView& p) { p.setIsVisible(true); },
         {"view i=101 w=list f=", "open i=101 w=list f=42"}},
        {"shown again silently",
         [](CurrentStoryView& p) {
             p.setSilentReopen(true);
             p.setIsVisible(true);
         },
         {}},
        // The slide left is the current one (its reading row says the same), not "-1".
        {"start index past the end, counted",
         [](CurrentStoryView& p) {
             // Moves to slide 1 without an event, so that the slide left can be told from the
             // first one; d=0 because the clock is not advanced.
             p.setStartIndex(1, false);
             p.setStartIndex(3, true);
         },
         {"slide i=101 si=1 d=0 f=42"}},
        {"start index past the end, not counted", [](CurrentStoryView& p) { p.setStartIndex(3, false); }, {}},
        {"back one slide",
         [](CurrentStoryView& p) {
             p.setStartIndex(2, false);
             p.showPreviousSlide(2);
         },
         {"slide i=101 si=2 d=0 f=42"}},
        {"forward without statistics", [](CurrentStoryView& p) { p.showNextSlide(0, false); }, {}},
        {"read and left for the previous story",
         [](CurrentStoryView& p) {
             // The silent reopen keeps view and open out of the list. The 1.25 s and 0.5 s come
             // back as d=1250 and d=500, and the close carries their sum, 1750. Closing also sends
             // the event of the slide still being read, hence si=1 before the close.
             p.setSilentReopen(true);
             p.setIsVisible(true);
             p.slideDidStart();
             advance(1.25);
             p.showNextSlide(0, true);
             p.slideDidStart();
             advance(0.5);
             p.sendCloseStatistic("prev");
         },
         {"slide i=101 si=0 d=1250 f=42", "slide i=101 si=1 d=500 f=42",
          "close i=101 c=prev si=1 st=3 d=1750 f=42"}},
        {"a user story counts nothing",
         [](CurrentStoryView& p) {
             // Comes before the page is shown, as showing already sends view and open for an
             // ordinary story.
             p.setStoryType(StoryType::storyUGC);
             p.setIsVisible(true);
             p.showNextSlide(0, true);
             p.showPreviousSlide(1);
             p.sendCloseStatistic("next");
             p.sendAppCloseStatistic();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eventsOf(c.scenario), c.events);
    }
}

TEST_F(PageStatisticsTest, LeavingTheForegroundKeepsTheCloseForLaterAndResumingDropsIt) {
    startSession();
    auto page = makePage(makeStory(storyJSON("101", 3)));
    finishLayout(*page);
    slideLoadedAnswer(*page);
    page->setIsVisible(true);
    page->slideDidStart();
    advance(2);
    // Lets pending work and store writes finish before counting, so a late write cannot be
    // mistaken for none. A missing record counts as 0.
    auto kept = [] {
        pump();
        StatisticsTestAccess::waitForStoreWrites();
        auto record = platform::UserDefaults::standard().dictionary(StatisticManager::tempDataKey);
        return record ? record->size() : 0u;
    };

    auto& application = platform::Application::shared();
    application.setApplicationState(platform::ApplicationState::inactive);
    EXPECT_EQ(kept(), 2u) << "slide and app-close, kept aside";
    EXPECT_FALSE(page->needTimer());
    auto rowOfSlide0 = [&] {
        for (const auto& row : readingRows())
            if (row.size() >= 4 && row[0] == 1 && row[2] == 101 && row[3] == 0) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(rowOfSlide0, 5)) << "the reading row of the slide being read, sent with the flush";

    application.setApplicationState(platform::ApplicationState::active);
    EXPECT_EQ(kept(), 0u) << "the story goes on: the kept close is void";
    EXPECT_TRUE(page->needTimer());

    // After a link was opened the next departure does not count, the one after does.
    page->setNeedPushRead(false);
    // With the flag off this departure keeps nothing and turns the flag on again, so the 2 events
    // at the next departure need no call to setNeedPushRead.
    application.setApplicationState(platform::ApplicationState::inactive);
    EXPECT_EQ(kept(), 0u);
    EXPECT_TRUE(page->needPushRead());
    application.setApplicationState(platform::ApplicationState::active);
    application.setApplicationState(platform::ApplicationState::inactive);
    EXPECT_EQ(kept(), 2u);
    application.setApplicationState(platform::ApplicationState::active);
}

// The events an earlier page kept when the application left the foreground are not this
// user's to drop while statistics are off for them or they are anonymous.
TEST_F(PageStatisticsTest, ResumingKeepsTheKeptEventsWhileStatisticsAreOffForTheUser) {
    startSession();
    auto& defaults = platform::UserDefaults::standard();
    const platform::PlistValue::Dictionary kept{
        {"00000000-0000-0000-0000-000000000001",
         platform::PlistValue::Dictionary{{"event", "close"}, {"data", R"({"event":"close"})"}}}};
    forEachUserWithoutStatistics([&] {
        defaults.set(kept, StatisticManager::tempDataKey);
        auto page = makePage(makeStory(storyJSON("101", 2)));
        finishLayout(*page);
        slideLoadedAnswer(*page);
        page->setIsVisible(true);
        page->resumeStory();
        pump();
        StatisticsTestAccess::waitForStoreWrites();
        // Compares the whole record, so a dropped, added or rewritten entry fails alike.
        EXPECT_EQ(defaults.dictionary(StatisticManager::tempDataKey), kept);
        page->clearView();
    });
}

} // namespace
} // namespace kestrevane::testing
