// The slide timeline on the virtual clock: which step the bar moves by, which state texts the
// owner hears, when the slide expires (also when the main queue was busy and timer fires were
// skipped), and which bar moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "testing/gtest/TestEnvironment.h"

namespace kestrevane {
namespace {

using platform::ApplicationState;
using platform::Clock;
using platform::MainQueue;

// A real row of bars that also records every progress the manager hands it.
class RecordingTimersView : public TimersView {
public:
    // Lets the tests tell what the manager asked for from what the row then did with it.
    explicit RecordingTimersView(int count) : TimersView(count) {}
    void setProgress(int index, double value) override {
        // Recorded before the row sees it, so a value the row refuses is still in the list. That
        // is how a test can prove the manager did not even try.
        progress.emplace_back(index, value);
        TimersView::setProgress(index, value);
    }
    std::vector<double> percents() const {
        std::vector<double> values;
        for (const auto& bar : timerBars()) values.push_back(bar->percents);
        return values;
    }
    std::vector<std::pair<int, double>> progress;
};

// Runs the manager on a virtual clock, so seconds of slide time pass at once and expiry times can
// be compared almost exactly.
class TimelineManagerTest : public ::testing::Test {
protected:
    // The clock, the main queue and the application are shared by the process. Resetting them on
    // both sides keeps a leftover timer or an inactive application out of the next test.
    void SetUp() override { testing::resetTestEnvironment(); }
    void TearDown() override { testing::resetTestEnvironment(); }

    std::shared_ptr<TimelineManager> makeManager(std::shared_ptr<TimelineViewType> view) {
        // The callbacks hold a plain pointer to the fixture, so a manager must not outlive its
        // test. A null view is allowed and stands for a slide shown without bars.
        return TimelineManager::create(
            std::move(view), [this](const std::string& state) { states.push_back(state); },
            [this](int index) {
                expiredIndexes.push_back(index);
                expiryUptimes.push_back(Clock::shared().uptime());
            });
    }

    static void setApplicationState(ApplicationState state) {
        // Running the queue until idle delivers whatever the state change posted before the test
        // goes on.
        platform::Application::shared().setApplicationState(state);
        MainQueue::shared().runUntilIdle();
    }

    // The main thread is busy for `seconds`: the clock moves on while no timer fires, then
    // the fires that fell due meanwhile come late (a repeating timer fires once for them).
    static void blockMainQueueFor(double seconds) {
        // The clock is moved from inside a queued task. While that task runs the queue can't fire
        // a timer, just as when real work holds up the main thread.
        MainQueue::shared().async(
            [seconds] { Clock::shared().setVirtualUptime(Clock::shared().uptime() + seconds); });
        MainQueue::shared().runUntilIdle();
    }

