#pragma once
// Shared set-up of the game tests that talk to the local HTTPS backend: a fresh entry object
// and network client trusting the backend (addressed through the service key), reachability
// monitoring on a settable monitor (online over wifi), an open session on demand, and a clean
// "GameLog" record and games folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

class GameNetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library with the backend's service key and a user.
    void start();
    /// Starts the library and opens a session.
    void startWithSession();
    /// Online (wifi) or offline; going online posts "Reachable".
    static void setConnection(platform::ReachabilityMonitor::Connection connection);

    /// Pumps the main queue until `predicate` holds (real time, at most `seconds`).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    static void pump();
    static void advance(double seconds);

    /// Requests the backend recorded for paths starting with `prefix`, in order.
    std::vector<RecordedRequest> requestsTo(const std::string& prefix) const;

    LocalBackend backend;
};

} // namespace kestrevane::testing
