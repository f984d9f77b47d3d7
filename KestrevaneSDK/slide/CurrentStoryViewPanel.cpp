// The panel buttons (like, dislike, favourite, share, sound) and the page-side calls that go
// with the application's state and the library-wide mute.
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

namespace {

// Queues the event on the main queue instead of calling the host inside the touch handler, so the
// handler finishes its own work first. The closure owns the event, so the caller's locals may go
// out of scope. `favoriteTouch` doesn't use this and calls `storiesEvent` directly.
void deliverStoryEventLater(KSVEvent::Story event) {
    platform::MainQueue::shared().async([event = std::move(event)] { Kestrevane::shared().storiesEvent(event); });
}

} // namespace

// `value` is the new on/off state of a like, dislike or favourite; a share has none and passes
// nullopt. Only the share asks for the payload.
platform::UserInfo CurrentStoryView::hostDictionary(std::optional<bool> value, bool withPayload) const {
    StoryDictionaryFields fields;
    fields.payload = withPayload;
    fields.value = value;
    return storyDictionary(fields);
}

// Reads `cardIndex_` at the moment of the call, so build it while the tapped slide is still the
// current one. The share paths add an "m" entry to their copy.
std::map<std::string, std::string> CurrentStoryView::panelPayload() const {
    return {{"i", currentStory_->serverID()}, {"si", std::to_string(cardIndex_)}, {"f", feedIDText()}};
}

// Like and dislike change the same `likes` value, so both buttons are locked and released
// together. Either button may be absent.
void CurrentStoryView::setLikeButtonsInteractive(bool interactive) {
    if (likeButtonView_) likeButtonView_->setUserInteractionEnabled(interactive);
    if (dislikeButtonView_) dislikeButtonView_->setUserInteractionEnabled(interactive);
}

void CurrentStoryView::likeTouch(platform::Control& sender) {
    auto& story = *currentStory_;
    setLikeButtonsInteractive(false);
    // Any sender other than the like button is handled as a dislike.
    bool fromLike = &sender == likeButtonView_.get();
    // A tap on the active choice withdraws it, and a tap on the other one replaces it. With
    // `likes` at 1, like gives 0 and dislike gives -1; with `likes` at 0, dislike gives -1.
    std::int64_t value = fromLike ? (story.likes != 1 ? 1 : 0) : (story.likes != -1 ? -1 : 0);
    bool chosen = fromLike ? value == 1 : value == -1;
    auto info = hostDictionary(chosen, false);
    auto data = DataFactory::slideData(info, story.type());
    if (fromLike) {
        deliverStoryEventLater(KSVEvent::Story{KSVEvent::Story::LikeStory{data, chosen}});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::LikeStory, info);
        // Withdrawing a like sends no statistic, though the host event and the notification still
        // go out with `chosen` false.
        if (chosen && storyType_ == StoryType::story) StatisticManager::shared().addEvent("like", panelPayload(), false);
    } else {
        deliverStoryEventLater(KSVEvent::Story{KSVEvent::Story::DislikeStory{data, chosen}});
        platform::NotificationCenter::defaultCenter().post(NotificationNames::DislikeStory, info);
        if (chosen && storyType_ == StoryType::story)
            StatisticManager::shared().addEvent("dislike", panelPayload(), false);
    }
    auto weak = weakSelf();
    // The answer's content is ignored: success or failure, the buttons work again. The weak
    // reference keeps a pending request from holding the page alive.
    StoryService::like(value, currentStory_, [weak](const StoryService::StoryResult&) {
        if (auto page = weak.lock()) page->setLikeButtonsInteractive(true);
    });
}

void CurrentStoryView::favoriteTouch(platform::Control& sender) {
    // Stays off until the answer arrives, so a second tap can't compute its value from the same
    // old `favorite`.
    sender.setUserInteractionEnabled(false);
    auto& story = *currentStory_;
    bool value = !story.favorite;
    auto info = hostDictionary(value, false);
    auto data = DataFactory::slideData(info, story.type());
    Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::FavoriteStory{data, value}});
    platform::NotificationCenter::defaultCenter().post(NotificationNames::FavoriteStory, info);
    if (value && storyType_ == StoryType::story) StatisticManager::shared().addEvent("favorite", panelPayload(), false);
    // Holds the tapped button, not the page, because the answer has nothing else to update.
    std::weak_ptr<platform::View> weakSender = sender.weak_from_this();
    StoryService::favorite(value, currentStory_, [weakSender](const StoryService::StoryResult&) {
        if (auto button = weakSender.lock()) button->setUserInteractionEnabled(true);
    });
}