    std::vector<std::string> states;
    // Filled together with the uptimes below, so entries at the same position belong to the same
    // expiry.
    std::vector<int> expiredIndexes;
    std::vector<double> expiryUptimes;
};

TEST_F(TimelineManagerTest, StepStatesAndExpiryByReport) {
    struct Case {
        const char* name;
        double duration;
        double currentTime;
        TimelineAction action;
        ApplicationState app;
        bool withView;
        std::optional<double> step;
        std::vector<std::string> states;
        std::optional<double> expiry;  // uptime, seconds
    };
    const auto active = ApplicationState::active;
    const auto start = TimelineAction::start;
    // The step follows the whole duration, not the time left: 1/128 s below 4 s, 1/64 s from 4 s
    // and 1/32 s from 6 s. The slide of 5 s started in its middle has 2.5 s left but still steps
    // by 1/64. Expiry comes after duration minus current time, so 9000 - 1500 gives 7.5 s. 3001 ms
    // is 384.128 steps, and the slide must still end at 3.001 s rather than on the next whole
    // step.
    const Case cases[] = {
        {"3 s", 3000, 0, start, active, true, 1.0 / 128, {"play"}, 3.0},
        {"just under 4 s", 3999, 0, start, active, true, 1.0 / 128, {"play"}, 3.999},
        {"4 s", 4000, 0, start, active, true, 1.0 / 64, {"play"}, 4.0},
        {"5 s from the middle", 5000, 2500, start, active, true, 1.0 / 64, {"play"}, 2.5},
        {"just under 6 s", 5999, 0, start, active, true, 1.0 / 64, {"play"}, 5.999},
        {"6 s", 6000, 0, start, active, true, 1.0 / 32, {"play"}, 6.0},
        {"9 s from 1.5 s", 9000, 1500, start, active, true, 1.0 / 32, {"play"}, 7.5},
        {"uneven 3001 ms", 3001, 0, start, active, true, 1.0 / 128, {"play"}, 3.001},
        {"banner (no view)", 5000, 1000, start, active, false, 1.0 / 64, {"play"}, 4.0},
        {"duration 0", 0, 0, start, active, true, std::nullopt, {"freeze", "play"}, std::nullopt},
        {"negative duration", -40, 0, start, active, true, std::nullopt, {"freeze", "play"}, std::nullopt},
        {"duration 0, banner", 0, 0, start, active, false, std::nullopt, {"play"}, std::nullopt},
        {"start inactive", 5000, 0, start, ApplicationState::inactive, true, std::nullopt, {"pause"}, std::nullopt},
        {"start in background", 5000, 0, start, ApplicationState::background, true, std::nullopt, {"pause"},
         std::nullopt},
        {"pause", 5000, 1000, TimelineAction::pause, active, true, std::nullopt, {"pause"}, std::nullopt},
        {"stop", 5000, 1000, TimelineAction::stop, active, true, std::nullopt, {"stop"}, std::nullopt},
        {"before_start", 5000, 1000, TimelineAction::stoper, active, true, std::nullopt, {"stop"}, std::nullopt},
        {"before_start inactive", 5000, 1000, TimelineAction::stoper, ApplicationState::inactive, true,
         std::nullopt, {"pause"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again at uptime 0, which lets the expected expiry be written as a plain
        // time instead of a difference.
        testing::resetTestEnvironment();
        states.clear();
        expiredIndexes.clear();
        expiryUptimes.clear();
        setApplicationState(c.app);
        // Made even when the manager gets no view. In the banner cases it is never handed over, so
        // its progress list stays empty.
        auto view = std::make_shared<RecordingTimersView>(3);
        auto manager = makeManager(c.withView ? view : nullptr);

        // The report carries the current time before the duration, the reverse of the table's
        // columns. Both are in milliseconds, while the timer and the expiry are in seconds.
        manager->update({1, c.currentTime, c.duration, c.action});
        if (c.step) {
            ASSERT_TRUE(manager->timer());
            EXPECT_DOUBLE_EQ(manager->timer()->timeInterval(), *c.step);
        } else {
            EXPECT_FALSE(manager->timer());
            EXPECT_FALSE(Clock::shared().nextDue()) << "no timer may be left scheduled";
        }
        // Twelve seconds go past the latest expiry in the table, 7.5 s, so a case that expects
        // none has had ample time to show one.
        MainQueue::shared().advance(12);

        EXPECT_EQ(states, c.states);
        if (c.expiry) {
            ASSERT_EQ(expiryUptimes.size(), 1u);
            EXPECT_NEAR(expiryUptimes[0], *c.expiry, 1e-9);
            EXPECT_EQ(expiredIndexes, std::vector<int>{1});
            EXPECT_FALSE(manager->timer());
        } else {
            EXPECT_TRUE(expiryUptimes.empty());
        }
        for (const auto& [index, value] : view->progress) {
            EXPECT_EQ(index, 1);
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0) << "the bar never passes full";
        }
        // The last progress has to be exactly 1, not a value just short of it. For slide 1 of
        // three, the bar before it is full and the one after it is still empty.
        if (c.withView && c.expiry) {
            ASSERT_FALSE(view->progress.empty());
            EXPECT_EQ(view->progress.back().second, 1.0);
            EXPECT_EQ(view->percents(), (std::vector<double>{1, 1, 0}));
        }
        if (c.withView && (c.action == TimelineAction::stoper || c.duration <= 0) &&
            c.app == ApplicationState::active) {
            // The current bar is emptied, earlier ones are full.
            EXPECT_EQ(view->percents(), (std::vector<double>{1, 0, 0}));
        }
    }
}

TEST_F(TimelineManagerTest, ExpiresOnTimeAlsoWhenTimerFiresAreSkipped) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "with 1 s of fires skipped" : "every fire on time");
        testing::resetTestEnvironment();
        expiryUptimes.clear();
        auto view = std::make_shared<RecordingTimersView>(2);
        auto manager = makeManager(view);
        // Started halfway through a 5 s slide, so 2.5 s remain and the first recorded value must
        // already be above one half.
        manager->update({0, 2500, 5000, TimelineAction::start});

