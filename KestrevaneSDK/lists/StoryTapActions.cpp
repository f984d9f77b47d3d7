#include "KestrevaneSDK/lists/StoryTapActions.h"

#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {
constexpr double kTapStatisticDelay = 0.1;
}

void StoryTapActions::markOpened(const std::string& storyID) {
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", storyID}});
    LocalDataManager::shared().markOpened(storyID);
    StatisticService::shared().addSlideEvent(1, storyID, 0);
}

void StoryTapActions::openDeepLink(const std::string& storyID, const std::string& deepLink,
                                   std::optional<std::int64_t> feedID, const std::string& feed) {
    markOpened(storyID);
    platform::MainQueue::shared().asyncAfter(kTapStatisticDelay, [storyID] {
        StatisticService::shared().addSlideEvent(2, storyID, 0);
        StatisticService::shared().flush();
    });
    StatisticManager::shared().addEvent(
        "link", {{"i", storyID}, {"t", deepLink}, {"f", feedID ? std::to_string(*feedID) : std::string()}}, false);
    auto& entry = Kestrevane::shared();
    if (entry.onActionWith) {
        auto action = entry.onActionWith;
        action(deepLink, ActionType::deeplink, StoriesType::list(feed));
    } else {
        openExternalLink(deepLink, "openDeepLink(of:)", __LINE__);
    }
}

void StoryTapActions::openGame(const std::string& storyID, const std::string& gameID) {
    markOpened(storyID);
    platform::MainQueue::shared().asyncAfter(kTapStatisticDelay, [] { StatisticService::shared().flush(); });
    AreaService<Games>::get()->open(gameID, std::nullopt, nullptr);
}

} // namespace kestrevane
