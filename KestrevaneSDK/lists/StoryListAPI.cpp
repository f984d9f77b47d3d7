/*
 * Keeps the stories of one feed, or of the favorites, and tells the host about them through
 * callbacks instead of drawing them itself. A load fetches the answer, turns its stories into cell
 * entries and, for a feed that has favorites, waits for their previews before it reports. Covers
 * are downloaded as the host names the visible stories, and each finished file updates its entry.
 * State lives in a shared block that queued work holds weakly, so answers that arrive after the
 * list is destroyed do nothing. Notifications change the same block, and a chosen story goes to a
 * deep link, a game or the reader.
 */
#include "KestrevaneSDK/lists/StoryListAPI.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <utility>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/lists/StoryTapActions.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"

namespace kestrevane {

namespace {

// Caps the favorites whose images one call downloads: with 7 previews the first 4 are looked at,
// with 2 just those 2.
constexpr std::size_t kListFavoriteImagesFetched = 4;

// Runs `work` on the main queue: at once when already there.
void runOnMainForList(std::function<void()> work) {
    // Because work runs inline on the main thread, a caller there can see host callbacks fire
    // before its own call returns.
    if (platform::MainQueue::isMainThread()) {
        work();
    } else {
        platform::MainQueue::shared().async(std::move(work));
    }
}

// Ends a load's timing: reported when the list was delivered, forgotten when it was not.
void endHeadlessListTiming(const std::optional<std::string>& key, bool delivered) {
    // No key means no timing was started, so there is nothing to close.
    if (!key) return;
    auto& profiling = ProfilingManager::shared();
    if (delivered) {
        profiling.completeTask(*key, platform::Clock::shared().now(), TimingKind::widgetInit, std::nullopt);
    } else {
        profiling.cancelTask(*key);
    }
}

std::vector<SimpleStory> listFavoritePreviews() { return CacheManager::shared().simpleFavorites.wrappedValue(); }

// Where the cover files of one build of entries are found. The library's folder is looked at
// once, when it is made; each cover then costs a lookup in the file cache's index and, only for
// a cover it records, one look at the file.
class CoverFiles {
public:
    // Without the library's folder no cover can be on disk, so path() then answers empty at once
    // and the cache folder is never asked for.
    CoverFiles()
        : sdkFolderExists_(platform::FileManager::defaultManager().fileExists(NSFileManager::sdkCachePath())),
          folder_(sdkFolderExists_ ? NSFileManager::LRUCachePath() : std::string()) {}

