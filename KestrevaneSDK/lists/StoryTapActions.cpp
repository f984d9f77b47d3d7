/*
 * Carries out taps that leave the library: the story is marked opened, reading statistics are
 * written if the tap wants them, and then the link is followed or the game opened. The short
 * overloads fill in a `StoryTap` without reader or handler and pass it to the full ones, so both
 * callers take the same steps in the same order.
 */
#include "KestrevaneSDK/lists/StoryTapActions.h"

#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {
constexpr double kTapStatisticDelay = 0.1;
}

void StoryTapActions::markOpened(const std::string& storyID, const std::shared_ptr<Reader>& reader) {
    platform::UserInfo info{{"id", storyID}};
    // The key is left out when there is no reader, so a receiver has to treat "reader" as
    // optional.
    if (reader) info["reader"] = reader;
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, info);
    LocalDataManager::shared().markOpened(storyID);
}

void StoryTapActions::openDeepLink(const std::string& storyID, const std::string& deepLink,
                                   std::optional<std::int64_t> feedID, const std::string& feed) {
    StoryTap tap;
    tap.storyID = storyID;
    tap.feed = feed;
    tap.eventName = "link";
    tap.eventPayload = {{"i", storyID}, {"t", deepLink}, {"f", feedID ? std::to_string(*feedID) : std::string()}};
    openDeepLink(tap, deepLink);
}

void StoryTapActions::openDeepLink(const StoryTap& tap, const std::string& deepLink) {
    markOpened(tap.storyID, tap.reader);
    // Switching this off for a deep link drops the event statistic as well as the reading rows.
    if (tap.readingStatistics) {
        StatisticService::shared().addSlideEvent(1, tap.storyID, 0);
        // The id is copied into the block, because `tap` is a reference that may no longer be
        // valid when the block runs.
        platform::MainQueue::shared().asyncAfter(kTapStatisticDelay, [storyID = tap.storyID] {
            StatisticService::shared().addSlideEvent(2, storyID, 0);
            StatisticService::shared().flush();
        });
        StatisticManager::shared().addEvent(tap.eventName, tap.eventPayload, false);
    }
    const StoriesType type = StoriesType::list(tap.feed);
    // Exactly one receiver gets the link: the list's handler, else the entry object's, else the
    // system opener.
    if (tap.handler) {
        auto handler = tap.handler;
        handler(deepLink, ActionType::deeplink, type);
    } else if (auto& entry = Kestrevane::shared(); entry.onActionWith) {
        // Called through a copy, so a host that replaces `onActionWith` from inside its own
        // handler does not destroy the function while it runs.
        auto action = entry.onActionWith;
        action(deepLink, ActionType::deeplink, type);
    } else {
        openExternalLink(deepLink, "openDeepLink(of:)", __LINE__);
    }
}

void StoryTapActions::openGame(const std::string& storyID, const std::string& gameID) {
    StoryTap tap;
    tap.storyID = storyID;
    // The feed, event and handler fields stay at their defaults because the game road does not
    // read them.
    openGame(tap, gameID);
}

void StoryTapActions::openGame(const StoryTap& tap, const std::string& gameID) {
    markOpened(tap.storyID, tap.reader);
    if (tap.readingStatistics) {
        StatisticService::shared().addSlideEvent(1, tap.storyID, 0);
        platform::MainQueue::shared().asyncAfter(kTapStatisticDelay, [] { StatisticService::shared().flush(); });
    }
    AreaService<Games>::get()->open(gameID, std::nullopt, nullptr);
}

} // namespace kestrevane
