/*
 * Records log output and SDK events while slide pages are driven by posted script messages. SetUp
 * installs a new recorder and closures that append events to the fixture's vectors. readyPage
 * takes a page through navigation, render-ready and loaded messages, then drops the scripts, story
 * events and log records so far, so a test starts from a quiet page. Posting pumps the queue
 * before returning, which lets a test check results straight after.
 */
#include "tests/slide/BridgeTestSupport.h"

#include <mutex>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::testing {

void BridgeLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

std::vector<KSVLogObject> BridgeLogRecorder::records(KSVLogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<KSVLogObject> found;
    for (const auto& record : records_)
        if (record.data.level == level) found.push_back(record);
    return found;
}

std::vector<std::string> BridgeLogRecorder::scriptWarnings() const {
    std::vector<std::string> texts;
    // Takes no lock itself: records() locks mutex_ and returns a copy, and std::mutex is not
    // recursive, so holding it here would deadlock.
    for (const auto& record : records(KSVLogLevel::js))
        if (record.warning) texts.push_back(*record.warning);
    return texts;
}

void BridgeLogRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void SlideBridgeTest::SetUp() {
    SlidePageTest::SetUp();
    logger = std::make_shared<BridgeLogRecorder>();
    entry().setLogger(logger);
    entry().isLoggingEnabled = true;
    entry().storiesEvent = [this](const KSVEvent::Story& event) { storyEvents.push_back(event); };
    entry().gameEvent = [this](const KSVEvent::Game& event) { gameEvents.push_back(event); };
}

void SlideBridgeTest::TearDown() {
    entry().isLoggingEnabled = false;
    SlidePageTest::TearDown();
}

std::shared_ptr<CurrentStoryView> SlideBridgeTest::readyPage(const std::shared_ptr<Story>& story) {
    auto page = makePage(story);
    EXPECT_NE(page->webView(), nullptr);
    // EXPECT_NE does not stop the function, so this return keeps the dereference below from a null
    // web view.
    if (!page->webView()) return page;
    platform::WebViewDriver::finishNavigation(*page->webView());
    post(*page, "storyRenderReady", nullptr);
    page->setIsVisible(true);
    post(*page, "storyLoaded", nullptr);
    // gameEvents is not emptied here.
    newScripts(*page);
    storyEvents.clear();
    logger->clear();
    return page;
}

void SlideBridgeTest::post(CurrentStoryView& page, const std::string& name, nlohmann::json body, bool mainFrame) {
    platform::WebViewDriver::postScriptMessage(*page.webView(), name, std::move(body), mainFrame);
    pump();
}

void SlideBridgeTest::postJSON(CurrentStoryView& page, const std::string& name, const nlohmann::json& body,
                               bool mainFrame) {
    // dump() yields a string, so the page posts one JSON string value, not an object.
    post(page, name, body.dump(), mainFrame);
}

} // namespace kestrevane::testing
