#pragma once
// Set-up of the slide-page tests: a started library with an open session against a local
// HTTPS backend (which also plays the statistics host), empty caches, shared assets complete,
// a recording reader, and stories whose layout document is cached as an earlier run would have
// left it. Pages are driven through their operations and accessors; their web view through the
// web-view driver.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "testing/LocalBackend.h"
#include "testing/slide/RecordingStoryReader.h"

namespace kestrevane::testing {

/// The posts of some notifications, with their user info.
class SlidePostRecorder {
public:
    explicit SlidePostRecorder(std::vector<std::string> names);
    ~SlidePostRecorder();
    std::vector<platform::Notification> posts(const std::string& name) const;

private:
    std::vector<platform::Notification> posts_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

class SlidePageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library for "user-1" (anonymous when asked) and opens a session that allows
    /// every statistic.
    void startSession(bool anonymous = false);

    /// A story: id, `slides` slides (HTML "<p>slide i</p>"), updated at 7, with the flags
    /// given as JSON keys (e.g. {"like_functional": true}).
    static nlohmann::json storyJSON(const std::string& id, int slides, const nlohmann::json& flags = {});
    /// The story decoded; its layout document is cached unless `cacheLayout` is false.
    static std::shared_ptr<Story> makeStory(const nlohmann::json& json, bool cacheLayout = true);
    /// Writes the story's layout document into the file cache, as the pre-cacher would.
    static void cacheLayout(const Story& story);
    /// A page for `story`, with the recording reader as its reader, a feed of id 42, whence
    /// "list"; in a window unless `inWindow` is false; asked for its web view, as the reader
    /// asks its current page and those beside it.
    std::shared_ptr<CurrentStoryView> makePage(const std::shared_ptr<Story>& story,
                                               std::optional<PanelSettings> panel = std::nullopt,
                                               bool inWindow = true);
    /// The layout document reports itself ready and its first slide is pushed as the bridge
    /// does; then the slide reports itself loaded.
    static void finishLayout(CurrentStoryView& page);
    static void slideLoadedAnswer(CurrentStoryView& page);

    /// Every script the page's web view evaluated (none without a web view).
    static std::vector<std::string> scripts(const CurrentStoryView& page);
    /// The scripts evaluated since the last call (per page).
    std::vector<std::string> newScripts(const CurrentStoryView& page);

    /// The statistics events that reached the backend, in order, described as
    /// "<name> i=… w=… si=… d=… c=… st=… m=… f=…" (only the keys present). Waits until `count`
    /// arrived (real time, pumping).
    std::vector<std::string> statEvents(std::size_t count);
    /// Events that arrived so far, without waiting beyond a short settle.
    std::vector<std::string> statEventsNow();
    /// Reading rows recorded so far: those sent with the session requests, then the pending ones.
    std::vector<StatisticService::Row> readingRows() const;

    /// Runs `body` for an anonymous user, then for a user whose statistics are off (each
    /// traced), restoring the entry object after each.
    void forEachUserWithoutStatistics(const std::function<void()>& body);

    static void pump();
    static void advance(double seconds);
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);

    Kestrevane& entry() { return Kestrevane::shared(); }

    LocalBackend api;
    std::shared_ptr<RecordingStoryReader> reader;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<FeedStories> feed;

private:
    std::map<const CurrentStoryView*, std::size_t> seenScripts_;
};

} // namespace kestrevane::testing
