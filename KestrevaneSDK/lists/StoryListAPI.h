#pragma once
// The story list for hosts that draw their own covers. It has no view: it loads one feed (or
// the user's favorites), hands the host one `StoryCellData` per story together with the
// entries of a favorites cell (`SimpleFavoriteData`), fetches cover files when the host
// reports cells as visible, keeps the entries current as stories are opened or favorites
// change anywhere in the library, and opens a story when the host reports a tap.
//
// What a host may rely on:
// - Everything is called and answered on the main queue: the public operations are called
//   there, and every callback runs there, also when a notification the list observes was
//   posted on another thread or a cover arrived from the network.
// - Nothing is loaded until `getStoriesList()`, `setNewFeed`, `refresh` or "RefreshLists".
//   A load first runs the configuration checks (service key as a story failure; settings
//   as a network failure "Need set settings to Kestrevane before calling StoryList API
//   methods"; device id, user id size and tag size as story failures) and sends nothing when
//   one fails.
// - `storyListUpdate` follows every load: the cells, the favorites-cell entries (only for a
//   feed whose answer says the user has favorites, after they arrived; else nil) and a feed
//   text (empty for the favorites list, the answer's feed or "default"); after a failed load
//   no cells, nil and the list's own feed, the previous cells staying. A load started again
//   (`refresh`, "RefreshLists", a new feed) before the answer of the one before it was read is
//   answered by the later load's update alone.
// - Cover paths are local files already on disk (empty otherwise); a cover fetched after
//   `setVisibleWith` reaches its cell through `storyUpdate`, before `setVisibleWith` returns
//   when the file was on disk already. Each story's covers are asked for once until `refresh`.
// - `scrollUpdate` tells where the reader this list opened moved to (index in the loaded
//   feed); readers opened elsewhere do not move this list.
// - Dropping the list silences it at once: callbacks are cleared, observers removed, and
//   answers still on their way do nothing.
//
// Renames C++ forces: the handler of "storyUpdate" is `storyUpdated`, so the callback keeps
// the name `storyUpdate`; `feed` and `isFavorite` are read through accessors.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StoryData.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class StoryListAPI;
class FeedStories;
class Story;

/// One story of a headless list as the host draws it. The host may change the variable
/// fields; entries are made by the list only.
class StoryCellData {
public:
    const std::string storyID;
    /// The story as events describe it: statistics title, source "list", the list's feed.
    const StoryData storyData;
    std::string title;
    /// Local path of the cover image or video, empty while the file is not on disk.
    std::string coverImagePath;
    std::string coverVideoPath;
    std::string backgroundColor = "#000000";
    std::string titleColor = "#000000";
    bool opened = false;
    bool hasAudio = false;

private:
    friend class StoryListAPI;
    StoryCellData(std::string storyID, StoryData storyData);
};

/// One entry of the favorites cell.
class SimpleFavoriteData {
public:
    std::string serverID;
    /// Local path of the preview image, empty while the file is not on disk.
    std::string image;
    std::string backgroundColor;

private:
    friend class StoryListAPI;
    explicit SimpleFavoriteData(const SimpleStory& preview);
};

class StoryListAPI {
public:
    using Cell = std::shared_ptr<StoryCellData>;
    using Cells = std::vector<Cell>;
    using Favorites = std::vector<std::shared_ptr<SimpleFavoriteData>>;

    /// Registers the list for "storyUpdate", "favoritesUpdate", "RefreshLists",
    /// "StatisticUpdate" and, for the favorites list, "remoteUnFavorites". Loads nothing.
    StoryListAPI(std::string feed, bool isFavorite);
    /// Does what `StoryListAPI::releaseCallbacks()` does.
    virtual ~StoryListAPI();
    StoryListAPI(const StoryListAPI&) = delete;
    StoryListAPI& operator=(const StoryListAPI&) = delete;

    // ---- callbacks (main queue; each only when set) ----------------------------------------
    /// One cell changed: a cover file is on disk, or the story was opened.
    std::function<void(const Cell&)> storyUpdate;
    /// The whole list: cells, favorites-cell entries or nil, feed text.
    std::function<void(const Cells&, const std::optional<Favorites>&, const std::string&)> storyListUpdate;
    /// The favorites-cell entries changed; nil when there are no favorites.
    std::function<void(const std::optional<Favorites>&)> favoritesUpdate;
    /// The reader this list opened moved to the story at this index of the loaded feed.
    std::function<void(int)> scrollUpdate;

    /// The width-to-height ratio of a cover (the entry object's `projectRatio`).
    float cellRatio() const;
    const std::string& feed() const;
    bool isFavorite() const;

    /// Runs the configuration checks and, when they pass, loads the feed.
    void getStoriesList();
    /// A feed list loads `feed` from now on; the favorites list ignores the call.
    virtual void setNewFeed(const std::string& feed);
    /// Loads again (a feed list switching to `feed` when given) and asks for every cover anew.
    virtual void refresh(const std::optional<std::string>& feed);
    /// Opens the story: follows its deep link, opens its game, or presents the reader over
    /// the feed's stories (nothing while this kind of reader is open, or when every story is
    /// hidden from the reader). Ids the loaded feed does not hold do nothing.
    void selectStoryCellWith(const std::string& id);
    /// Records an impression of each story (source "list") and fetches the covers of those
    /// not asked for before.
    void setVisibleWith(const std::vector<std::string>& storyIDs);
    /// Fetches the images of the first four favorites and reports the entries after each one
    /// (nil at once without favorites).
    void setVisibleFavorite();
    /// Clears the callbacks and stops observing notifications.
    virtual void releaseCallbacks();

private:
    friend struct StoryListAPITestAccess;
    struct State;

    /// Runs `work` on the main queue (at once when already there) while the list exists.
    static void deliver(const std::weak_ptr<State>& weak, std::function<void(StoryListAPI&)> work);
    void observe();
    /// `answer` null: the load failed.
    void listLoaded(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& timingKey);
    /// `previews` nullopt: their request failed (the kept previews stay).
    void favoritesLoaded(const std::shared_ptr<FeedStories>& answer,
                         const std::optional<std::vector<SimpleStory>>& previews,
                         const std::optional<std::string>& timingKey);
    Cells makeCellsData(const std::vector<std::shared_ptr<Story>>& stories) const;
    static std::optional<Favorites> makeFavoritesData(const std::vector<SimpleStory>& previews);
    static const std::string* chosenCoverImage(const Story& story);
    void loadCover(const std::string& storyID);
    void updateCellCover(const std::string& storyID, const std::string& path, bool video);
    void loadFavoriteImages(const std::vector<SimpleStory>& previews);

    void storyUpdated(const platform::UserInfo& info);
    void updateFavorites(const std::shared_ptr<Story>& story);
    void refreshList();
    void statisticUpdate();
    void remoteUnFavorites();

    void openDeepLink(const Story& story);
    void openGame(const Story& story);
    void presentReader(const Story& story);

    std::shared_ptr<State> state_;
};

} // namespace kestrevane
