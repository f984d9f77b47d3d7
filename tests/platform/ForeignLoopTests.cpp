// The main queue driving a foreign event loop (a web engine's) from its pump: the loop is
// dispatched on every turn, a post from another thread ends the loop's wait, and the pump's
// deadline bounds it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/ForeignLoop.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {
namespace {

// A loop whose one source becomes ready when `fire()` is called from any thread; its wait ends
// then, on `wake()`, or at the deadline. Dispatching the source runs `onDispatch`.
class FakeLoop final : public ForeignLoop {
public:
    void waitAndDispatch(std::chrono::steady_clock::time_point deadline) override {
        std::unique_lock lock(mutex_);
        ++turns;
        changed_.wait_until(lock, deadline, [&] { return woken_ || ready_; });
        woken_ = false;
        if (!ready_) return;
        ready_ = false;
        ++dispatched;
        if (!onDispatch) return;
        lock.unlock();
        onDispatch();
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        ++wakes;
        changed_.notify_all();
    }
    void fire() {
        std::lock_guard lock(mutex_);
        ready_ = true;
        changed_.notify_all();
    }

    std::function<void()> onDispatch;
    int turns = 0;
    int dispatched = 0;
    int wakes = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool ready_ = false;
};

class ForeignLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::shared().useRealTime();
        MainQueue::shared().setForeignLoop(loop);
    }
    void TearDown() override { MainQueue::shared().setForeignLoop(nullptr); }

    std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
};

TEST_F(ForeignLoopTest, ThePumpSleepsOnTheLoopAndAPostFromAnotherThreadWakesIt) {
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread poster([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MainQueue::shared().async([&ran] { ran = true; });
    });
    // The item posted wakes the pump out of the loop's wait long before the time limit.
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return ran; }, 20));
    poster.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GE(loop->turns, 1);
    EXPECT_GE(loop->wakes, 1);
}

TEST_F(ForeignLoopTest, TheLoopsOwnSourcesAreDispatchedWhileThePumpWaits) {
    std::thread source([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop->fire();
    });
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return loop->dispatched == 1; }, 20));
    source.join();
}

// What the loop's own dispatch posts (an item, timed work due now, a waiter's wake-up) runs as
// soon as that turn ends: the pump is not asleep, so the loop is not woken for it, which would
// only cost the pump an empty turn.
TEST_F(ForeignLoopTest, WorkPostedFromTheLoopsOwnDispatchRunsAfterTheTurnWithoutWakingTheLoop) {
    bool ran = false, timedRan = false;
    loop->onDispatch = [&] {
        MainQueue::shared().async([&ran] { ran = true; });
        MainQueue::shared().asyncAfter(0, [&timedRan] { timedRan = true; });
        MainQueue::shared().wakeWaiters();
    };
    loop->fire();
    EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return ran && timedRan; }, 20));
    EXPECT_EQ(loop->dispatched, 1);
    EXPECT_EQ(loop->wakes, 0);
}

// A message the engine reads in the pump's own turn of its loop reaches its handler within that
// turn, so that the handler's answer goes out in the same turn; but never before anything the
// engine reported earlier and the queue still holds, and never inside an item of the queue.
TEST_F(ForeignLoopTest, AMessageReadInTheLoopsTurnIsHandledThenUnlessEarlierWorkWaits) {
    class Recording final : public ScriptMessageHandler {
    public:
        explicit Recording(std::vector<std::string>& events) : events_(events) {}
        void userContentController(UserContentController&, const ScriptMessage& message) override {
            events_.push_back(message.name);
        }

    private:
        std::vector<std::string>& events_;
    };
    enum class From { loopTurn, loopTurnAfterAQueuedEvent, queueItem };
    struct Case {
        const char* name;
        From from;
        bool handledInTheCall;
    };
    const Case cases[] = {
        {"the loop's turn, nothing queued", From::loopTurn, true},
        {"the loop's turn, an earlier event queued", From::loopTurnAfterAQueuedEvent, false},
        {"an item of the queue", From::queueItem, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        WebViewConfiguration configuration;
        auto handler = std::make_shared<Recording>(events);
        configuration.userContentController()->add(handler, "ping");
        auto view = WebView::create(Rect(0, 0, 100, 100), configuration);
        bool called = false, handledInTheCall = false;
        auto post = [&] {
            view->engineDidReceiveScriptMessageInLoopTurn(ScriptMessage("ping", nullptr, FrameInfo{true}));
            handledInTheCall = !events.empty() && events.back() == "ping";
            called = true;
        };
        loop->onDispatch = [&] {
            if (c.from == From::loopTurnAfterAQueuedEvent) MainQueue::shared().async([&] { events.push_back("event"); });
            if (c.from == From::queueItem) {
                MainQueue::shared().async(post);
            } else {
                post();
            }
        };
        loop->fire();
        EXPECT_TRUE(MainQueue::shared().waitPumping([&] { return called && events.size() >= 1 + (c.from == From::loopTurnAfterAQueuedEvent); }, 20));
        EXPECT_EQ(handledInTheCall, c.handledInTheCall);
        const std::vector<std::string> expected = c.from == From::loopTurnAfterAQueuedEvent
                                                      ? std::vector<std::string>{"event", "ping"}
                                                      : std::vector<std::string>{"ping"};
        EXPECT_EQ(events, expected);
        loop->onDispatch = nullptr;
    }
}

TEST_F(ForeignLoopTest, AnIdlePumpWaitsOnTheLoopUntilItsTimeIsUp) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MainQueue::shared().waitPumping([] { return false; }, 0.2));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    // Nothing to do: the pump slept in the loop instead of turning.
    EXPECT_LE(loop->turns, 3);
}

} // namespace
} // namespace kestrevane::platform
