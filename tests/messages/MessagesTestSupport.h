#pragma once
// Set-up of the in-app message tests: the library started for "user-1" against a local HTTPS
// backend (one per suite, routes and requests cleared per test) with an open session, empty
// library folders and cache registry, a fresh entry object, network client and preloader, and
// a journal of what the host and the caller see, in the order it happened: failure events
// ("event:<kind>:<text>"), notifications ("post:<name>:<message>"), the host's in-app message
// events ("iam:<case>:<ids>") and what a test records itself ("done:…").
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"

namespace kestrevane::testing {

/// Entries in the order they happened (any thread).
class MessageJournal {
public:
    void add(const std::string& what);
    std::vector<std::string> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class MessagesTest : public ::testing::Test {
public:
    /// A message decoded from `json`.
    static std::shared_ptr<IAMessage> message(const nlohmann::json& json);
    /// The fixture list with the backend's address filled in.
    nlohmann::json fixtureMessages() const;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    LocalBackend& backend() { return *backend_; }

    /// Starts the library for "user-1" (with `imagePlaceholders`) and opens a session.
    void start(std::map<std::string, std::string> imagePlaceholders = {});
    /// Switches the reachability monitor's connection off.
    void goOffline();
    /// Routes the fixture list, its media and the placeholder image.
    void routeFixture();
    /// Pumps the main queue until `predicate` holds (at most 10 s of real time).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Requests the backend received for `path`.
    std::size_t hits(const std::string& path) const;
    /// Writes a page into the cache folder and records it, as an earlier run would have.
    static void cachePage(const std::string& fileName, const std::string& html = "<html></html>");
    /// Writes a resource's file and records it under its cache key, as a download would have.
    static void cacheResource(const Resource& resource, const std::string& bytes = "bytes");
    /// Whether the cache folder holds `fileName`.
    static bool inCacheFolder(const std::string& fileName);

    MessageJournal journal;

private:
    static std::unique_ptr<LocalBackend> backend_;
    ScopedService<Profiling> noTimings_{std::make_shared<ProfilingStub>()};
};

} // namespace kestrevane::testing
