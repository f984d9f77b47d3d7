/*
 * Drives reachability monitors through start, change and stop, and records what their callbacks
 * report. Callbacks are queued on the main queue, so a test changes the state first and then runs
 * that queue until idle before it looks at the recorder. One kind of monitor is set by hand and
 * gives exact sequences; the Linux one reads the real machine, so its expectations are built from
 * whatever state it finds. A process-wide factory decides which kind the zero-address call
 * returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/LinuxReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"

using namespace kestrevane::platform;
using Connection = ReachabilityMonitor::Connection;

namespace {
// Records callbacks with the thread they ran on.
struct Recorder {
    std::vector<std::string> calls;
    bool allOnMain = true;
    // Both callbacks keep a pointer to this recorder, so it must still exist whenever the main
    // queue delivers one.
    void attach(ReachabilityMonitor& monitor) {
        monitor.setWhenReachable([this](ReachabilityMonitor& m) {
            // Cleared by the first callback off the main thread and never set again, so one check
            // at the end covers the whole run.
            allOnMain = allOnMain && MainQueue::isMainThread();
            calls.push_back(std::string("reachable:") + rawValue(m.connection()));
        });
        monitor.setWhenUnreachable([this](ReachabilityMonitor&) {
            allOnMain = allOnMain && MainQueue::isMainThread();
            calls.push_back("unreachable");
        });
    }
};
} // namespace

TEST(ReachabilityMonitor, SettableMonitorReportsStartAndEveryChangeOnTheMainQueue) {
    auto monitor = SettableReachabilityMonitor::create(Connection::wifi);
    Recorder recorder;
    recorder.attach(*monitor);

    monitor->setConnection(Connection::unavailable);  // not notifying yet: no callback
    monitor->setConnection(Connection::wifi);
    ASSERT_TRUE(monitor->startNotifier());
    EXPECT_TRUE(recorder.calls.empty()) << "callbacks are queued, never called in place";
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"reachable:wifi"});

    monitor->setConnection(Connection::wifi);  // no change
    monitor->setConnection(Connection::unavailable);
    // Both changes are made before the queue runs, yet each is reported: the callbacks are not
    // merged into one for the last state.
    monitor->setConnection(Connection::cellular);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"reachable:wifi", "unreachable", "reachable:cellular"}));
    EXPECT_TRUE(recorder.allOnMain);

    monitor->stopNotifier();
    monitor->setConnection(Connection::unavailable);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(recorder.calls.size(), 3u);
    EXPECT_FALSE(monitor->isReachable());
}

TEST(ReachabilityMonitor, QueuedCallbacksAreDroppedWithTheMonitorOrAfterStop) {
    Recorder recorder;
    {
        auto monitor = SettableReachabilityMonitor::create(Connection::unavailable);
        recorder.attach(*monitor);
        // Queues a callback for the start state; the monitor then goes out of scope before the
        // main queue has had a chance to run it.
        monitor->startNotifier();
    }
    auto stopped = SettableReachabilityMonitor::create(Connection::wifi);
    recorder.attach(*stopped);
    stopped->startNotifier();
    stopped->stopNotifier();
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(ReachabilityMonitor, AMonitorThatCannotStartStillAnswers) {
    auto monitor = SettableReachabilityMonitor::create(Connection::cellular);
    Recorder recorder;
    recorder.attach(*monitor);
    monitor->setStartFails(true);
    EXPECT_FALSE(monitor->startNotifier());
    EXPECT_FALSE(monitor->isNotifying());
    monitor->setConnection(Connection::unavailable);
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(monitor->connection(), Connection::unavailable);
}

TEST(ReachabilityMonitor, TheFactoryDecidesWhatTheZeroAddressMonitorIs) {
    // The test environment installs settable monitors that start reachable over wifi.
    auto first = ReachabilityMonitor::forZeroAddress();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, SettableReachabilityMonitor::latest());
    EXPECT_EQ(first->connection(), Connection::wifi);

    // Installing again changes what the next call returns, here a monitor that starts unavailable.
    SettableReachabilityMonitor::installAsFactory(Connection::unavailable);
    auto second = ReachabilityMonitor::forZeroAddress();
    EXPECT_EQ(second->connection(), Connection::unavailable);
    EXPECT_EQ(SettableReachabilityMonitor::latest(), second);

    ReachabilityMonitor::setFactory([] { return std::shared_ptr<ReachabilityMonitor>(); });
    EXPECT_EQ(ReachabilityMonitor::forZeroAddress(), nullptr);

    // A null factory brings back the built-in choice, unlike the factory above, which exists but
    // returns a null monitor and so yields none.
    ReachabilityMonitor::setFactory(nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<LinuxReachabilityMonitor>(ReachabilityMonitor::forZeroAddress()), nullptr);
}

TEST(ReachabilityMonitor, LinuxMonitorReportsTheMachineStateAndPollsOnTheClock) {
    auto monitor = LinuxReachabilityMonitor::create(2.0);
    Connection now = monitor->connection();
    EXPECT_EQ(now, LinuxReachabilityMonitor::currentConnection());
    Recorder recorder;
    recorder.attach(*monitor);
    ASSERT_TRUE(monitor->startNotifier());
    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0],
              now == Connection::unavailable ? std::string("unreachable") : std::string("reachable:") + rawValue(now));

    // Polls run on a background queue as the clock passes; an unchanged state stays quiet.
    MainQueue::shared().advance(10);
    // The machine's network may really change during the test, so quiet is demanded only while the
    // state is the same as at the start.
    if (monitor->connection() == now) {
        EXPECT_EQ(recorder.calls.size(), 1u);
    }
    EXPECT_TRUE(recorder.allOnMain);
    monitor->stopNotifier();
}
