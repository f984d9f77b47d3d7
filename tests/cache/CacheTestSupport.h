#pragma once
// Set-up of the content-cache tests: a started library against a local HTTPS backend with an
// open session, empty library folders, a fresh least-recently-used registry, media cache and
// pre-cacher, plenty of free disk space, and thread-safe recorders of the pre-cacher's events,
// the request log and the library's log records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/models/ContentProtocol.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/LocalBackend.h"
#include "testing/models/StubContent.h"

namespace kestrevane::testing {

/// A logger that keeps every record (records arrive on any thread).
class CacheLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    /// "<function>: <error>" of the records with an error text.
    std::vector<std::string> errors() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
};

/// The posts of some notifications, with their user info (any thread).
class PostRecorder {
public:
    explicit PostRecorder(std::vector<std::string> names);
    ~PostRecorder();
    std::vector<platform::Notification> posts() const;
    std::vector<platform::Notification> posts(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::Notification> posts_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};


/// A resource of a slide.
std::shared_ptr<Resource> makeResource(std::string type, std::string key, std::string url, std::int64_t slide = 0);
/// Slides 0 … count-1 whose HTML names the given resources, listed in their slides
/// (image placeholders apart).
std::vector<Slide> slidesWith(std::size_t count, const std::vector<std::shared_ptr<Resource>>& resources);
/// "<id>:<event>" as the tests compare events: content, start, full, card(i), resource(key),
/// failure.card(i), failure.story.
std::string describeCacheEvent(const std::string& id, const std::optional<CacheEvent::Complete>& complete,
                               const std::optional<CacheEvent::Failure>& failure);

class CacheBackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library for "user-1" with an open session.
    void start();
    /// Pumps the main queue until `predicate` holds (at most 10 s of real time).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Pumps the main queue for a short real while (lets late work show up).
    static void settle();
    /// The pre-cacher's events so far, described.
    std::vector<std::string> events() const;
    void clearEvents();
    /// The callback that records into `events()`.
    std::function<void(const std::string&, std::optional<CacheEvent::Complete>, std::optional<CacheEvent::Failure>)>
    recorder();
    /// Requests the backend received for `path`.
    std::size_t hits(const std::string& path) const;
    /// Writes a story's page and records it, as an earlier run would have.
    static void cachePage(const std::string& fileName, const std::string& html = "<html></html>");
    /// A story decoded from JSON.
    static std::shared_ptr<Story> story(const nlohmann::json& json);
    /// The content answer of a story.
    static nlohmann::json storyAnswer(const std::string& id, int slides);

    LocalBackend backend;
    std::shared_ptr<CacheLogRecorder> logger;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace kestrevane::testing
