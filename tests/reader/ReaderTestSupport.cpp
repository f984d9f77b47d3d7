/*
 * Brings the library up for a reader test, builds stories and readers for it, and drives them by
 * hand. SetUp opens a session against the local backend and then hooks the owner, the close
 * notification and the story events to one shared log, so their relative order can be compared.
 * makeReader builds on makeStory, and present and loadPage then take the reader to a playing
 * slide. Transitions end when advance moves the virtual clock, while answers of the backend need
 * waitFor, which waits in real time. statEvents and readingRows read back what the reader
 * reported.
 */
#include "tests/reader/ReaderTestSupport.h"

#include <fstream>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/ui/UITestSupport.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PageTestHost.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

void ReaderTest::SetUp() {
    platform::resetUIForTesting();
    resetLibraryForPages(api);
    // Answers story requests with an empty 404 until a test adds a route for the exact path, as
    // serveStory does.
    api.route("GET", RouteMatch::prefix("/v2/story/"), BackendAnswer::empty(404));
    ASSERT_TRUE(openPageSession(api)) << "the session did not open";

    owner = std::make_shared<RecordingOwner>(log);
    window = platform::Window::create(platform::Screen::main().bounds());
    root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    feed = std::make_shared<FeedStories>();
    feed->id = 42;

    auto& center = platform::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver("CloseStory", [this](const platform::Notification& n) {
        closePosts.push_back(n);
        log.push_back("CloseStory(" + platform::userInfoValue<std::string>(n.userInfo, "action").value_or("?") + ")");
    }));
    entry().storiesEvent = [this](const KSVEvent::Story& event) {
        if (auto close = std::get_if<KSVEvent::Story::CloseStory>(&event.value)) {
            closeEvents.push_back(*close);
            log.push_back("event.closeStory(" + rawValue(close->action) + ")");
        }
    };
}

void ReaderTest::TearDown() {
    // The observers capture this test and go first, so a close post that the advance below sets
    // off is not recorded any more.
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    platform::MainQueue::shared().advance(5);
    // The cache index saves on a queue of its own: let it finish before the test's folders
    // and services go (and before the process ends after the last test).
    LRUCacheManager::shared().updatePlist();
    window = nullptr;
    root = nullptr;
    tearDownLibraryForPages(api);
    platform::resetUIForTesting();
}

std::shared_ptr<Story> ReaderTest::makeStory(const std::string& id, int slides, const nlohmann::json& flags) {
    auto decoded = Story::decode(pageStoryJSON(id, slides, flags));
    cachePageLayout(*decoded);
    return decoded;
}

std::shared_ptr<LoggedReader> ReaderTest::makeReader(int count, StorySource source) {
    auto reader = std::make_shared<LoggedReader>();
    reader->log = &log;
    std::vector<std::shared_ptr<Story>> list;
    for (int i = 0; i < count; ++i) list.push_back(makeStory(std::to_string(101 + i)));
    reader->stories = list;
    reader->setDelegate(owner);
    reader->setFeed("feed-a");
    reader->feedStories = feed;
    reader->source = source;
    return reader;
}

void ReaderTest::present(const std::shared_ptr<Reader>& reader, int index) {
    const auto source = reader->source.value_or(StorySource::list);
    // index must lie within stories and stories must be set: neither is checked.
    reader->show(root, (*reader->stories)[std::size_t(index)]->serverID(), source, std::nullopt);
    // Each step goes 0.05 s past its animation, so a transition of 0.3 s gets 0.35 s and its
    // completion has run before the scroll gets its time.
    advance(platform::ViewController::defaultTransitionDuration + 0.05);
    advance(platform::ScrollView::scrollAnimationDuration + 0.05);
}

void ReaderTest::loadPage(CurrentStoryView& page) {
    // The calls follow the order in which a page loads: the document, its layout, then the slide.
    // A page without a web view skips the first.
    if (page.webView()) platform::WebViewDriver::finishNavigation(*page.webView());
    page.layoutRenderReady();
    page.slideDidLoad();
}

std::vector<std::string> ReaderTest::scripts(const CurrentStoryView& page) {
    if (!page.webView()) return {};
    return platform::WebViewDriver::javaScriptLog(*page.webView());
}

std::vector<std::string> ReaderTest::statEvents(std::size_t count) {
    pump();
    // The result is not looked at: after 10 s the events that did arrive are returned, and the
    // caller's comparison shows what is missing.
    waitFor([&] { return api.requests("GET", RouteMatch::prefix("/stat/")).size() >= count; }, 10);
    return statEventsNow();
}

std::vector<std::string> ReaderTest::statEventsNow() const {
    std::vector<std::string> described;
    for (const auto& request : api.requests("GET", RouteMatch::prefix("/stat/"))) {
        std::string text = request.path.substr(std::string("/stat/").size());
        // The order of this array fixes the text whatever the order of the query, and an absent
        // key leaves nothing: i=3 and f=a add " i=3 f=a" to the name.
        for (const char* key : {"i", "c", "si", "st", "f"})
            if (auto value = request.queryValue(key)) text += std::string(" ") + key + "=" + *value;
        described.push_back(text);
    }
    return described;
}

std::vector<StatisticService::Row> ReaderTest::readingRows() const {
    std::vector<StatisticService::Row> rows;
    for (const auto& request : api.requests("POST", RouteMatch::prefix("/v2/session/"))) {
        auto body = kestrevane::platform::JSONReader::parse(request.body);
        // Bodies that are not objects or have no "data" carry no rows and are passed over.
        if (!body.is_object() || !body.contains("data")) continue;
        for (const auto& row : body["data"]) rows.push_back(row.get<StatisticService::Row>());
    }
    // Pending rows come after the sent ones, so later rows stay later. A row on its way to the
    // backend may be in neither list, so callers poll.
    for (auto& row : StatisticService::shared().data()) rows.push_back(row);
    // Reading rows only (impression rows are the page's own).
    std::erase_if(rows, [](const StatisticService::Row& row) { return row.size() != 5; });
    return rows;
}

void ReaderTest::pump() { platform::MainQueue::shared().runUntilIdle(); }
void ReaderTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }
bool ReaderTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

} // namespace kestrevane::testing
