/*
 * Puts the shared library into a known state with an open session before each content view test,
 * and turns what a view does into plain strings that a test can compare. Clicks, widget events and
 * actions arrive through hooks on the library object and land in hostEvents, while calls to the
 * view's delegate land in the recorder behind reader. A test makes a message, whose page file and
 * cache entry are written here, builds a view on it and plays the page by posting script messages.
 * Each post drains the main queue, so its effects can be checked right after it.
 */
#include "tests/messages/MessageViewTestSupport.h"

#include <fstream>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PageTestHost.h"

namespace kestrevane::testing {


// Shares its mutex with the readers below, which copy what they need while holding it, so a record
// logged from another thread cannot disturb their loops.
void MessageLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

// Filters when read, so records of other levels stay stored. A js record without a warning text is
// skipped, not returned as an empty string.
std::vector<std::string> MessageLogRecorder::scriptWarnings() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_)
        if (record.data.level == KSVLogLevel::js && record.warning) result.push_back(*record.warning);
    return result;
}

std::vector<std::string> MessageLogRecorder::messageLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_)
        if (record.data.level == KSVLogLevel::iam && record.message) result.push_back(*record.message);
    return result;
}

void MessageLogRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void RecordingMessageReader::showStory(std::int64_t id, std::int64_t slideIndex) {
    calls.push_back("story:" + std::to_string(id) + ":" + std::to_string(slideIndex));
}
void RecordingMessageReader::openGame(const Game& game) { calls.push_back("game:" + game.id); }
void RecordingMessageReader::closeMessage() { calls.push_back("close"); }
void RecordingMessageReader::retryContent() { calls.push_back("retry"); }

// Stored statistics and message data of user-1 are removed and the message routes registered
// before the session opens, so the start already finds clean storage and answering routes.
void MessageViewTest::SetUp() {
    resetLibraryForPages(backend());
    auto& defaults = platform::UserDefaults::standard();
    defaults.removeObject(IAMStatisticManager::dataKey);
    defaults.removeObject(IAMStatisticManager::tempDataKey);
    defaults.removeObject(std::string(LocalDataManager::keyPrefix) + "IAM_user-1");
    backend().route("POST", RouteMatch::prefix("/v2/inappmessaging/message/"), BackendAnswer::empty(200));
    backend().route("PUT", RouteMatch::prefix("/v2/inappmessaging/message/"), BackendAnswer::empty(200));
    backend().route("GET", RouteMatch::prefix("/v2/inappmessaging/message/"), BackendAnswer::empty(200));
    // A failure here leaves SetUp at once, with logger still null and none of the hooks below
    // installed.
    ASSERT_TRUE(openPageSession(backend()));
    logger = std::make_shared<MessageLogRecorder>();
    auto& entry = Kestrevane::shared();
    entry.isLoggingEnabled = true;
    entry.setLogger(logger);
    entry.inAppMessagesEvent = [this](const KSVEvent::IAMessage& event) {
        if (auto click = std::get_if<KSVEvent::IAMessage::ClickOnButton>(&event.value))
            hostEvents.push_back("click:" + click->iamData.id.value_or("?") + ":" + click->link);
        else if (auto widget = std::get_if<KSVEvent::IAMessage::WidgetEvent>(&event.value))
        {
            // Starting from an object makes a widget event without data print as {} instead of
            // null. The JSON object sorts its keys, so the recorded text does not depend on the
            // order of the map.
            nlohmann::json data = nlohmann::json::object();
            // The cast throws std::bad_any_cast if a value holds anything but nlohmann::json.
            for (const auto& [key, value] : widget->data.value_or(platform::UserInfo{}))
                data[key] = std::any_cast<nlohmann::json>(value);
            hostEvents.push_back("widget:" + widget->name + ":" + data.dump());
        }
        else
            hostEvents.push_back("other");
    };
    entry.onActionWith = [this](const std::string& link, ActionType type, std::optional<StoriesType>) {
        hostEvents.push_back(std::string("action:") + (type == ActionType::swipe ? "swipe:" : "button:") + link);
    };
    // Queued start work runs before the request list is emptied, so requests recorded up to here
    // do not count in a test.
    platform::MainQueue::shared().runUntilIdle();
    backend().clearRequests();
}

void MessageViewTest::TearDown() {
    tearDownLibraryForPages(backend());
    LRUCacheManager::shared().removeAllEntries();
}