    // The local file of a cover address, when the network client stored it and it is on disk;
    // empty otherwise.
    std::string path(const std::string& urlText) const {
        if (!sdkFolderExists_) return {};
        // The name the network client stores a download under; a text that is no address was
        // never downloaded.
        const auto url = platform::URL::make(urlText);
        if (!url) return {};
        const std::string fileName = NetworkService::cachedFileName(*url);
        // The index is keyed by the name up to its first dot: "ab12.jpg" is looked up as "ab12". A
        // name without a dot is used whole, since substr accepts npos.
        const std::string key = fileName.substr(0, fileName.find('.'));
        if (!LRUCacheManager::shared().object(key)) return {};
        std::string file = appendingPathComponent(folder_, fileName);
        // The index may still record a file that is gone from disk, so the file itself is checked
        // before its path is given out.
        return platform::FileManager::defaultManager().fileExists(file) ? file : std::string();
    }

private:
    // Must stay declared before folder_: members are initialised in declaration order, and folder_
    // is computed from this flag.
    bool sdkFolderExists_;
    std::string folder_;
};

} // namespace

// Everything the list keeps, shared with the work it hands to other queues: that work holds it
// weakly and finds `list` null once the host dropped the list. Main thread only.
struct StoryListAPI::State {
    // Not owning. Set by the constructor and nulled by the destructor; code that calls the host
    // must test it again before touching the list.
    StoryListAPI* list = nullptr;
    std::string feed;
    bool isFavorite = false;
    // The answer now shown; null until a load succeeds. It is replaced by a changed copy, not
    // edited, when stories are added or removed.
    std::shared_ptr<FeedStories> feedStories;
    // Entries built from feedStories. Empty optional means nothing was loaded yet, while an empty
    // vector means a loaded list without stories.
    std::optional<Cells> storiesCellsData;
    // Ids whose covers were already asked for, so that a story scrolled into view again starts no
    // second download. Cleared by refresh.
    std::set<std::string> storiesCache;
    /// The reader this list presented, while it exists.
    std::weak_ptr<Reader> reader;
    /// Loads started; read where answers arrive, to leave undecoded an answer a later load
    /// replaces.
    std::shared_ptr<std::atomic<std::uint64_t>> loads = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// ---- entries --------------------------------------------------------------------------------------

StoryCellData::StoryCellData(std::string storyID, StoryData storyData)
    : storyID(std::move(storyID)), storyData(std::move(storyData)) {}

// image holds the web address of the first picture at this point; makeFavoritesData replaces it
// with a local path, or with an empty string when the file is not on disk.
SimpleFavoriteData::SimpleFavoriteData(const SimpleStory& preview)
    : serverID(preview.serverID),
      image(preview.image.empty() ? std::string() : preview.image.front().url),
      backgroundColor(preview.backgroundColor) {}

// ---- life -----------------------------------------------------------------------------------------

StoryListAPI::StoryListAPI(std::string feed, bool isFavorite) : state_(std::make_shared<State>()) {
    state_->list = this;
    state_->feed = std::move(feed);
    state_->isFavorite = isFavorite;
    // Comes last because observe() reads isFavorite to choose its notifications and hands state_
    // to the handlers.
    observe();
}

StoryListAPI::~StoryListAPI() {
    StoryListAPI::releaseCallbacks();
    // Work still holding the state (a callback of this list running now, answers on their way)
    // finds the list gone.
    state_->list = nullptr;
}

// Stops all telling of the host. The state's address is the token observe() registered with, so
// every observer of this list goes at once. Answers still on their way update the entries but find
// no callback to call.
void StoryListAPI::releaseCallbacks() {
    storyUpdate = nullptr;
    storyListUpdate = nullptr;
    favoritesUpdate = nullptr;
    scrollUpdate = nullptr;
    platform::NotificationCenter::defaultCenter().removeObserver(state_.get());
}

void StoryListAPI::deliver(const std::weak_ptr<State>& weak, std::function<void(StoryListAPI&)> work) {
    runOnMainForList([weak, work = std::move(work)] {
        // Locked on the main queue, when the work runs, not when it is queued: the list may be
        // destroyed in between. The lock also keeps the state alive if the work itself drops the
        // list.
        auto state = weak.lock();
        if (state && state->list) work(*state->list);
    });
}

void StoryListAPI::observe() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The handlers stored in the notification centre hold the state weakly, so registering does
    // not keep it alive.
    std::weak_ptr<State> weak = state_;
    using Handler = std::function<void(StoryListAPI&, const platform::UserInfo&)>;
    auto add = [&](const char* name, Handler handler) {
        center.addObserver(
            name,
            [weak, handler = std::move(handler)](const platform::Notification& note) {
                // Handler and user info are copied because delivery may happen after the post has
                // returned, and the same handler serves later posts too.
                deliver(weak, [handler, info = note.userInfo](StoryListAPI& list) { handler(list, info); });
            },
            state_.get());
    };
    add(NotificationNames::storyUpdate, [](StoryListAPI& list, const platform::UserInfo& info) { list.storyUpdated(info); });
    add(NotificationNames::favoritesUpdate, [](StoryListAPI& list, const platform::UserInfo& info) {
        // A notification without a story passes null, which leaves the stories alone and only
        // renews the favorite images.
        list.updateFavorites(platform::userInfoValue<std::shared_ptr<Story>>(info, "story").value_or(nullptr));
    });
    add(NotificationNames::RefreshLists, [](StoryListAPI& list, const platform::UserInfo&) { list.refreshList(); });
    add(NotificationNames::StatisticUpdate, [](StoryListAPI& list, const platform::UserInfo&) { list.statisticUpdate(); });
    // Only the favorites list drops stories when favorites are removed; in an ordinary feed they
    // stay.
    if (state_->isFavorite) {
        add(NotificationNames::remoteUnFavorites,
            [](StoryListAPI& list, const platform::UserInfo&) { list.remoteUnFavorites(); });
    }
}

float StoryListAPI::cellRatio() const { return Kestrevane::shared().projectRatio.load(); }
const std::string& StoryListAPI::feed() const { return state_->feed; }
bool StoryListAPI::isFavorite() const { return state_->isFavorite; }

// ---- loading --------------------------------------------------------------------------------------

void StoryListAPI::getStoriesList() {
    const auto settings = NetworkService::shared().settings();
    ConfigurationCheck check;
    check.serviceKeyKind = FailureKind::storyFailure;
    check.serviceKeyNotification = "StoryFailure";
    check.settingsPhrase = "calling StoryList API methods";
    check.deviceID = true;
    check.userIDSize = true;
    // Without settings the tags are an empty list rather than nothing, so the dereference in the
    // request below has a value unless the check clears it.
    check.tagsToSend = settings ? settings->tags() : std::vector<std::string>{};
    // Leaves before the timing starts and before the load number rises, so a refused call does not
    // cancel a load already running.
    if (check.run()) return;

    auto timingKey = ProfilingManager::shared().startTask(TimingKind::widgetInit, std::nullopt,
                                                          platform::Clock::shared().now());
    std::weak_ptr<State> weak = state_;
    auto loads = state_->loads;
    // Each load takes the next number. If load 1 is still under way when load 2 starts, the
    // counter reads 2, and the answer to load 1 is dropped because 1 differs from 2.
    const std::uint64_t load = ++*loads;
    // Only the latest load of a list that still exists is read and told: a later load answers
    // for the ones it replaced. Lists' answers are read beside one another, so that a large
    // feed does not keep the other lists waiting.
    StoryService::FeedReading reading;
    // The counter is captured through its own shared pointer and is atomic, so this can be asked
    // without locking the main-thread state.
    reading.wanted = [weak, loads, load] { return !weak.expired() && loads->load() == load; };
    reading.inParallel = true;
    StoryService::getStoriesWith(
        state_->feed, *check.tagsToSend, state_->isFavorite,
        [weak, timingKey, load](StoryService::FeedResult result) {
            runOnMainForList([weak, timingKey, load, result = std::move(result)] {
                auto state = weak.lock();
                // Checked again on the main queue: a newer load may have started, or the list may
                // have gone, after the answer was read. The timing is cancelled so that the key
                // does not stay open.
                if (!state || !state->list || state->loads->load() != load)
                    return endHeadlessListTiming(timingKey, false);
                state->list->listLoaded(result.isSuccess() ? result.value() : nullptr, timingKey);
            });
        },
        std::move(reading));
}

void StoryListAPI::listLoaded(const std::shared_ptr<FeedStories>& answer, const std::optional<std::string>& timingKey) {
    // Holds the state for the whole method, as the host's callback may destroy the list and with
    // it the member state_.
    auto state = state_;
    if (!answer) {
        endHeadlessListTiming(timingKey, false);
        // The callback is copied before the call, here and in the other methods, so that a host
        // which resets it or drops the list inside does not destroy the function being run. A
        // failure reports an empty list but keeps the earlier answer and entries.
        if (auto update = storyListUpdate) update({}, std::nullopt, state->feed);
        return;
    }
    state->feedStories = answer;
    state->storiesCellsData = makeCellsData(answer->stories);
    // An absent flag counts as no favorites. The favorites list never asks for previews, since its
    // stories are the favorites.
    if (!state->isFavorite && answer->hasFavorite.value_or(false)) {
        std::weak_ptr<State> weak = state;
        // A load started meanwhile answers for this one.
        const std::uint64_t load = state->loads->load();
        using Previews = Result<std::vector<SimpleStory>, NetworkError>;
        StoryService::getFavoriteItems([weak, answer, timingKey, load](Previews previews) {
            runOnMainForList([weak, answer, timingKey, load, previews = std::move(previews)] {
                auto kept = weak.lock();
                if (!kept || !kept->list || kept->loads->load() != load)
                    return endHeadlessListTiming(timingKey, false);
                // A failed answer (also offline) keeps the previews kept so far.
                kept->list->favoritesLoaded(answer,
                                            previews.isSuccess() ? std::optional<std::vector<SimpleStory>>(previews.value())
                                                                 : std::nullopt,
                                            timingKey);
            });
        });
        // The host is not told yet: stories and favorites reach it in one call from
        // favoritesLoaded.
        return;
    }
    endHeadlessListTiming(timingKey, true);
    if (auto update = storyListUpdate) {
        // Copies the vector, since the callback may start a reload that replaces it. The entries
        // themselves are shared pointers, so later cover updates reach the host's copies as well.
        const auto cells = *state->storiesCellsData;
        update(cells, std::nullopt, state->isFavorite ? std::string() : answer->feed.value_or("default"));
    }
}

void StoryListAPI::favoritesLoaded(const std::shared_ptr<FeedStories>& answer,
                                   const std::optional<std::vector<SimpleStory>>& previews,
                                   const std::optional<std::string>& timingKey) {
    // Stored before the previews are read back below, so the report to the host carries the new
    // ones.
    if (previews) CacheManager::shared().simpleFavorites.setWrappedValue(*previews);
    endHeadlessListTiming(timingKey, true);
    auto favorites = makeFavoritesData(listFavoritePreviews());
    if (auto update = storyListUpdate; update && state_->storiesCellsData) {
        auto cells = *state_->storiesCellsData;
        update(cells, favorites, answer->feed.value_or("default"));
    }
}

void StoryListAPI::setNewFeed(const std::string& feed) {
    // The favorites list is not tied to a feed, so the call is ignored and nothing is reloaded.
    if (state_->isFavorite) return;
    state_->feed = feed;
    getStoriesList();
}

void StoryListAPI::refresh(const std::optional<std::string>& feed) {
    // No feed given means reload the current one; for the favorites list a given feed is ignored
    // but the reload still happens.
    if (feed && !state_->isFavorite) state_->feed = *feed;
    // Forgetting the requested ids lets covers be asked for again as stories become visible,
    // including those whose download failed.
    state_->storiesCache.clear();
    getStoriesList();
}

// ---- cells ----------------------------------------------------------------------------------------

const std::string* StoryListAPI::chosenCoverImage(const Story& story) {
    // The result points into the story, so it holds only while the story's images stay unchanged.
    // Null means there is no image at all.
    if (story.image.empty()) return nullptr;
    const std::string type = Kestrevane::shared().coverQuality == Quality::high ? "h" : "m";
    for (const auto& image : story.image)
        if (image.type == type) return &image.url;
    // No image of the wanted type: with high quality and only an "m" image, that first image is
    // used rather than none.
    return &story.image.front().url;
}

StoryListAPI::Cells StoryListAPI::makeCellsData(const std::vector<std::shared_ptr<Story>>& stories) const {
    Cells cells;
    cells.reserve(stories.size());
    // One look at the tables and the folders for the whole list, none per title.
    PlaceholderReplacer replaced;
    const CoverFiles covers;
    int index = 0;
    for (const auto& entry : stories) {
        // Null entries produce no cell and take no index: for A, null, B the payload indexes are 0
        // and 1.
        if (!entry) continue;
        const Story& story = *entry;
        const platform::UserInfo payload{
            {"id", story.serverID()},
            {"title", replaced(story.statTitle)},
            {"tags", story.tags},
            {"slidesCount", static_cast<int>(story.cardsCount())},
            {"index", index},
            {"feed", state_->feed},
            {"source", std::string("list")},
            {"ugcPayload", story.ugcPayload},
        };
        ++index;
        Cell cell(new StoryCellData(story.serverID(), DataFactory::storyData(payload, StoryType::story)));
        cell->title = replaced(story.title);
        cell->backgroundColor = story.backgroundColor;
        cell->titleColor = story.titleColor;
        cell->opened = story.opened;
        cell->hasAudio = story.hasAudio;
        // The path stays empty while the file is not on disk; loadCover fills it in once the
        // download ends.
        if (!story.video.empty()) cell->coverVideoPath = covers.path(story.video.front().url);
        if (const std::string* image = chosenCoverImage(story)) cell->coverImagePath = covers.path(*image);
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::optional<StoryListAPI::Favorites> StoryListAPI::makeFavoritesData(const std::vector<SimpleStory>& previews) {
    // No favorites is reported as nothing, not as an empty vector, so the host can tell whether to
    // show a favorites cell.
    if (previews.empty()) return std::nullopt;
    Favorites favorites;
    favorites.reserve(previews.size());
    const CoverFiles covers;
    for (const auto& preview : previews) {
        std::shared_ptr<SimpleFavoriteData> entry(new SimpleFavoriteData(preview));
        entry->image = covers.path(entry->image);
        favorites.push_back(std::move(entry));
    }
    return favorites;
}

// ---- covers ---------------------------------------------------------------------------------------

void StoryListAPI::setVisibleWith(const std::vector<std::string>& storyIDs) {
    auto state = state_;
    for (const auto& id : storyIDs) {
        // An impression is recorded on every call, even for a story whose cover was already
        // requested.
        StatisticService::shared().addImpression(id, nullptr, "list");
        // The local state outlives the list, so this test works even if the list was dropped
        // during the call above or by the previous cover.
        if (!state->list) return;
        if (!state->storiesCache.count(id)) loadCover(id);
    }
}

void StoryListAPI::loadCover(const std::string& storyID) {
    auto state = state_;
    // Returns before the id is marked, so a story made visible before the first load can still get
    // its cover later.
    if (!state->feedStories) return;
    // Marked before the download starts, so a repeated call while it is running does not ask
    // again.
    state->storiesCache.insert(storyID);
    std::shared_ptr<Story> story;
    for (const auto& entry : state->feedStories->stories) {
        if (entry && entry->serverID() == storyID) {
            story = entry;
            break;
        }
    }
    if (!story) return;
    std::weak_ptr<State> weak = state;
    auto fetch = [&](const std::string& urlText, bool video) {
        const auto url = platform::URL::makeWeb(urlText);
        // A cover already on disk may be reported at once, and the host may drop the list in that
        // report; the image is then not fetched after the video.
        if (!url || !state->list) return;
        NetworkService::shared().getFile(*url, [weak, storyID, video](NetworkService::DownloadResult<std::string> result) {
            if (result.isFailure()) return;
            // Carries the id, not the entry, because a reload may have rebuilt the entries before
            // the file arrives.
            deliver(weak, [storyID, video, path = result.value()](StoryListAPI& list) {
                list.updateCellCover(storyID, path, video);
            });
        });
    };
    // Copied first: the host's callback may change the story list meanwhile.
    const std::string videoURL = story->video.empty() ? std::string() : story->video.front().url;
    const std::string* image = chosenCoverImage(*story);
    const std::string imageURL = image ? *image : std::string();
    if (!story->video.empty()) fetch(videoURL, true);
    // Only the null test of the pointer is used here; the address comes from the copy taken before
    // the first fetch.
    if (image) fetch(imageURL, false);
}

void StoryListAPI::updateCellCover(const std::string& storyID, const std::string& path, bool video) {
    if (!state_->storiesCellsData) return;
    for (const auto& cell : *state_->storiesCellsData) {
        // Entries are found by id, and only the first match is changed and reported. An id no
        // longer in the list is silently ignored.
        if (cell->storyID != storyID) continue;
        (video ? cell->coverVideoPath : cell->coverImagePath) = path;
        if (auto update = storyUpdate) update(cell);
        return;
    }
}

void StoryListAPI::setVisibleFavorite() { loadFavoriteImages(listFavoritePreviews()); }

void StoryListAPI::loadFavoriteImages(const std::vector<SimpleStory>& previews) {
    if (previews.empty()) {
        if (auto update = favoritesUpdate) update(std::nullopt);
        return;
    }
    auto state = state_;
    std::weak_ptr<State> weak = state;
    const std::size_t count = std::min(previews.size(), kListFavoriteImagesFetched);
    // A report from disk may lead the host to drop the list on the way.
    for (std::size_t i = 0; i < count && state->list; ++i) {
        // A preview without an image still uses one of the four places; a later one does not move
        // up.
        if (previews[i].image.empty()) continue;
        const auto url = platform::URL::makeWeb(previews[i].image.front().url);
        if (!url) continue;
        NetworkService::shared().getFile(*url, [weak](NetworkService::DownloadResult<std::string> result) {
            if (result.isFailure()) return;
            deliver(weak, [](StoryListAPI& list) {
                // Every finished file reports the whole set, rebuilt from the current previews:
                // three downloads can give three reports, each with more paths filled in.
                if (auto update = list.favoritesUpdate) update(makeFavoritesData(listFavoritePreviews()));
            });
        });
    }
}

// ---- notifications ----------------------------------------------------------------------------------

void StoryListAPI::storyUpdated(const platform::UserInfo& info) {
    const auto id = platform::userInfoValue<std::string>(info, "id");
    if (!id) return;
    auto state = state_;
    if (state->feedStories) {
        const auto& stories = state->feedStories->stories;
        for (std::size_t index = 0; index < stories.size(); ++index) {
            const auto& story = stories[index];
            if (!story || story->serverID() != *id) continue;
            // The story object is shared with the answer a reader was given, so the reader sees
            // this change too.
            story->opened = true;
            // Both sides are optional strings; id has a value here, so a missing unfavoriteID
            // compares unequal and leaves the favorite mark alone.
            if (platform::userInfoValue<std::string>(info, "unfavoriteID") == id) story->favorite = false;
            // Only the reader this list opened moves it.
            auto reader = platform::userInfoValue<std::shared_ptr<CurrentStoryViewDelegate>>(info, "reader");
            auto mine = state->reader.lock();
            // Both pointers are brought to the same base type before comparing, as one object can
            // have different addresses under different bases.
            if (reader && *reader && mine && reader->get() == static_cast<CurrentStoryViewDelegate*>(mine.get()) &&
                mine->isOpened()) {
                if (auto update = scrollUpdate) update(static_cast<int>(index));
            }
            break;
        }
    }
    // The scroll callback above may have dropped the list, so it is tested again before its own
    // callback is read.
    if (state->list && state->storiesCellsData) {
        for (const auto& cell : *state->storiesCellsData) {
            if (cell->storyID != *id) continue;
            cell->opened = true;
            if (auto update = state->list->storyUpdate) update(cell);
            break;
        }
    }
    // Reached for any id, even one not in this list or after the list has gone, so the opened mark
    // is stored regardless.
    LocalDataManager::shared().markOpened(*id);
}

void StoryListAPI::updateFavorites(const std::shared_ptr<Story>& story) {
    auto state = state_;
    if (story && state->isFavorite) {
        // The story just added to the favorites joins the list in front, once.
        if (state->feedStories) {
            const auto& stories = state->feedStories->stories;
            const bool listed = std::any_of(stories.begin(), stories.end(), [&](const std::shared_ptr<Story>& entry) {
                return entry && entry->serverID() == story->serverID();
            });
            if (!listed) {
                // A changed copy: a reader opened from the list keeps the answer it was given.
                auto changed = std::make_shared<FeedStories>(*state->feedStories);
                changed->stories.insert(changed->stories.begin(), story);
                state->feedStories = changed;
                // Entries are rebuilt as a whole because the new first story moves every index in
                // the payloads up by one.
                state->storiesCellsData = makeCellsData(changed->stories);
            }
        }
        // Reported even when the story was already listed, since the previews may have changed.
        if (auto update = storyListUpdate; update && state->storiesCellsData) {
            auto cells = *state->storiesCellsData;
            update(cells, makeFavoritesData(listFavoritePreviews()), state->feed);
        }
    }
    if (state->list) state->list->loadFavoriteImages(listFavoritePreviews());
}

// Unlike refresh, this keeps the requested ids, so covers already asked for are not downloaded
// again.
void StoryListAPI::refreshList() { getStoriesList(); }

void StoryListAPI::statisticUpdate() {
    if (Kestrevane::shared().isStatisticDisabled()) return;
    auto update = storyListUpdate;
    if (!update) return;
    const auto& answer = state_->feedStories;
    const std::string feedText = answer && answer->feed ? *answer->feed : std::string("default");
    // Before the first load the host gets an empty list together with the favorites kept so far.
    update(state_->storiesCellsData.value_or(Cells{}), makeFavoritesData(listFavoritePreviews()), feedText);
}

void StoryListAPI::remoteUnFavorites() {
    auto state = state_;
    if (!state->feedStories) return;
    std::set<std::string> kept;
    // The kept previews decide which stories remain. With A, B, C listed and previews for A and C,
    // B is removed.
    for (const auto& preview : listFavoritePreviews()) kept.insert(preview.serverID);
    auto changed = std::make_shared<FeedStories>(*state->feedStories);
    const auto before = changed->stories.size();
    std::erase_if(changed->stories,
                  [&](const std::shared_ptr<Story>& story) { return !story || !kept.count(story->serverID()); });
    // The count alone tells whether anything was removed, since stories are only erased here; if
    // nothing was, neither the entries nor the host are touched.
    if (changed->stories.size() == before) return;
    // A changed copy: a reader opened from the list keeps the answer it was given.
    state->feedStories = changed;
    state->storiesCellsData = makeCellsData(changed->stories);
    if (auto update = storyListUpdate) {
        auto cells = *state->storiesCellsData;
        update(cells, makeFavoritesData(listFavoritePreviews()), state->feed);
    }
}

// ---- opening a story --------------------------------------------------------------------------------

void StoryListAPI::selectStoryCellWith(const std::string& id) {
    if (!state_->feedStories) return;
    std::shared_ptr<Story> story;
    for (const auto& entry : state_->feedStories->stories) {
        if (entry && entry->serverID() == id) {
            story = entry;
            break;
        }
    }
    if (!story) return;
    // The order is a priority: a story with both a deep link and a game opens the link, and the
    // reader is used only when it has neither.
    if (!story->deepLink.empty()) return openDeepLink(*story);
    if (story->deepGame.id) return openGame(*story);
    presentReader(*story);
}

void StoryListAPI::openDeepLink(const Story& story) {
    const auto& answer = state_->feedStories;
    // Copied: the host's callbacks on the way may drop the list.
    const std::string storyID = story.serverID(), link = story.deepLink, feed = state_->feed;
    StoryTapActions::openDeepLink(storyID, link, answer ? answer->id : std::nullopt, feed);
}

void StoryListAPI::openGame(const Story& story) {
    // The id is read without a test; selectStoryCellWith calls this only when the story has one.
    const std::string storyID = story.serverID(), gameID = *story.deepGame.id;
    StoryTapActions::openGame(storyID, gameID);
}

void StoryListAPI::presentReader(const Story& chosen) {
    auto& entry = Kestrevane::shared();
    // listReader belongs to the shared entry, so an open reader from any list blocks a second one.
    if (auto open = entry.listReader.lock(); open && open->isOpened()) return;
    entry.showAction = ShowStoryAction::open;

    std::vector<std::shared_ptr<Story>> stories;
    for (const auto& story : state_->feedStories->stories)
        if (story && !story->readerHidden) stories.push_back(story);
    // Every story hidden from the reader: it would have nothing to show.
    if (stories.empty()) return;
    // The first shown story is the fallback: if B is chosen from A, B, C but is hidden from the
    // reader, reading starts at A.
    std::string startID = stories.front()->serverID();
    for (const auto& story : stories) {
        if (story->serverID() == chosen.serverID()) {
            startID = story->serverID();
            break;
        }
    }

    auto reader = Reader::create();
    entry.listReader = reader;
    // Kept weakly so the list does not prolong the reader's life; storyUpdated compares against it
    // to scroll only for its own reader.
    state_->reader = reader;
    reader->setFeed(state_->feed);
    // Shares the answer object. This is why later additions and removals are made on a copy.
    reader->feedStories = state_->feedStories;
    reader->storyType = StoryType::story;
    reader->setDelegate(std::static_pointer_cast<ReaderDeleagate>(entry.shared_from_this()));
    reader->stories = std::move(stories);
    // Over the top-most controller; a missing or busy presenter shows nothing, and the
    // reader, held by nothing else, goes away.
    reader->show(nullptr, startID, StorySource::list, entry.panelSettings);
}

} // namespace kestrevane