        MainQueue::shared().advance(1.0 / 64);
        // The bar goes on from the middle from the first step on.
        ASSERT_EQ(view->progress.size(), 1u);
        EXPECT_DOUBLE_EQ(view->progress[0].second, (2.5 + 1.0 / 64) / 5);

        MainQueue::shared().advance(0.5 - 1.0 / 64);
        if (skip) {
            const auto before = view->progress.size();
            // The clock goes from 0.5 to 1.5 s in one jump. Progress is taken from the clock
            // rather than from counted steps, so the single late fire puts the bar at (2.5 + 1.5)
            // / 5 = 0.8.
            blockMainQueueFor(1.0);
            // One late fire stands for the whole second: the bar is where the clock says.
            ASSERT_EQ(view->progress.size(), before + 1);
            EXPECT_DOUBLE_EQ(view->progress.back().second, (2.5 + 1.5) / 5);
            EXPECT_DOUBLE_EQ(manager->currentTime(), 4.0);
        }
        MainQueue::shared().advance(5);

        ASSERT_EQ(expiryUptimes.size(), 1u);
        EXPECT_NEAR(expiryUptimes[0], 2.5, 1e-9);
        // 160 steps of 1/64 s fit in 2.5 s; a skipped second leaves 63 of them out.
        EXPECT_EQ(view->progress.size(), skip ? 160u - 63u : 160u);
        EXPECT_EQ(view->progress.back().second, 1.0);
    }
}

TEST_F(TimelineManagerTest, StartReplacesTheRunningSlideAndPauseLeavesNoTimer) {
    auto view = std::make_shared<RecordingTimersView>(2);
    auto manager = makeManager(view);
    // Left alone, this run would end at uptime 3 and the restarted one at uptime 4. Both moments
    // pass during the ten seconds after the pause, so a timer left over from either would be
    // caught.
    manager->update({0, 0, 3000, TimelineAction::start});
    MainQueue::shared().advance(1);
    manager->update({0, 0, 3000, TimelineAction::start});  // restarted from 0 at uptime 1
    MainQueue::shared().advance(1);
    manager->update({0, 1000, 3000, TimelineAction::pause});
    EXPECT_FALSE(manager->timer());
    EXPECT_FALSE(Clock::shared().nextDue());
    MainQueue::shared().advance(10);
    EXPECT_TRUE(expiryUptimes.empty());

    manager->update({0, 1000, 3000, TimelineAction::start});  // resumed at uptime 12
    MainQueue::shared().advance(10);
    EXPECT_EQ(states, (std::vector<std::string>{"play", "play", "pause", "play"}));
    ASSERT_EQ(expiryUptimes.size(), 1u);
    // Resuming at uptime 12 with 1000 of 3000 ms played leaves 2 s, hence 14.
    EXPECT_NEAR(expiryUptimes[0], 14.0, 1e-9);
}

TEST_F(TimelineManagerTest, ASlideBeyondItsEndExpiresOnTheNextTurnWithAFullBar) {
    auto view = std::make_shared<RecordingTimersView>(1);
    auto manager = makeManager(view);
    // The current time lies 2 s past the end. Expiry is still put off to the queue, so the owner
    // is not called back while it is inside its own call to the manager.
    manager->update({0, 7000, 5000, TimelineAction::start});
    EXPECT_TRUE(expiryUptimes.empty()) << "never from inside the report";
    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(expiryUptimes.size(), 1u);
    // Running the queue until idle does not move the clock, so an uptime of 0 shows the expiry
    // waited for a turn of the queue and not for a step.
    EXPECT_EQ(expiryUptimes[0], 0.0);
    EXPECT_EQ(view->percents(), std::vector<double>{1});
}

TEST_F(TimelineManagerTest, AnIndexOutsideTheRowMovesNoBarButTheSlideStillExpires) {
    for (int index : {3, -1, 1000}) {
        SCOPED_TRACE(index);
        testing::resetTestEnvironment();
        expiredIndexes.clear();
        auto view = std::make_shared<RecordingTimersView>(3);
        // The qualified call goes round the recorder, so the list starts empty. Setting bar 1 to a
        // half also fills bar 0, which gives the row a state where a stray change to any bar would
        // show.
        view->TimersView::setProgress(1, 0.5);
        auto manager = makeManager(view);

        // Three reports that would each move a bar if the index were valid: a running slide, a
        // slide about to start and one without a duration. The first alone reaches an expiry, so
        // the index is expected once.
        manager->update({index, 0, 1000, TimelineAction::start});
        MainQueue::shared().advance(2);
        manager->update({index, 0, 1000, TimelineAction::stoper});
        manager->update({index, 0, 0, TimelineAction::start});

        EXPECT_TRUE(view->progress.empty());
        EXPECT_EQ(view->percents(), (std::vector<double>{1, 0.5, 0}));
        EXPECT_EQ(expiredIndexes, std::vector<int>{index});
        // The row itself refuses such an index too.
        view->setProgress(index, 1);
        EXPECT_EQ(view->percents(), (std::vector<double>{1, 0.5, 0}));
    }
}

