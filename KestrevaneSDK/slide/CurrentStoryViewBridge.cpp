// The page's side of the slide script bridge: the timeline's error report, the text input's
// results, the end of a game opened from the slide, the answers of API requests and the
// console messages. The messages themselves are dispatched by SlideScriptBridge.
#include <algorithm>

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/slide/StoryInput.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

// Given as the calling function's name to the placeholder dismissal and to the console log calls,
// so those entries share one origin whichever method makes them.
constexpr const char* kPageBridgeFunction = "userContentController(_:didReceive:)";
constexpr const char* kGameTypeMessage =
    "This type of games is no longer supported, you must use games from Playvault. Please contact support for more "
    "information.";

// Both values pass through javaScriptString because they land inside single-quoted script
// literals. The id comes first in the script, while sendInputResult takes the value first, so keep
// the two orders apart when editing.
std::string inputResultScript(const std::string& id, const std::string& value) {
    return "story_send_text_input_result('" + javaScriptString(id) + "','" + javaScriptString(value) + "');";
}

} // namespace

void CurrentStoryView::pageDidPostMessage(const platform::ScriptMessage& message) {
    SlideScriptBridge::table().dispatch(*this, message);
}

// ---- the slide's reports -----------------------------------------------------------------------------

void CurrentStoryView::tapAt(bool canClickNext, double xPercent) {
    // A false canClickNext blocks the whole tap, backward moves included, not just the step to the
    // next slide.
    if (!isVisible_ || !canClickNext) return;
    auto& entry = Kestrevane::shared();
    entry.showAction = ShowStoryAction::tap;
    // xPercent is compared as a fraction of the width, not as 0 to 100. The backward zone is the
    // 30 percent at the reading start: a tap at 0.2 goes back in left-to-right layout but forward
    // in right-to-left, and 0.5 goes forward in both. The edges differ slightly: exactly 0.3 is
    // forward in the first case, exactly 0.7 is backward in the second.
    const bool forward = entry.isRightToLeft() ? xPercent < 0.7 : xPercent >= 0.3;
    if (forward) showNextSlide(cardIndex_, true);
    else showPreviousSlide(cardIndex_);
}

void CurrentStoryView::answerSwipeUp(const std::string& body) {
    swipeHappened_ = false;
    handleLinkClick(body);
}

// With no link to open, the swipe ends here: the flag is cleared and the slide is resumed, where
// answerSwipeUp hands over to the link handling instead.
void CurrentStoryView::swipeUpFoundNoLink() {
    swipeHappened_ = false;
    resumeSlide();
}

// The two flags move in opposition: forbidding the swipe also marks one as having happened, and
// allowing it clears that mark.
void CurrentStoryView::allowVerticalSwipe(bool allowed) {
    isVSwipeEnabled_ = allowed;
    swipeHappened_ = !allowed;
}

// Returns false, with nothing applied, when there is no timeline manager. The error report goes
// last because it may replace the timeline just set with the loading colours, or put back the
// slide's own.
bool CurrentStoryView::applyTimeline(const TimelineReport& report) {
    if (!timelineManager_) return false;
    timelineManager_->update(report.data);
    showLoader(report.showLoader);
    timelineErrorReport(report.showError);
    return true;
}

// An empty result means success. A config that StoryInput rejects returns its error before any
// view is added, so the page is left unchanged.
std::optional<StoryInputConfigError> CurrentStoryView::showTextInput(const nlohmann::json& config,
                                                                     const std::string* id) {
    auto made = StoryInput::create(bounds(), config);
    if (made.isFailure()) return made.error();
    auto input = made.value();
    input->setDelegate(strongSelf());
    if (id) input->serverID = *id;
    // A horizontal scale of -1 mirrors the input in right-to-left layout; its height is
    // unaffected.
    if (Kestrevane::shared().isRightToLeft()) input->setTransform(platform::AffineTransform::makeScale(-1.0, 1.0));
    addSubview(input);
    return std::nullopt;
}

void CurrentStoryView::share(const nlohmann::json& content) {
    // A missing id leaves shareID_ empty. The content must be a JSON object, since value() throws
    // on other kinds. The id is stored before the reader is asked to share, and also when the
    // reader is gone.
    shareID_ = content.value("id", std::string());
    if (auto reader = delegate_.lock()) reader->share(content, true, strongSelf());
}

