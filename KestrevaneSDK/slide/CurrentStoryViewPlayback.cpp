// Playback: slide pushes on the content cache's reports, moves between slides, playback calls,
// the millisecond counters and the statistics the page sends.
#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"

namespace kestrevane {

// ---- counters ----------------------------------------------------------------------------------

std::int64_t CurrentStoryView::MillisecondCounter::value(double now) const {
    // While the counter runs, since holds the moment it was switched on; while it is paused, since
    // is empty and only the banked time counts. With accumulated 1.5, since 10.0 and now 11.0 the
    // sum is 2.5 s, returned as 2500.
    double seconds = accumulated + (since ? now - *since : 0);
    // The clock's uptime is a sum of binary fractions: a small margin keeps 2.5 s at 2500.
    return static_cast<std::int64_t>(std::floor(seconds * 1000 + 1e-6));
}

// Replaces the reading without changing whether the counter runs. A running counter set to 0 reads
// 500 half a second later; a paused one stays at 0.
void CurrentStoryView::MillisecondCounter::set(std::int64_t milliseconds, double now) {
    accumulated = static_cast<double>(milliseconds) / 1000;
    // Moving since to now drops the stretch already run, which would otherwise be added on top of
    // the new value.
    if (since) since = now;
}

// Only a change of state has an effect: a second run(true) leaves since where it was, so no
// running time is lost.
void CurrentStoryView::MillisecondCounter::run(bool running, double now) {
    if (running && !since) {
        since = now;
    } else if (!running && since) {
        // The stretch has to be banked before since is cleared, as it cannot be worked out
        // afterwards.
        accumulated += now - *since;
        since.reset();
    }
}

std::int64_t CurrentStoryView::storyTime() const { return storyCounter_.value(now()); }
std::int64_t CurrentStoryView::slideTime() const { return slideCounter_.value(now()); }
void CurrentStoryView::setStoryTime(std::int64_t milliseconds) { storyCounter_.set(milliseconds, now()); }
void CurrentStoryView::setSlideTime(std::int64_t milliseconds) { slideCounter_.set(milliseconds, now()); }

void CurrentStoryView::setNeedTimer(bool need) {
    needTimer_ = need;
    updateCounting();
}

void CurrentStoryView::startTimers() {
    countersRunning_ = true;
    updateCounting();
}

void CurrentStoryView::stopTimers() {
    countersRunning_ = false;
    updateCounting();
}

// Time is counted only while both countersRunning_ and needTimer_ are set, so startTimers() alone
// moves nothing until setNeedTimer(true) has been called, as slideDidStart() does.
void CurrentStoryView::updateCounting() {
    bool counting = countersRunning_ && needTimer_;
    // One clock reading serves both counters, so they start and stop at the same moment.
    double at = now();
    storyCounter_.run(counting, at);
    slideCounter_.run(counting, at);
}

// ---- helpers -----------------------------------------------------------------------------------

const Slide* CurrentStoryView::slideAt(std::int64_t position) const {
    // A position outside the story gives null, which callers must check. The pointer leads into
    // the story's own list, so it must not be kept across a change of that list.
    const auto& slides = currentStory_->slides();
    if (position < 0 || position >= static_cast<std::int64_t>(slides.size())) return nullptr;
    return &slides[static_cast<std::size_t>(position)];
}

bool CurrentStoryView::isSlideReady(std::int64_t position) const { return currentStory_->isSlideReady(position); }

// A script sent while there is no web view is dropped, not kept for later, so callers that depend
// on it check webView() or the loaded flags first.
void CurrentStoryView::evaluate(const std::string& script) {
    if (webView()) webView()->evaluateJavaScript(script);
}

// Hands the slide's HTML to the page. The call returns before the slide is in place:
// slideDidLoad() and slideDidStart() carry on from the page's reports.
void CurrentStoryView::pushSlide(std::int64_t position, const std::string& function) {
    const Slide* slide = slideAt(position);
    if (!slide) return;
    // A new push is a new showing: without this reset slideDidStart() would take the slide for one
    // already reported and the host would get no ShowSlide.
    slideShowReported_ = false;
    evaluate(SlideScripts::showSlide(slide->html));
    logMessage(KSVLogLevel::reader, "ShowSlide (id: " + currentStory_->serverID() + ")", function, __LINE__);
}

// Without a feed or a feed id the text is empty, and the events still carry their "f" key.
std::string CurrentStoryView::feedIDText() const {
    if (!feedStories_ || !feedStories_->id) return "";
    return std::to_string(*feedStories_->id);
}

// The reading row and the "slide" event of the slide being left.
void CurrentStoryView::sendSlideStatistics(std::int64_t) {
    // The index and the time are those of cardIndex_ and the running slide counter, so this must
    // run before cardIndex_ moves and before the next slide's start sets the counter to zero.
    const auto& id = currentStory_->serverID();
    StatisticService::shared().addSlideEvent(1, id, static_cast<int>(cardIndex_));
    StatisticManager::shared().addEvent(
        "slide",
        {{"i", id}, {"si", std::to_string(cardIndex_)}, {"d", std::to_string(slideTime())}, {"f", feedIDText()}},
        false);
}

// ---- the content cache's reports -----------------------------------------------------------------

// The content cache works around the reader's current story: its reports for the page's story
// mean the page is near, so they ask for the web view too.
void CurrentStoryView::storyContentComplete(const std::string& storyID) {
    if (storyID != currentStory_->serverID()) return;
    setupView();
    displayPrepared_ = true;
    if ((cardIndex_ == 0 || cardIndex_ == startIndex_) && canLoadLayout()) loadLayout("storyContentComplete(storyID:)");
}

void CurrentStoryView::startCacheComplete(const std::string& storyID) {
    if (storyID != currentStory_->serverID()) return;
    setupView();
    displayPrepared_ = true;
    // A story cached earlier reports no new content: its layout is loaded from here.
    if ((cardIndex_ == 0 || cardIndex_ == startIndex_) && canLoadLayout()) loadLayout("startCacheComplete(storyID:)");
    // Only the first slide is pushed from here; a later start slide goes in through
    // layoutRenderReady() or cardCacheComplete().
    if (cardIndex_ != 0) return;
    // A start that completes for a story without slides leaves nothing to show, so it is handled
    // as a failure.
    if (currentStory_->slides().empty()) {
        storyCacheFailure(storyID);
        return;
    }
    // If the layout is not loaded yet nothing is pushed, and layoutRenderReady() does it later.
    // slideLoading_ keeps the two cache reports from pushing the same slide twice.
    if (!slideLoaded_ && layoutLoaded_ && !slideLoading_ && webView()) {
        slideLoading_ = true;
        slideLoaded_ = false;
        pushSlide(0, "startCacheComplete(storyID:)");
    }
}

void CurrentStoryView::cardCacheComplete(const std::string& storyID, std::int64_t index) {
    if (storyID != currentStory_->serverID()) return;
    // The first slide may be ready before the rest of the story's start: it goes in at once
    // (the start report then finds it loading and pushes nothing more).
    if (index == 0 && cardIndex_ == 0) {
        // Unlike the start report, this one also asks isSlideReady(0) before it pushes.
        if (!slideLoaded_ && layoutLoaded_ && !slideLoading_ && webView() && isSlideReady(0)) {
            slideLoading_ = true;
            pushSlide(0, "cardCacheComplete(storyID:index:)");
        }
        return;
    }
    // Later slides go in only when they are the current one: a report for slide 3 while the page
    // is on slide 2 is ignored. While slideLoaded_ is still set, the report pushes nothing either.
    if (cardIndex_ >= 1 && cardIndex_ == index && !slideLoaded_ && layoutLoaded_) {
        slideLoaded_ = false;
        pushSlide(index, "cardCacheComplete(storyID:index:)");
    }
}

void CurrentStoryView::resourceCacheComplete(const std::string& storyID, const std::shared_ptr<Resource>& resource) {
    if (storyID != currentStory_->serverID() || !resource) return;
    // Only images are passed to the page ahead of use, and only once they have a file in the
    // cache.
    if (fromRawResourceKind(resource->type) != ResourceKind::image) return;
    if (auto url = resource->cachedFileURL()) evaluate(SlideScripts::loadHiddenImage(url->absoluteString()));
}

void CurrentStoryView::storyCacheFailure(const std::string& storyID) {
    if (storyID != currentStory_->serverID()) return;
    showFailurePresentation(FailureCompletion::rebuildAndStop);
}

void CurrentStoryView::cardCacheFailure(const std::string& storyID, std::int64_t index) {
    // A slide that fails ahead of the reader does not disturb the current one; showCard() asks for
    // its resources again when the user gets there.
    if (storyID != currentStory_->serverID() || index != cardIndex_) return;
    showFailurePresentation(FailureCompletion::rebuildAndStop);
}

// ---- moving between slides -----------------------------------------------------------------------

void CurrentStoryView::setStartIndex(std::int64_t index, bool sendStatistic) {
    // A position before the first slide starts on the first one.
    if (index < 0) index = 0;
    // A slide count that claims more slides than the story carries counts only those carried.
    auto count = std::min(currentStory_->cardsCount(), static_cast<std::int64_t>(currentStory_->slides().size()));
    // An index past the end starts on the first slide: with 5 slides and index 7,
    // showNextSlide(-1) works out 0. With no slides at all, the same call asks the reader for the
    // next story.
    if (index >= count) {
        showNextSlide(-1, sendStatistic);
        return;
    }
    // Index 3 becomes showNextSlide(2), which shows slide 3. It runs before cardIndex_ is set
    // below, so the statistics still name the slide being left. Without a layout only the indices
    // are recorded, and layoutRenderReady() pushes the slide.
    if (layoutLoaded_) showNextSlide(index - 1, sendStatistic);
    startIndex_ = index;
    cardIndex_ = index;
}

void CurrentStoryView::showNextSlide(std::int64_t from, bool sendStatistic) {
    // While interaction is off the move is dropped, not postponed.
    if (!isUserInteractionEnabled()) return;
    std::int64_t next = from + 1;
    auto reader = delegate_.lock();
    if (next < 0) {
        if (reader) reader->moveToStory(false);
        return;
    }
    // Moving on from the last slide leaves the story: with 5 slides, from 4 gives 5 and the reader
    // is asked for the next story.
    if (next >= static_cast<std::int64_t>(currentStory_->slides().size())) {
        if (reader) reader->moveToStory(true);
        return;
    }
    // The statistics read cardIndex_, so they are sent before it changes.
    if (sendStatistic && storyType_ == StoryType::story) sendSlideStatistics(from);
    cardIndex_ = next;
    showCard(next);
}

void CurrentStoryView::showPreviousSlide(std::int64_t from) {
    if (!isUserInteractionEnabled()) return;
    std::int64_t previous = from - 1;
    if (previous < 0) {
        if (auto reader = delegate_.lock()) reader->moveToStory(false);
        return;
    }
    auto count = static_cast<std::int64_t>(currentStory_->slides().size());
    // A position beyond the story comes back to its last slide: with 5 slides, from 8 gives 7,
    // which becomes 4.
    if (previous >= count) previous = count - 1;
    if (storyType_ == StoryType::story) sendSlideStatistics(from);
    cardIndex_ = previous;
    showCard(previous);
}

void CurrentStoryView::startSlideShowTiming() {
    // A slide left before it started still has its task open; it is cancelled so that only the
    // newest showing is measured. slideDidStart() completes the task.
    cancelSlideShowTiming();
    profilingKey_ = ProfilingManager::shared().startTask(TimingKind::slideShow, std::nullopt,
                                                        platform::Clock::shared().now());
}

void CurrentStoryView::cancelSlideShowTiming() {
    if (profilingKey_) ProfilingManager::shared().cancelTask(*profilingKey_);
    profilingKey_.reset();
}

// Callers set cardIndex_ to index first, because showCardWhenCached() compares the two when the
// resources arrive.
void CurrentStoryView::showCard(std::int64_t index) {
    startSlideShowTiming();
    // The old slide is stopped before anything else is pushed, so it does not play on under the
    // loading view.
    stopSlide(false);
    if (screenshotSharePending_) shareSlideScreenshotFinished();
    const Slide* slide = slideAt(index);
    if (!slide) return;
    if (isSlideReady(index)) {
        pushSlide(index, "showCard(with:)");
        return;
    }
    // The callbacks hold the page weakly, so a slow download does not keep a closed page alive.
    auto weak = weakSelf();
    showLoadingPresentation([weak] {
        if (auto page = weak.lock()) page->startFailureTimer();
    });
    // A copy is extended with the placeholder images and then moved to the cache; the slide's own
    // list stays as it was.
    CacheManager::Resources resources = slide->resources;
    resources.insert(resources.end(), slide->imagesPlaceholders.begin(), slide->imagesPlaceholders.end());
    CacheManager::shared().cacheSlideResources(std::move(resources), currentStory_->serverID(), [weak, index] {
        if (auto page = weak.lock()) page->showCardWhenCached(index);
    });
}

void CurrentStoryView::showCardWhenCached(std::int64_t index) {
    // The user may have moved on while the resources came: only the current slide goes in.
    if (index != cardIndex_ || !slideAt(index)) return;
    // Until slideDidLoad() reports the new slide, startSlide() and swipeUp() must not act on the
    // old one's loaded state.
    slideLoaded_ = false;
    pushSlide(index, "showCardWhenCached(index:)");
}

// ---- playback ----------------------------------------------------------------------------------

void CurrentStoryView::startSlide() {
    // A call before the slide has loaded is not lost for a visible page: slideDidLoad() starts a
    // stopped slide itself.
    if (slideLoaded_) evaluate(SlideScripts::start(Kestrevane::shared().muted()));
}

void CurrentStoryView::stopSlide(bool prepareForRestart) {
    // The script is skipped when the page is already stopped; pauseSlide() does the same for a
    // paused one.
    if (state_ != StoryViewState::stop) evaluate(SlideScripts::stop(prepareForRestart));
}

void CurrentStoryView::pauseSlide() {
    if (state_ != StoryViewState::pause) evaluate(SlideScripts::pause());
}

void CurrentStoryView::resumeSlide() {
    if (!goodsShowing_) evaluate(SlideScripts::resume());
}

void CurrentStoryView::resumeStory() {
    if (!isVisible_) return;
    auto& entry = Kestrevane::shared();
    // The app-close events are queued as temporary ones. A page that resumes was not closed after
    // all, so they are removed before they can count.
    if (!entry.isStatisticDisabled() && !entry.isAnonymous) StatisticManager::shared().removeTempData();
    // Another screen or the refresh placeholder over the page keeps it paused. With only the goods
    // widget open, the resume script is held back but the counters are allowed to run.
    if (!shareShowing_ && !controllerShowing_ && !gameShowing_ && !refreshPlaceholder()->isShowing()) {
        if (!goodsShowing_) evaluate(SlideScripts::resume());
        setNeedTimer(true);
    }
}

void CurrentStoryView::swipeUp() {
    if (!webView() || goodsShowing_ || !slideLoaded_ || !layoutLoaded_) return;
    swipeHappened_ = true;
    setUserInteractionEnabled(true);
    evaluate(SlideScripts::swipeUp());
}

void CurrentStoryView::timelineExpired() {
    // slideDidStart() passes showAction to the host with ShowStory, so it is set before the page
    // is told that the time is up.
    Kestrevane::shared().showAction = ShowStoryAction::auto_;
    evaluate(SlideScripts::timerEnd());
}

void CurrentStoryView::restartStory() {
    // The old index is kept because cardIndex_ is set to 0 before the restart script is decided
    // on.
    std::int64_t previous = cardIndex_;
    setIsVisible(false);
    cardIndex_ = 0;
    stopFailureTimer();
    if (timersView_) timersView_->setProgress(0, 0.0);
    refreshPlaceholder()->dismissAnimated(false, {});
    if (isSlideReady(0)) {
        // A page that was on the first slide already gets no restart script.
        if (previous != 0) evaluate(SlideScripts::restart(Kestrevane::shared().muted()));
    } else {
        showLoadingPresentation({});
    }
}

void CurrentStoryView::shareComplete(bool shared) {
    if (!goodsShowing_) evaluate(SlideScripts::resume());
    // The answer needs a share id and a loaded slide. Clearing the id afterwards means one share
    // is answered once.
    if (!shareID_.empty() && slideLoaded_) {
        evaluate(SlideScripts::shareComplete(shareID_, shared));
        shareID_.clear();
        // The slide was resumed above, so it has to be paused again if the application is not in
        // front.
        if (platform::Application::shared().applicationState() != platform::ApplicationState::active)
            evaluate(SlideScripts::pause());
    }
}

void CurrentStoryView::goodsWidgetComplete(const std::optional<std::string>& widgetID) {
    // The page gets the widget's result before it resumes; without an id it is only resumed.
    if (widgetID) evaluate(SlideScripts::goodsWidgetComplete(*widgetID));
    if (!goodsShowing_) evaluate(SlideScripts::resume());
}

void CurrentStoryView::showLoader(bool show) {
    if (bufferingIndicatior_) {
        if (show) bufferingIndicatior_->startAnimating();
        else bufferingIndicatior_->stopAnimating();
        return;
    }
    // The indicator is made on the first request to show it and reused afterwards, so hiding one
    // that was never shown creates nothing.
    if (!show) return;
    bufferingIndicatior_ = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
    bufferingIndicatior_->setColor(platform::Color::white());
    bufferingIndicatior_->setHidesWhenStopped(true);
    bufferingIndicatior_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // It joins the view tree before the constraints are activated, since they tie it to another
    // view and need a common ancestor.
    addSubview(bufferingIndicatior_);
    auto area = webView() ? std::static_pointer_cast<platform::View>(webView()) : webViewArea_;
    platform::LayoutConstraint::activate({
        bufferingIndicatior_->widthAnchor().constraintEqualToConstant(40),
        bufferingIndicatior_->heightAnchor().constraintEqualToConstant(40),
        bufferingIndicatior_->centerXAnchor().constraintEqualTo(area->centerXAnchor(), 0),
        bufferingIndicatior_->centerYAnchor().constraintEqualTo(area->centerYAnchor(), 0),
    });
    bufferingIndicatior_->startAnimating();
}

// ---- statistics ----------------------------------------------------------------------------------

void CurrentStoryView::sendCloseStatistic(const std::string& action) {
    // Other story types send no events, but their counters are still cleared and stopped.
    if (storyType_ != StoryType::story) {
        setStoryTime(0);
        setSlideTime(0);
        stopTimers();
        return;
    }
    const auto& id = currentStory_->serverID();
    auto index = std::to_string(cardIndex_);
    StatisticManager::shared().addEvent(
        "slide", {{"i", id}, {"si", index}, {"d", std::to_string(slideTime())}, {"f", feedIDText()}}, false);
    // The payload is built before the counters are cleared, or its "d" would be 0.
    StatisticPayload close{{"i", id},
                           {"c", action},
                           {"si", index},
                           {"st", std::to_string(currentStory_->cardsCount())},
                           {"d", std::to_string(storyTime())},
                           {"f", feedIDText()}};
    setStoryTime(0);
    setSlideTime(0);
    stopTimers();
    StatisticManager::shared().addEvent("close", std::move(close), false);
}

void CurrentStoryView::sendAppCloseStatistic() {
    if (shareShowing_ || controllerShowing_ || gameShowing_ || goodsShowing_) return;
    // With needPushRead_ off, one report is skipped and the flag is switched back on, so the next
    // one goes out.
    if (!needPushRead_) {
        needPushRead_ = true;
        return;
    }
    if (storyType_ != StoryType::story) return;
    const auto& id = currentStory_->serverID();
    auto index = std::to_string(cardIndex_);
    StatisticService::shared().addSlideEvent(1, id, static_cast<int>(cardIndex_));
    // The counters are not cleared here, because the user may come back and go on reading;
    // resumeStory() then removes these temporary events.
    StatisticManager::shared().addTempEvent("slide", {{"i", id}, {"si", index}, {"d", std::to_string(slideTime())}},
                                            false);
    StatisticManager::shared().addTempEvent("close",
                                            {{"i", id},
                                             {"c", "app-close"},
                                             {"si", index},
                                             {"st", std::to_string(currentStory_->cardsCount())},
                                             {"d", std::to_string(storyTime())}},
                                            false);
}

} // namespace kestrevane
