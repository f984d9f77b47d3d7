#pragma once
// Set-up of the reader tests: a started library with an open session against a local HTTPS
// backend (which also plays the statistics host), stories whose layout document is cached, a
// host window with a root controller, a recording owner, and recorders for the close
// notification and the host's story events. Readers are presented, dragged and panned through
// the platform's drivers on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// The reader's owner: records, in order, what the reader asks of it into a shared log.
class RecordingOwner : public ReaderDeleagate {
public:
    explicit RecordingOwner(std::vector<std::string>& log) : log_(log) {}
    void readerOpenLink(const std::shared_ptr<ReaderProtocol>&, ActionType, const std::string& link) override {
        log_.push_back("owner.openLink(" + link + ")");
    }
    void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>&, const std::shared_ptr<GoodsObjectProtocol>&) override {
        log_.push_back("owner.goodItemSelected");
    }
    void readerWillShow(const std::shared_ptr<ReaderProtocol>&) override { log_.push_back("owner.willShow"); }
    void readerDidClose(const std::shared_ptr<ReaderProtocol>&) override {
        log_.push_back("owner.didClose");
        if (onDidClose) onDidClose();
    }
    std::function<void()> onDidClose;
    void readerGetGoodsObject(const std::vector<std::string>&, GoodsCompletion complete) override {
        complete(Result<GoodsObjects, GoodsFailure>::failure(GoodsFailure::close));
    }
    void readerShowStory(const std::shared_ptr<ReaderProtocol>&, long storyID, int slideIndex,
                         std::optional<PanelSettings>) override {
        log_.push_back("owner.showStory(" + std::to_string(storyID) + ", " + std::to_string(slideIndex) + ")");
    }

private:
    std::vector<std::string>& log_;
};

/// A reader that logs its appearance callbacks into the shared log.
class LoggedReader : public Reader {
public:
    std::vector<std::string>* log = nullptr;
    void viewDidDisappear(bool animated) override {
        if (log) log->push_back("reader.viewDidDisappear");
        Reader::viewDidDisappear(animated);
    }
};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A story: id, `slides` slides, with the flags given as JSON keys; its layout is cached.
    static std::shared_ptr<Story> makeStory(const std::string& id, int slides = 3, const nlohmann::json& flags = {});
    /// A reader over stories "101", "102", … (`count` of them, 3 slides each) with the
    /// recording owner, feed "feed-a" and the feed object of id 42.
    std::shared_ptr<LoggedReader> makeReader(int count, StorySource source = StorySource::list);
    /// Presents `reader` over the root controller at story `index` (through `show`) and lets the
    /// transition and the start scroll end.
    void present(const std::shared_ptr<Reader>& reader, int index = 0);
    /// The current page's layout reports ready and its slide loaded, so it plays.
    static void loadPage(CurrentStoryView& page);

    /// Every script the page's web view evaluated (none without a web view).
    static std::vector<std::string> scripts(const CurrentStoryView& page);
    /// Statistics events that reached the backend, described "<name> i=… c=… si=… f=…"; waits
    /// until `count` arrived (real time, pumping).
    std::vector<std::string> statEvents(std::size_t count);
    /// Those that arrived so far, without pumping.
    std::vector<std::string> statEventsNow() const;
    /// Reading rows (not impressions) recorded so far (sent, then pending).
    std::vector<StatisticService::Row> readingRows() const;

    static void pump();
    static void advance(double seconds);
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);

    Kestrevane& entry() { return Kestrevane::shared(); }

    LocalBackend api;
    std::vector<std::string> log;
    std::shared_ptr<RecordingOwner> owner;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<FeedStories> feed;
    /// "CloseStory" posts, with their user info.
    std::vector<platform::Notification> closePosts;
    /// The host's closeStory events.
    std::vector<KSVEvent::Story::CloseStory> closeEvents;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

} // namespace kestrevane::testing
