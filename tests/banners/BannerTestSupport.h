#pragma once
// Set-up of the banner tests: the library started against a local HTTPS backend with an open
// session, empty library folders, fresh cache registries and banners manager, and a journal of
// what the host and callers see, in order: failure events ("event:<kind>:<message>"),
// notifications ("post:<name>:<message>"), banner events ("banner:<what>") and whatever a
// test adds itself ("done:…").
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// A thread-safe list of texts.
class BannerJournal {
public:
    void add(const std::string& entry);
    std::vector<std::string> entries() const;
    /// The entries that start with `prefix`.
    std::vector<std::string> entries(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

/// The posts of some notifications, with their user info (any thread).
class BannerPostRecorder {
public:
    explicit BannerPostRecorder(std::vector<std::string> names);
    ~BannerPostRecorder();
    std::vector<platform::Notification> posts(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> posts_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library for "user-1" with an open session and an empty journal.
    void start();
    /// The reachability monitor reports no connection.
    void goOffline();
    /// Pumps the main queue until `predicate` holds (at most 10 s of real time).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Pumps the main queue until every request, file task and queued item the library started
    /// has ended and the main queue is idle (late work shows up); the clock does not move.
    static void settle();
    /// Requests the backend received for `path`.
    std::size_t hits(const std::string& path) const;
    /// The address of `/media/<name>` on the backend, served as stand-in bytes.
    std::string media(const std::string& name) const;

    /// A banner decoded from JSON.
    static std::shared_ptr<KSVBanner> banner(const nlohmann::json& json);
    /// A banner with a page layout and `slides` slides (slide 0 naming `resources`).
    static nlohmann::json bannerJSON(const std::string& id, const nlohmann::json& resources = nlohmann::json::array(),
                                     int slides = 1);
    /// A resource record of slide `slide`.
    static nlohmann::json resourceJSON(const std::string& key, const std::string& url, std::int64_t slide = 0,
                                       const std::string& type = "image");
    /// Writes a page into the cache and records it, as an earlier run would have.
    static void cachePage(const std::string& fileName, const std::string& html = "<html></html>");
    /// Writes a resource file into the cache and records it under its cache key.
    static void cacheResource(const Resource& resource, const std::string& bytes = "cached");

    /// "<id>:<event>": content, full, card(i), resource(key), failure.card(i), failure.banner.
    static std::string describe(const std::string& id, const std::optional<CacheEvent::Complete>& complete,
                                const std::optional<CacheEvent::Failure>& failure);
    /// A cache callback writing `describe(…)` into the journal as "cache:<description>".
    std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
    cacheRecorder();

    LocalBackend backend;
    BannerJournal journal;

private:
    std::vector<platform::NotificationCenter::Token> observers_;
};

} // namespace kestrevane::testing
