#pragma once
// Shared set-up of the user-content tests: a fresh entry object and network client trusting
// the local HTTPS backend (addressed through the service key), reachability on a settable
// monitor (online over wifi), an open session on demand, and empty library folders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// A file's bytes (empty when it cannot be read); writes one, replacing it.
std::string fileText(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

class UGCTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library with the backend's service key and a user, and opens a session.
    void startWithSession();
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