void CurrentStoryView::recordStatisticEvent(const std::string& name, const nlohmann::json& data, bool forceV2,
                                            const nlohmann::json* devPayload) {
    StatisticManager::shared().addEvent(name, SlideScriptBridge::statisticPayload(data, feedIDText()), forceV2);
    // The statistic is recorded in either case; the widget event and the notification below need a
    // developer payload, and currentStory_ must then be set.
    if (!devPayload) return;
    auto context = slideContext(false);
    context["widgetName"] = name;
    context["data"] = *devPayload;
    auto slideData = DataFactory::slideData(context, currentStory_->type());
    auto weak = weakSelf();
    // The payload is converted while the lambda is being built, because the pointer may no longer
    // be valid when the queue runs it. The page is held weakly, so an event queued for a page that
    // has since gone is dropped.
    platform::MainQueue::shared().async([weak, slideData, name, data = PageScriptRoutes::userInfoOf(*devPayload)] {
        if (auto strong = weak.lock()) strong->sendStoryWidgetEvent(slideData, name, data);
    });
    platform::NotificationCenter::defaultCenter().post(NotificationNames::StoryWidgetEvent, context);
}

void CurrentStoryView::openGame(std::string gameID) {
    auto context = gameContext();
    // The game carries the story it is opened from (its type first of all).
    GameOpening game(std::move(gameID), gameStoryContext());
    // A live game delegate takes the opening over completely; the shared Games service is used
    // only without one, and its completion result is ignored.
    if (auto opener = storyGameDelegate_.lock()) {
        opener->openGame(game, context);
    } else {
        AreaService<Games>::get()->open(game, context, [](bool) {});
    }
}

void CurrentStoryView::reportUnsupportedGameReader() {
    auto data = DataFactory::gameStoryData(gameContext(), currentStory_->type());
    Kestrevane::shared().gameEvent(KSVEvent::Game{KSVEvent::Game::GameFailure{data, kGameTypeMessage}});
}

void CurrentStoryView::timelineErrorReport(bool showError) {
    if (showError) {
        // A repeated error report stops here, so a refresh overlay already on screen is neither
        // stacked nor given a new callback.
        if (overlays().isRefreshShowing()) return;
        if (timelineManager_) timelineManager_->setTimeline(loadingForeground, loadingBackground);
        auto weak = weakSelf();
        overlays().showRefresh([weak] {
            if (auto page = weak.lock()) page->clearFailedSlide();
        });
        return;
    }
    // A report without an error acts only while the loading overlay shows. The slide's own
    // timeline colours return before the placeholder goes; if no slide exists at cardIndex_, the
    // colours stay but the placeholder is still dismissed.
    if (!overlays().isLoadingShowing()) return;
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
    // The top-level source is dropped here; the result entry added below carries its own, either
    // "story" or "UGCStory".
    context.erase("source");
    context.erase("ugcPayload");
    platform::UserInfo result{{"type", type},
                              {"source", std::string(storyType_ == StoryType::story ? "story" : "UGCStory")},
                              {"message", message.body}};
    context["result"] = result;
    // Only string bodies reach the log text; any other body is logged as empty text, though
    // observers still get it unchanged under "message".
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
        // Only these lines carry a lead, as warnings and errors have log calls of their own. A
        // type of "info" with the body "ready" posts JSConsoleInfo and logs "Info - ready".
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
    // An input counts as showing for as long as it is a subview, so one that is leaving must be
    // removed before it reports false. With two inputs, the first to go still finds the second
    // here and paging stays off; when the last goes, paging returns.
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
    // The page gets the game's result first, even if the reader is gone. After that a link wins
    // over a story when both are given, and the close notice follows the link's opening.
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
    // shared_from_this requires the page to be owned by a shared_ptr already, so this cannot be
    // called from its constructor. currentStory_ must also be set, as it is dereferenced at the
    // top.
    context.page = std::static_pointer_cast<CurrentStoryView>(shared_from_this());
    return context;
}

} // namespace kestrevane
