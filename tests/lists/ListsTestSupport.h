#pragma once
// Set-up of the story list tests: one local HTTPS backend for the suite (routes cleared per
// test), a fresh entry object and network client per test, the library started for a user
// of the test's own with a session so that requests go out at once, and the notifications
// the host would see recorded.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"

namespace kestrevane::testing {

class ListsBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    LocalBackend& backend() { return *backend_; }
    Kestrevane& entry() { return Kestrevane::shared(); }

    /// Pumps the main queue until `done` holds (at most 10 s of real time).
    bool waitFor(const std::function<bool()>& done);
    /// A feed answer of stories with these ids (one slide each) and the JSON of `extra`
    /// merged into every story.
    static std::string feedJSON(const std::vector<std::string>& ids, const std::string& storyExtra = "",
                                const std::string& feedExtra = "");

    /// Names of the notifications posted so far that the test asked to record.
    std::vector<platform::Notification> posts;
    void recordPosts(const std::vector<std::string>& names);

    /// From here on the test's statistics are kept: reading rows, and events sent to the
    /// backend for the test's user and session (the backend answers them, and session updates).
    void recordStatistics();
    /// The events the backend received, "<name> <key>=<value> …" for the keys i, t, w, f.
    std::vector<std::string> eventStatistics();
    /// Reading rows (not impressions) recorded so far: those sent with a session update, then
    /// those still pending.
    std::vector<std::vector<std::int64_t>> readingRows();

private:
    static std::unique_ptr<LocalBackend> backend_;
    std::string user_;
    bool statisticsRecorded_ = false;
    ScopedService<Profiling> noTimings_{std::make_shared<ProfilingStub>()};
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane::testing