void CurrentStoryView::shareTouch(platform::Control& sender) {
    sender.setUserInteractionEnabled(false);
    auto& story = *currentStory_;
    auto info = hostDictionary(std::nullopt, true);
    auto data = DataFactory::slideData(info, story.type());
    deliverStoryEventLater(KSVEvent::Story{KSVEvent::Story::ClickOnShareStory{data}});
    platform::NotificationCenter::defaultCenter().post(NotificationNames::ClickOnShareStory, info);

    const Slide* slide = slideAt(cardIndex_);
    if (slide && slide->screenshotShare) {
        // The screenshot is made by the slide's script, so it needs a loaded slide in a live web
        // view. No answer will come on this path, so the button is released here.
        if (!slideLoaded_ || !webView()) {
            sender.setUserInteractionEnabled(true);
            return;
        }
        if (storyType_ == StoryType::story) {
            auto payload = panelPayload();
            // "m" is "1" for a screenshot share and "0" for a share through `StoryService`.
            payload["m"] = "1";
            StatisticManager::shared().addEvent("share", std::move(payload), true);
        }
        // The button stays disabled from here until `shareSlideScreenshotFinished` releases it.
        screenshotSharePending_ = true;
        evaluate(SlideScripts::shareSlideScreenshot(platform::UUID().uuidString()));
        return;
    }

    if (storyType_ == StoryType::story) {
        auto payload = panelPayload();
        payload["m"] = "0";
        StatisticManager::shared().addEvent("share", std::move(payload), true);
    }
    auto key = ProfilingManager::shared().startTask(TimingKind::apiShare, std::nullopt, platform::Clock::shared().now());
    auto weak = weakSelf();
    std::weak_ptr<platform::View> weakSender = sender.weak_from_this();
    StoryService::share(currentStory_, [weak, weakSender, key](const StoryService::ShareResult& result) {
        auto page = weak.lock();
        if (!page) return;
        if (key) ProfilingManager::shared().completeTask(*key, platform::Clock::shared().now(), TimingKind::apiShare,
                                                         std::nullopt);
        auto button = weakSender.lock();
        // Released before the result is checked, so a failed request can be tried again.
        if (button) button->setUserInteractionEnabled(true);
        if (result.isFailure() || !result.value()) return;
        // `button` may be null by now, in which case the reader gets no anchor view.
        if (auto reader = page->delegate_.lock()) reader->share(*result.value(), false, button);
    });
}

void CurrentStoryView::shareSlideScreenshotFinished() {
    screenshotSharePending_ = false;
    if (shareButtonView_) shareButtonView_->setUserInteractionEnabled(true);
}

// A selected button means muted, so the tap asks for the opposite. The button's look isn't changed
// here but in `updateSoundWithNotification`.
void CurrentStoryView::soundTouch(platform::Control& sender) {
    // Writing the mute posts "soundUpdate" once; every page follows it.
    Kestrevane::shared().setMuted(!sender.isSelected());
}

void CurrentStoryView::updateSoundWithNotification(const platform::Notification&) {
    bool muted = Kestrevane::shared().muted();
    if (soundButtonView_) soundButtonView_->setSelected(muted);
    // Pages that are hidden or still loading only update their button; the script needs a loaded
    // slide to act on.
    if (isVisible_ && layoutLoaded_ && slideLoaded_) evaluate(SlideScripts::audio(muted));
}

void CurrentStoryView::enterBackground(const platform::Notification&) {
    if (!isVisible_) return;
    // While the refresh placeholder shows, pausing and stopping the timer are skipped, but the
    // statistics below are still sent.
    if (!refreshPlaceholder()->isShowing()) {
        pauseSlide();
        setNeedTimer(false);
    }
    sendAppCloseStatistic();
    // Comes after `sendAppCloseStatistic`, so that what it records can go out with this flush.
    StatisticService::shared().flush();
}

} // namespace kestrevane