// The merge replaces whole top-level keys: passing "slides" drops the default slide together with
// its image resource. The default null `fields` has no items and changes nothing. The merged JSON
// must still decode, because the result is used at once.
std::shared_ptr<IAMessage> MessageViewTest::makeMessage(const nlohmann::json& fields, bool imageCached) {
    nlohmann::json json = {
        {"id", 17},
        {"campaign_name", "spring"},
        {"updated_at", 3},
        {"layout", "<html></html>"},
        {"slides",
         {{{"index", 0},
           {"html", "<img src=\"{{img}}\">"},
           {"resources",
            {{{"slide_index", 0},
              {"type", "image"},
              {"key", "{{img}}"},
              {"url", backend().baseURL() + "/media/hero.png"},
              {"filename", "hero.png"}}}}}}},
    };
    for (const auto& [key, value] : fields.items()) json[key] = value;
    auto message = IAMessage::decode(json);
    // Derived from the decoded message, so an id or version changed through `fields` also changes
    // the name of the cached page. The same string serves as cache key and file name.
    const std::string page = htmlFileKey(StoryType::iam, message->serverID(), message->updatedAt());
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // cache entry is added.
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + page, std::ios::binary) << "<html></html>";
    LRUCacheManager::shared().add(CacheObject{page, page, page, 0, 0});
    if (imageCached) cacheImage(*message);
    return message;
}

// Does nothing for a message without slides or whose first slide has no resources, so makeMessage
// can call it whatever `fields` contained.
void MessageViewTest::cacheImage(const IAMessage& message) {
    if (message.slides().empty() || message.slides().front().resources.empty()) return;
    const auto& resource = *message.slides().front().resources.front();
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource.cacheFileName(), std::ios::binary) << "png";
    LRUCacheManager::shared().add(CacheObject{resource.cacheKey(), "0_17", resource.cacheFileName(), 123, 0});
}

std::shared_ptr<IAMContentView> MessageViewTest::makeView(const std::shared_ptr<IAMessage>& message) {
    auto view = IAMContentView::create(message, platform::Rect(0, 0, 375, 468.75));
    view->setDelegate(reader);
    return view;
}

// Plays the page's two reports in order, then empties the script, log and hostEvents records. What
// reader recorded and the requests at the backend are kept.
std::shared_ptr<IAMContentView> MessageViewTest::loadedView(const std::shared_ptr<IAMessage>& message) {
    auto view = makeView(message);
    post(*view, "storyRenderReady", nullptr);
    post(*view, "storyLoaded", nullptr);
    newScripts(*view);
    logger->clear();
    hostEvents.clear();
    return view;
}

void MessageViewTest::post(IAMContentView& view, const std::string& name, nlohmann::json body, bool mainFrame) {
    platform::WebViewDriver::postScriptMessage(*view.webView(), name, std::move(body), mainFrame);
    platform::MainQueue::shared().runUntilIdle();
}

// The page value is a JSON string, not an object: {"a":1} is posted as the text {"a":1}, which the
// receiver has to parse itself.
void MessageViewTest::postJSON(IAMContentView& view, const std::string& name, const nlohmann::json& body,
                               bool mainFrame) {
    post(view, name, body.dump(), mainFrame);
}

// Keeps one offset per view into its growing script log, starting at 0. With 3 scripts logged the
// first call returns all 3; if the log then reaches 5, the next call returns the last 2.
std::vector<std::string> MessageViewTest::newScripts(IAMContentView& view) {
    const auto& log = platform::WebViewDriver::javaScriptLog(*view.webView());
    auto& seen = scriptsSeen_[&view];
    std::vector<std::string> result(log.begin() + static_cast<std::ptrdiff_t>(seen), log.end());
    seen = log.size();
    return result;
}

std::vector<RecordedRequest> MessageViewTest::statisticRequests() {
    std::vector<RecordedRequest> result;
    for (const auto& request : backend().requests())
        if (request.path.find("/event/") != std::string::npos) result.push_back(request);
    return result;
}

// Counts again on each check while the main queue is pumped, for up to 10 seconds. More than
// `count` events also satisfy it, so an exact number needs its own check.
bool MessageViewTest::waitForStatistics(std::size_t count) {
    return platform::MainQueue::shared().waitPumping([&] { return statisticRequests().size() >= count; }, 10);
}

} // namespace kestrevane::testing
