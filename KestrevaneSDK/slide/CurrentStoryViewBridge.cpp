// The page's side of the slide script bridge: the timeline's error report, the text input's
// results, the end of a game opened from the slide, the answers of API requests and the
// console messages. The messages themselves are dispatched by SlideScriptBridge.
#include <algorithm>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/slide/StoryInput.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

constexpr const char* kPageBridgeFunction = "userContentController(_:didReceive:)";

std::string inputResultScript(const std::string& id, const std::string& value) {
    return "story_send_text_input_result('" + javaScriptString(id) + "','" + javaScriptString(value) + "');";
}

} // namespace

void CurrentStoryView::userContentController(platform::UserContentController&, const platform::ScriptMessage& message) {
    SlideScriptBridge::table().dispatch(*this, message);
}

void CurrentStoryView::timelineErrorReport(bool showError) {
    if (showError) {
        if (refreshPlaceholder_->isShowing()) return;
        if (timelineManager_) timelineManager_->setTimeline(loadingForeground, loadingBackground);
        auto weak = weakSelf();
        refreshPlaceholder_->showView(refreshButtonView_, false, [weak] {
            if (auto page = weak.lock()) page->clearFailedSlide();
        });
        return;
    }
    if (!placeholder_->isShowing()) return;
    if (timelineManager_) {
        if (const Slide* slide = slideAt(cardIndex_))
            timelineManager_->setTimeline(slide->timeline.foreground, slide->timeline.background);
    }
    dismissLoadingPlaceholder(false, kPageBridgeFunction);
}

platform::UserInfo CurrentStoryView::gameContext() const {
    auto context = slideContext(false);
    context.erase("payload");
    context.erase("ugcPayload");
    return context;
}

void CurrentStoryView::consoleMessage(const platform::ScriptMessage& message, const std::string& type) {
    auto context = slideContext(false);
    context.erase("source");
    context.erase("ugcPayload");
    platform::UserInfo result{{"type", type},
                              {"source", std::string(storyType_ == StoryType::story ? "story" : "UGCStory")},
                              {"message", message.body}};
    context["result"] = result;
    std::string text = message.body.is_string() ? message.body.get<std::string>() : std::string();
    const char* notification = NotificationNames::JSConsoleLog;
    if (type == "info") notification = NotificationNames::JSConsoleInfo;
    else if (type == "debug") notification = NotificationNames::JSConsoleDebug;
    else if (type == "warning") notification = NotificationNames::JSConsoleWarning;
    else if (type == "error") notification = NotificationNames::JSConsoleError;
    platform::NotificationCenter::defaultCenter().post(notification, context);
    if (type == "warning") {
        logWarning(KSVLogLevel::js, text, kPageBridgeFunction, __LINE__);
    } else if (type == "error") {
        logError(KSVLogLevel::js, text, kPageBridgeFunction, __LINE__);
    } else {
        std::string lead = type == "log" ? "Log - " : type == "info" ? "Info - " : "Debug - ";
        logMessage(KSVLogLevel::js, lead + text, kPageBridgeFunction, __LINE__);
    }
}

// ---- text input ------------------------------------------------------------------------------------

void CurrentStoryView::inputShowing(bool showing) {
    auto reader = delegate_.lock();
    if (!reader) return;
    // Inputs can stack: one that goes leaves paging off while another still shows.
    const auto& children = subviews();
    const bool anyShowing = showing || std::any_of(children.begin(), children.end(), [](const auto& child) {
                                return std::dynamic_pointer_cast<StoryInput>(child) != nullptr;
                            });
    if (auto scroll = reader->readerScrollView()) scroll->setScrollEnabled(!anyShowing);
    if (auto pan = reader->readerPanGesture()) pan->setEnabled(!anyShowing);
}

void CurrentStoryView::sendInputResult(const std::string& value, const std::string& id) {
    evaluate(inputResultScript(id, value));
}

void CurrentStoryView::sendEmptyInputResult(const std::string& id) { evaluate(inputResultScript(id, "")); }

// ---- games -----------------------------------------------------------------------------------------

void CurrentStoryView::gameComplete(const std::string& data, const std::optional<std::string>& link,
                                    const std::optional<GameStory>& story) {
    evaluate(SlideScriptBridge::gameCompleteScript(data));
    auto reader = delegate_.lock();
    if (!reader) return;
    if (link) {
        reader->openLink(*link, ActionType::game);
        reader->gameReaderDidClose();
    } else if (story) {
        reader->openStory(story->id, story->slideIndex);
    } else {
        reader->gameReaderDidClose();
    }
}

void CurrentStoryView::gameOpenLink(const std::string& link) {
    if (auto reader = delegate_.lock()) reader->openLink(link, ActionType::game);
}

GameStoryContext CurrentStoryView::gameStoryContext() {
    const auto& story = *currentStory_;
    GameStoryContext context;
    context.storyType = story.type();
    context.storyID = story.serverID();
    context.slideIndex = cardIndex_;
    context.storyTitle = story.statTitle;
    context.storyTags = story.tags;
    context.cardsCount = story.cardsCount();
    context.page = std::static_pointer_cast<CurrentStoryView>(shared_from_this());
    return context;
}

// ---- API requests ----------------------------------------------------------------------------------

void SlideScriptBridge::sendApiRequestResult(const std::shared_ptr<CurrentStoryView>& page,
                                             Result<nlohmann::ordered_json, NetworkError> result,
                                             const std::optional<std::string>& key, const WebViewRequest& request) {
    if (key) {
        ProfilingManager::shared().completeTask(*key, platform::Clock::shared().now(), TimingKind::named,
                                                request.profilingKey);
    }
    if (!page) return;
    nlohmann::ordered_json answer;
    if (result.isSuccess()) {
        answer = std::move(result).value();
    } else {
        answer = nlohmann::ordered_json::object();
        answer["status"] = "0";
        answer["data"] = nullptr;
        answer["headers"] = nullptr;
    }
    page->evaluate(apiReplyScript(request.callback, std::move(answer), request.id));
}

} // namespace kestrevane