TEST_F(TimelineManagerTest, OneBarRowShowsOnlyForASlideWithADuration) {
    struct Case {
        int bars;
        double duration;
        TimelineAction action;
        double alpha;
    };
    // A row with a single bar is hidden when the duration is 0 and shown otherwise, whatever the
    // action. Rows with none, two or three bars are shown even without a duration.
    const Case cases[] = {
        {1, 0, TimelineAction::start, 0},   {1, 5000, TimelineAction::start, 1}, {1, 0, TimelineAction::pause, 0},
        {1, 5000, TimelineAction::stop, 1}, {2, 0, TimelineAction::start, 1},    {3, 0, TimelineAction::stoper, 1},
        {0, 0, TimelineAction::start, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bars << " bars, duration " << c.duration);
        auto view = std::make_shared<RecordingTimersView>(c.bars);
        // Neither 0 nor 1, so each expected value proves that the report set the alpha.
        view->setAlpha(0.5);
        auto manager = makeManager(view);
        manager->update({0, 0, c.duration, c.action});
        EXPECT_EQ(view->alpha(), c.alpha);
    }
    // The same row follows each report.
    auto view = std::make_shared<RecordingTimersView>(1);
    auto manager = makeManager(view);
    // A row hidden by one report must come back with the next, even when that one is a pause.
    manager->update({0, 0, 0, TimelineAction::start});
    EXPECT_EQ(view->alpha(), 0);
    manager->update({0, 0, 4000, TimelineAction::pause});
    EXPECT_EQ(view->alpha(), 1);
}

TEST_F(TimelineManagerTest, AManagerThatIsGoneLeavesNoTimerAndCallsNothing) {
    auto view = std::make_shared<RecordingTimersView>(2);
    auto manager = makeManager(view);
    manager->update({0, 0, 3000, TimelineAction::start});
    // A weak pointer watches the timer without keeping it alive, so its expiry at the end shows
    // that the clock and the queue hold no reference either.
    std::weak_ptr<platform::Timer> timer = manager->timer();
    // This is the smart pointer's reset, which destroys the manager, not the manager's own method
    // of the same name. No time has passed since the start, so a recorded progress later on could
    // come just from a timer that survived.
    manager.reset();
    EXPECT_FALSE(Clock::shared().nextDue());
    MainQueue::shared().advance(5);
    EXPECT_TRUE(expiryUptimes.empty());
    EXPECT_EQ(states, std::vector<std::string>{"play"});
    EXPECT_TRUE(view->progress.empty());
    EXPECT_TRUE(timer.expired());
}

TEST_F(TimelineManagerTest, BeforeTheFirstReportNothingStarts) {
    auto view = std::make_shared<RecordingTimersView>(2);
    auto manager = makeManager(view);
    // Both calls are made without any report to work from. They must do nothing: no state text for
    // the owner, no timer and still no data.
    manager->start();
    manager->reset();
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(manager->timer());
    EXPECT_FALSE(manager->data());
}

TEST_F(TimelineManagerTest, ActionTextsAreExact) {
    // The text exchanged for this action differs from its name in the code, so renaming the
    // enumerator must leave the text as it is.
    EXPECT_EQ(fromRawTimelineAction("before_start"), TimelineAction::stoper);
    EXPECT_EQ(rawValue(TimelineAction::stoper), "before_start");
    for (auto action : {TimelineAction::start, TimelineAction::pause, TimelineAction::stop, TimelineAction::stoper})
        EXPECT_EQ(fromRawTimelineAction(rawValue(action)), action);
    // Texts are matched exactly and with their case. "stoper" is refused because it is just the
    // name in the code, and an unknown or empty text gives no action instead of a default one.
    for (const char* text : {"resume", "Start", "stoper", ""}) EXPECT_EQ(fromRawTimelineAction(text), std::nullopt);
}

} // namespace
} // namespace kestrevane
