#pragma once
// The slots through which the entry object reaches the areas above it. Each higher area fills
// its slots in its install function (see KestrevaneSDK/Bootstrap.cpp), before the entry object
// is first used; they are not changed afterwards.
//
// An empty slot means "that service is absent": the entry object then skips the step, and
// every completion it was given is still called exactly once (with false, nil or an error).
// Install functions run while the entry object is being created for the first time: they fill
// slots only and must not use `Kestrevane::shared()` themselves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/WidgetStory.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class NetworkClient;
class ReaderProtocol;

namespace platform {
class ViewController;
}

struct CoreHooks {
    static CoreHooks& shared();

    using BoolCompletion = std::function<void(bool)>;
    using Tags = std::vector<std::string>;

    // ---- network ---------------------------------------------------------------------------
    /// The network client holding the keys and settings.
    std::shared_ptr<NetworkClient> networkClient;
    /// Starts (or restarts) reachability monitoring.
    std::function<void()> startReachabilityMonitoring;

    // ---- content caches --------------------------------------------------------------------
    /// Gives the byte-range media cache its root folder, then creates its shared instance.
    std::function<void(const std::string& rootPath)> setupMediaCache;
    /// Clears the script data stores (memory and files).
    std::function<void()> clearLocalCacheStores;
    /// Cancels every running shared-asset download and forgets them.
    std::function<void()> cancelStoryAssetDownloads;
    /// Replaces the least-recently-used cache's index with an empty one.
    std::function<void()> resetLRUCacheIndex;
    /// The number of the user's favorite stories kept by the content cache.
    std::function<int()> favoritesCount;

    // ---- statistics ------------------------------------------------------------------------
    /// Stops the reading statistics and sends their last rows with the session close.
    std::function<void()> stopReadingStatistics;
    /// The host switched statistics on: the reading statistics observe the application and
    /// start their flush timer.
    std::function<void()> statisticsSwitchedOn;
    /// The host switched statistics off: the reading statistics stop observing the
    /// application unless their flush timer still runs.
    std::function<void()> statisticsSwitchedOff;
    /// Starts the remove-all-favorites request timing now; returns its key.
    std::function<std::string()> startRemoveAllFavoritesTiming;

    // ---- stories ---------------------------------------------------------------------------
    /// Loads the "default" feed with `tags` as widget records; the completion receives nil on
    /// any failure (including no connection), exactly once, on the main queue.
    std::function<void(const Tags& tags,
                       std::function<void(std::optional<std::vector<WidgetStory>>)>)>
        loadWidgetStories;
    /// Removes one story from the user's favorites; true on success. Exactly once, main queue.
    std::function<void(const std::string& storyID, BoolCompletion)> removeFromFavorite;
    /// Removes all favorites, completing the timing of `timingKey`; true on success.
    std::function<void(const std::string& timingKey, BoolCompletion)> removeAllFavorites;
    /// Loads a single story for a reader that asked to show it; true when it loaded.
    std::function<void(const std::string& storyID, BoolCompletion)> loadSingleForReader;

    // ---- readers and lists -----------------------------------------------------------------
    /// Shows a single story over `target` (configuration already checked); true when shown.
    std::function<void(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                       bool once, std::optional<PanelSettings>, BoolCompletion)>
        showSingleStory;
    /// Loads the onboarding feed and shows its reader over `target`; true when shown.
    std::function<void(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> target,
                       std::optional<Tags> tags, std::optional<PanelSettings>, BoolCompletion)>
        showOnboardings;
    /// Loads a stack feed and remembers it in the entry object's `stackFeeds`.
    std::function<void(std::optional<std::string> feed,
                       std::function<void(Result<std::optional<StackFeedObject>, KSVError>)>)>
        loadStackFeed;
    /// Shows the reader (or follows the deep link) of a stack feed value; true when a reader
    /// was shown.
    std::function<void(const StackFeedObject&, std::optional<PanelSettings>, BoolCompletion)>
        showStackReader;

    // ---- in-app messages -------------------------------------------------------------------
    std::function<void(std::optional<Tags> ids, Tags tags,
                       std::function<void(Result<bool, KSVError>)>)>
        preloadInAppMessages;
    std::function<void(const std::string& id, bool onlyPreloaded, BoolCompletion)> showInAppMessageByID;
    std::function<void(const std::string& event, bool onlyPreloaded, Tags tags, BoolCompletion)>
        showInAppMessageByEvent;

    // ---- banners ---------------------------------------------------------------------------
    /// Empties the banner-place cache.
    std::function<void()> clearBannerCache;
    std::function<void(const std::string& placeID, Tags tags,
                       std::function<void(Result<bool, KSVError>)>)>
        preloadBanners;

    // ---- games -----------------------------------------------------------------------------
    /// Cancels the game downloads and empties the game task queue.
    std::function<void()> cancelGameTasks;
    /// Preloads the games of the current session.
    std::function<void()> preloadGames;
    /// Opens a game (the game area runs its own checks); true when it was shown.
    std::function<void(const std::string& gameID, std::optional<platform::UserInfo> notificationInfo,
                       BoolCompletion)>
        openGame;
    /// Closes the open game reader.
    std::function<void()> closeGame;
};

} // namespace kestrevane
