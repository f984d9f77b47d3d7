/*
 * Starts the library against a local backend, builds stories and pages for the slide tests, and
 * reads back what the pages did. SetUp makes the reader, window and feed, which makePage then
 * attaches to each page; tests that need an open session call startSession before that. Results
 * come from the web view's script log, recorded notifications, the requests the backend received
 * and the rows still pending in the statistics service. The readers of statistics events pump the
 * main queue first, so that queued work is done before they look.
 */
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
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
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

// Posts of all names go into one list in the order they arrive. The observers hold this, so the
// recorder must stay where it was made until its destructor removes them.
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

void SlidePageTest::TearDown() { tearDownLibraryForPages(api); }

// The disabled flag is set to the opposite of anonymous, so each run has exactly one reason for
// the missing statistics. A failed ASSERT in body leaves only body, and the entry object is still
// restored.
void SlidePageTest::forEachUserWithoutStatistics(const std::function<void()>& body) {
    for (const bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "anonymous" : "statistics off");
        entry().isAnonymous = anonymous;
        entry().setIsStatisticDisabled(!anonymous);
        body();
        entry().isAnonymous = false;
        entry().setIsStatisticDisabled(false);
    }
}

void SlidePageTest::startSession(bool anonymous) {
    ASSERT_TRUE(openPageSession(api, anonymous)) << "the session did not open";
}

nlohmann::json SlidePageTest::storyJSON(const std::string& id, int slides, const nlohmann::json& flags) {
    return pageStoryJSON(id, slides, flags);
}

void SlidePageTest::cacheLayout(const Story& story) { cachePageLayout(story); }

// The parameter is called layout here because the header's name for it, cacheLayout, would hide
// the function called below.
std::shared_ptr<Story> SlidePageTest::makeStory(const nlohmann::json& json, bool layout) {
    auto story = Story::decode(json);
    if (layout) cacheLayout(*story);
    return story;
}

// Reader, feed and source are set before prepareForDisplay, so the page has them by the time it is
// asked for its web view.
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

// Keeps a count per page of the scripts already returned: with 3 seen and 5 in the log, the last 2
// come back. If the log is now shorter than the count, min starts at its end, so nothing is
// returned and the count drops to the new size.
std::vector<std::string> SlidePageTest::newScripts(const CurrentStoryView& page) {
    auto all = scripts(page);
    auto& seen = seenScripts_[&page];
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
}

namespace {

// Cuts off the /stat/ prefix, which the callers' filter guarantees, and adds the keys in this
// fixed order whatever their order in the request: /stat/w-quiz with f=42 gives "w-quiz f=42".
std::string describeStatRequest(const RecordedRequest& request) {
    std::string text = request.path.substr(std::string("/stat/").size());
    for (const char* key : {"i", "w", "c", "si", "st", "d", "m", "f"}) {
        if (auto value = request.queryValue(key)) text += std::string(" ") + key + "=" + *value;
    }
    return text;
}

} // namespace

// Running out of the 10 seconds is no failure here: the events that did arrive are returned, and
// the test's own comparison shows what is lacking.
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
        auto body = kestrevane::platform::JSONReader::parse(request.body);
        // Session requests without a data field hold no rows and are passed over.
        if (!body.is_object() || !body.contains("data")) continue;
        for (const auto& row : body["data"]) rows.push_back(row.get<StatisticService::Row>());
    }
    for (auto& row : StatisticService::shared().data()) rows.push_back(row);
    return rows;
}

void SlidePageTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void SlidePageTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

// Gives false when the time runs out, which tests also use with a short limit to show that nothing
// arrives.
bool SlidePageTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return platform::MainQueue::shared().waitPumping(predicate, seconds);
}

} // namespace kestrevane::testing
