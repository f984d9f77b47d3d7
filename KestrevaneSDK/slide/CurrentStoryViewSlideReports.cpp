// What the page does when its layout document and its slides report their progress: the
// layout is ready (first slide pushed), a slide loaded (overlays off, start), a slide started
// (host events, counters, timing).
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane {

namespace {

constexpr const char* kSlideReportsFunction = "userContentController(_:didReceive:)";

// Building the text through the JSON library escapes quotes and backslashes in the host's values.
// The library's dump() throws on text that is not valid UTF-8.
std::string clientVariablesText(const std::map<std::string, std::string>& options) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : options) object[key] = value;
    return object.dump();
}

} // namespace

void CurrentStoryView::layoutRenderReady() {
    const auto& story = *currentStory_;
    logMessage(KSVLogLevel::reader, "StoryRenderReady (id: " + story.serverID() + ")", kSlideReportsFunction,
               __LINE__);
    // A repeated report is only logged; otherwise the variables and the story's script would run
    // again in the same page.
    if (layoutLoaded_) return;
    layoutLoaded_ = true;
    // The variables are set before the story's script runs, so the script can read them. They are
    // encoded twice, as JSON and then as the content of a JavaScript string.
    const auto& options = Kestrevane::shared().options();
    if (!options.empty())
        evaluate("set_sdk_client_variables('" + javaScriptString(clientVariablesText(options)) + "');");
    if (!story.script.empty()) evaluate(story.script);
    // A start index set before the layout was ready has only been recorded, so its slide goes in
    // here. If it is not cached yet, a later cache report pushes it.
    if ((cardIndex_ == 0 || cardIndex_ == startIndex_) && isSlideReady(cardIndex_) && !slideLoaded_ &&
        !slideLoading_) {
        slideLoading_ = true;
        slideLoaded_ = false;
        pushSlide(cardIndex_, kSlideReportsFunction);
    }
}

void CurrentStoryView::slideDidLoad() {
    const auto& id = currentStory_->serverID();
    logMessage(KSVLogLevel::reader, "StoryLoaded (id: " + id + ")", kSlideReportsFunction, __LINE__);
    // This comes before startSlide() below, which does nothing while the flag is off.
    slideLoaded_ = true;
    swipeHappened_ = false;
    stopFailureTimer();
    if (timelineManager_) {
        if (const Slide* slide = slideAt(cardIndex_))
            timelineManager_->setTimeline(slide->timeline.foreground, slide->timeline.background);
    }
    dismissLoadingPlaceholder(true, kSlideReportsFunction);
    if (refreshPlaceholder()->isShowing()) refreshPlaceholder()->dismissAnimated(true, {});
    // A page loaded out of sight stays loaded without playing.
    if (isVisible_ && state_ == StoryViewState::stop) startSlide();
}

// The story event carries the action but no index or payload; the slide event carries the index
// and payload but no action.
platform::UserInfo CurrentStoryView::slideContext(bool forShowStory) const {
    StoryDictionaryFields fields;
    fields.index = !forShowStory;
    fields.payload = !forShowStory;
    fields.action = forShowStory;
    return storyDictionary(fields);
}

void CurrentStoryView::slideDidStart() {
    const auto& story = *currentStory_;
    logMessage(KSVLogLevel::reader, "StoryStarted (id: " + story.serverID() + ")", kSlideReportsFunction, __LINE__);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (showing_) {
        // Cleared at once, so later slides of the same showing do not report the story again.
        showing_ = false;
        auto context = slideContext(true);
        auto data = DataFactory::storyData(context, story.type());
        // The host's handler runs later from the main queue, so the block owns a copy of the data.
        // showAction is read when the block runs, not when it is queued.
        platform::MainQueue::shared().async([data] {
            auto& entry = Kestrevane::shared();
            entry.storiesEvent(KSVEvent::Story{KSVEvent::Story::ShowStory{data, entry.showAction}});
        });
        center.post(NotificationNames::ShowStory, context);
    }
    // A slide reports itself started again when it resumes (a hold released, the application
    // back in front): the host hears of each showing once.
    if (isVisible_ && !slideShowReported_) {
        slideShowReported_ = true;
        auto context = slideContext(false);
        auto data = DataFactory::slideData(context, story.type());
        platform::MainQueue::shared().async(
            [data] { Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::ShowSlide{data}}); });
        center.post(NotificationNames::ShowSlide, context);
    }
    // Each start report begins the slide's time at zero, before counting is allowed.
    setSlideTime(0);
    setNeedTimer(true);
    // There is a key only when showCard() began the timing. Dropping it after completion keeps a
    // repeated start report from completing the same task twice.
    if (profilingKey_) {
        ProfilingManager::shared().completeTask(*profilingKey_, platform::Clock::shared().now(), TimingKind::slideShow,
                                                std::nullopt);
        profilingKey_.reset();
    }
}

} // namespace kestrevane
