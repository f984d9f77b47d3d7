#include "tests/slide/SlidePageTestSupport.h"

#include <fstream>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PageTestHost.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

SlidePostRecorder::SlidePostRecorder(std::vector<std::string> names) {
    for (const auto& name : names) {
        tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this](const platform::Notification& notification) { posts_.push_back(notification); }));
    }
}

SlidePostRecorder::~SlidePostRecorder() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::vector<platform::Notification> SlidePostRecorder::posts(const std::string& name) const {
    std::vector<platform::Notification> found;
    for (const auto& post : posts_)
        if (post.name == name) found.push_back(post);
    return found;
}

void SlidePageTest::SetUp() {
    resetLibraryForPages(api);

    reader = std::make_shared<RecordingStoryReader>();
    window = platform::Window::create(platform::Rect{0, 0, 390, 844});
    feed = std::make_shared<FeedStories>();
    feed->id = 42;
}

void SlidePageTest::TearDown() {
    StatisticsTestAccess::reset();
    StatisticsTestAccess::setEventStatisticHosts(std::nullopt, std::nullopt);
    NetworkServiceTestAccess::setProfilingRoot(std::nullopt);
    CacheManagerTestAccess::reset(CacheManager::shared());
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    NetworkService::shared().setCABundlePath(std::nullopt);
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(StatisticManager::dataKey);
    defaults.removeObject(StatisticManager::tempDataKey);
    api.stop();
}

void SlidePageTest::startSession(bool anonymous) {
    Settings settings = anonymous ? Settings("ignored", std::nullopt, true, {}) : Settings("user-1", std::nullopt, false, {});
    entry().initWith(ServiceKeyMaker::make(api.host()), std::nullopt, settings);
    auto answer = nlohmann::json::parse(fixtureText("session.json", api.baseURL()));
    answer["session"]["id"] = "sess-1";
    answer["is_allow_statistic_v1"] = true;
    answer["is_allow_statistic_v2"] = true;
    answer["is_allow_profiling"] = true;
    api.route("POST", "/v2/session/open", BackendAnswer::json(answer));
    std::optional<bool> opened;
    SessionService::openSession([&opened](bool success, std::optional<std::string>) { opened = success; });
    ASSERT_TRUE(waitFor([&] { return opened.has_value(); })) << "the session did not open";
    ASSERT_TRUE(*opened);
    pump();
    // The session's answer may list shared assets; the pages here need them complete.
    StoryAssetsManager::shared().setAssets({});
    pump();
}

nlohmann::json SlidePageTest::storyJSON(const std::string& id, int slides, const nlohmann::json& flags) {
    nlohmann::json story = {{"id", std::stoll(id)},
                            {"stat_title", "Stat " + id},
                            {"title", "Story " + id},
                            {"updated_at", 7},
                            {"slides_count", slides},
                            {"layout", "<html></html>"},
                            {"tags", {"news"}},
                            {"slides", nlohmann::json::array()}};
    for (int i = 0; i < slides; ++i)
        story["slides"].push_back({{"index", i},
                                   {"html", "<p>slide " + std::to_string(i) + "</p>"},
                                   {"timeline", {{"foreground", "#ff0000ff"}, {"background", "#00ff0050"}}}});
    for (const auto& [key, value] : flags.items()) story[key] = value;
    return story;
}

void SlidePageTest::cacheLayout(const Story& story) {
    auto name = htmlFileKey(story.type(), story.serverID(), story.updatedAt());
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << "<html></html>";
    LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
}

std::shared_ptr<Story> SlidePageTest::makeStory(const nlohmann::json& json, bool layout) {
    auto story = Story::decode(json);
    if (layout) cacheLayout(*story);
    return story;
}

std::shared_ptr<CurrentStoryView> SlidePageTest::makePage(const std::shared_ptr<Story>& story,
                                                          std::optional<PanelSettings> panel, bool inWindow) {
    auto page = CurrentStoryView::create(story, "feed-a", panel, platform::Rect{0, 0, 390, 844});
    page->setDelegate(reader);
    page->setFeedStories(feed);
    page->setWhence("list");
    page->setReaderSource(StorySource::list);
    reader->addPage(page);
    if (inWindow) window->addSubview(page);
    // As the reader does for its current page and those beside it.
    page->prepareForDisplay();
    return page;
}

void SlidePageTest::finishLayout(CurrentStoryView& page) {
    if (page.webView()) platform::WebViewDriver::finishNavigation(*page.webView());
    page.layoutRenderReady();
}

void SlidePageTest::slideLoadedAnswer(CurrentStoryView& page) { page.slideDidLoad(); }

std::vector<std::string> SlidePageTest::scripts(const CurrentStoryView& page) {
    if (!page.webView()) return {};
    return platform::WebViewDriver::javaScriptLog(*page.webView());
}

std::vector<std::string> SlidePageTest::newScripts(const CurrentStoryView& page) {
    auto all = scripts(page);
    auto& seen = seenScripts_[&page];
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
}

namespace {

std::string describeStatRequest(const RecordedRequest& request) {
    std::string text = request.path.substr(std::string("/stat/").size());
    for (const char* key : {"i", "w", "c", "si", "st", "d", "m", "f"}) {
        if (auto value = request.queryValue(key)) text += std::string(" ") + key + "=" + *value;
    }
    return text;
}

} // namespace

std::vector<std::string> SlidePageTest::statEvents(std::size_t count) {
    pump();
    waitFor([&] { return api.requests("GET", RouteMatch::prefix("/stat/")).size() >= count; }, 10);
    return statEventsNow();
}

std::vector<std::string> SlidePageTest::statEventsNow() {
    pump();
    std::vector<std::string> described;
    for (const auto& request : api.requests("GET", RouteMatch::prefix("/stat/")))
        described.push_back(describeStatRequest(request));
    return described;
}

std::vector<StatisticService::Row> SlidePageTest::readingRows() const {
    std::vector<StatisticService::Row> rows;
    for (const auto& request : api.requests("POST", RouteMatch::prefix("/v2/session/"))) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("data")) continue;
        for (const auto& row : body["data"]) rows.push_back(row.get<StatisticService::Row>());
    }
    for (auto& row : StatisticService::shared().data()) rows.push_back(row);
    return rows;
}

void SlidePageTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void SlidePageTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

bool SlidePageTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

} // namespace kestrevane::testing
