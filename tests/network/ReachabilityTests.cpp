// Reachability monitoring and its notifications.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using Connection = platform::ReachabilityMonitor::Connection;

// Drives the service through a monitor whose connection the tests set by hand, and checks what
// comes out: the online state, the posted notifications and the log. Posts and log lines are
// compared only after the main queue has been run until idle, so each change is drained before the
// next one is made.
class ReachabilityTest : public NetworkTest {
protected:
    // Flattens the log, in order, to one string per record. The prefix shows which field was
    // filled, so an error cannot pass for a message with the same text.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& record : logger->records()) {
            out.push_back(record.message ? "message:" + *record.message : "error:" + record.error.value_or(""));
        }
        return out;
    }
};

TEST_F(ReachabilityTest, TransitionsPostAndLog) {
    auto& service = ReachabilityService::shared();
    EXPECT_FALSE(service.isOnline());

    NotificationLog log({"Reachable", "Not Reachable"}, &events);
    service.startMonitoring();
    // Read after the start, since starting is what creates the monitor.
    auto monitor = platform::SettableReachabilityMonitor::latest();
    ASSERT_TRUE(monitor);
    // The state is already right before the main queue has run; only the posts need the drain.
    EXPECT_TRUE(service.isOnline());
    platform::MainQueue::shared().runUntilIdle();

    monitor->setConnection(Connection::unavailable);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(service.isOnline());
    monitor->setConnection(Connection::cellular);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(service.isOnline());

    // Three posts for two changes, because the start itself reports the initial WiFi connection.
    EXPECT_EQ(events.entries(), (std::vector<std::string>{"post:Reachable", "post:Not Reachable", "post:Reachable"}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"message:Reachable via WiFi", "message:Not reachable",
                                                    "message:Reachable via Cellular"}));
    for (const auto& post : log.posts("Not Reachable")) EXPECT_EQ(post.object, monitor.get());
    for (const auto& record : logger->records()) {
        EXPECT_EQ(record.data.level, KSVLogLevel::network);
        // Later changes are logged under the function that started the monitoring, too.
        EXPECT_EQ(record.data.function, "startMonitoring()");
    }

    // A second start replaces the monitor; later notifications carry the new one.
    service.startMonitoring();
    auto second = platform::SettableReachabilityMonitor::latest();
    ASSERT_NE(second, monitor);
    platform::MainQueue::shared().runUntilIdle();
    second->setConnection(Connection::unavailable);
    platform::MainQueue::shared().runUntilIdle();
    auto lost = log.posts("Not Reachable");
    // One loss from each monitor; the last post must carry the second.
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost.back().object, second.get());
}

TEST_F(ReachabilityTest, SilentWithoutLoggingAndWhenTheNotifierFails) {
    entry().isLoggingEnabled = false;
    NotificationLog log({"Reachable", "Not Reachable"}, &events);
    ReachabilityService::shared().startMonitoring();
    platform::MainQueue::shared().runUntilIdle();
    // Switching logging off silences the log but not the notification.
    EXPECT_EQ(events.entries(), (std::vector<std::string>{"post:Reachable"}));
    EXPECT_TRUE(logger->records().empty());

    entry().isLoggingEnabled = true;
    events.clear();
    platform::ReachabilityMonitor::setFactory([] {
        auto monitor = platform::SettableReachabilityMonitor::create(Connection::wifi);
        // Set inside the factory, so the monitor already fails when the service first starts it.
        monitor->setStartFails(true);
        return monitor;
    });
    ReachabilityService::shared().startMonitoring();
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(events.entries().empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"error:Not reachable"}));
    // A failed start costs the post and logs an error, yet the state still reads online, as this
    // monitor was created with WiFi.
    EXPECT_TRUE(ReachabilityService::shared().isOnline());
    // The factory is static, so the failing one would otherwise serve later tests as well.
    platform::SettableReachabilityMonitor::installAsFactory(Connection::wifi);
}

} // namespace
} // namespace kestrevane::testing
