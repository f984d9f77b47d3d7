// The entry object's fallbacks for the services of higher areas that nobody registered: each
// says once that its service is not available and answers every caller with "no result".
#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/core/FavoritesCounter.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/GameReaderOpening.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/core/MediaCacheSetup.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReachabilityStarter.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/core/StoryAssetDownloads.h"
#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// Reads like a client that was never configured: no keys, no settings, no sandbox and no session.
// Setters drop their value, so setServiceKey("k") followed by serviceKey() still gives nullopt.
class UnavailableNetworkClient final : public Unavailable<NetworkClient> {
public:
    // Unavailable here is the base's injected class name, so its template argument need not be
    // repeated.
    UnavailableNetworkClient() : Unavailable("Network client", "network") {}
    // __func__ is passed from the override itself so that the name handed on is "serviceKey";
    // taken inside the helper it would be "none".
    std::optional<std::string> serviceKey() const override { return none(__func__); }
    void setServiceKey(std::optional<std::string>) override { unavailable(__func__); }
    std::optional<std::string> testKey() const override { return none(__func__); }
    void setTestKey(std::optional<std::string>) override { unavailable(__func__); }
    bool sandBox() const override {
        unavailable(__func__);
        return false;
    }
    void setSandBox(bool) override { unavailable(__func__); }
    // Absent settings look the same as settings not set yet, so callers need to handle nullopt in
    // either case.
    std::optional<Settings> settings() const override {
        unavailable(__func__);
        return std::nullopt;
    }
    void setSettings(std::optional<Settings>) override { unavailable(__func__); }
    // False means no change is in progress, so a caller that waits for a settings change to end is
    // not held up.
    bool isSettingsChanging() const override {
        unavailable(__func__);
        return false;
    }
    std::optional<Settings> dashSettings() const override {
        unavailable(__func__);
        return std::nullopt;
    }
    // Callers that need a session have to take their no-session path here.
    bool hasSession() const override {
        unavailable(__func__);
        return false;
    }
    // The one override in this class with an effect beyond the notice: observers of CacheCleared
    // hear of the clearing just as they would if a folder had existed.
    void removeCacheFolder() override {
        unavailable(__func__);
        // There is no folder to remove; the clearing is still announced.
        platform::NotificationCenter::defaultCenter().post(NotificationNames::CacheCleared);
    }

private:
    // Shared by the getters of optional texts; it is const because they are, and it needs the
    // caller's name as an argument.
    std::optional<std::string> none(const char* function) const {
        unavailable(function);
        return std::nullopt;
    }
};

// startMonitoring() returns normally without starting anything, and its void result gives the
// caller no sign of that.
class UnavailableReachabilityStarter final : public Unavailable<ReachabilityStarter> {
public:
    UnavailableReachabilityStarter() : Unavailable("Reachability monitor", "network") {}
    void startMonitoring() override { unavailable(__func__); }
};

// The argument of setUp() is ignored and not kept, so a later set-up has to pass it again.
class UnavailableMediaCacheSetup final : public Unavailable<MediaCacheSetup> {
public:
    UnavailableMediaCacheSetup() : Unavailable("Media cache", "cache") {}
    void setUp(const std::string&) override { unavailable(__func__); }
};

// clear() has no result or completion, so the caller carries on as if the stores had been emptied.
class UnavailableScriptDataStores final : public Unavailable<ScriptDataStores> {
public:
    UnavailableScriptDataStores() : Unavailable("Script data store", "cache") {}
    void clear() override { unavailable(__func__); }
};

// Lets a cache clearing run through its download step without having to ask first whether a
// downloader exists.
class UnavailableStoryAssetDownloads final : public Unavailable<StoryAssetDownloads> {
public:
    UnavailableStoryAssetDownloads() : Unavailable("Story asset downloader", "cache") {}
    void cancelDownloads() override { unavailable(__func__); }
};

// An index that stays empty: what add() receives is dropped, so fileName() finds nothing for the
// same key afterwards.
class UnavailableFileCacheIndex final : public Unavailable<FileCacheIndex> {
public:
    UnavailableFileCacheIndex() : Unavailable("File cache", "cache") {}
    void add(const std::string&, const std::string&, const std::string&, std::int64_t) override {
        unavailable(__func__);
    }
    void touch(const std::string&) override { unavailable(__func__); }
    // nullopt is a miss, which makes the caller treat the file as not cached.
    std::optional<std::string> fileName(const std::string&) override {
        unavailable(__func__);
        return std::nullopt;
    }
    void forget(const std::string&) override { unavailable(__func__); }
    // The predicate is not called for any file, so a caller must not count on side effects inside
    // it.
    void removeFiles(const std::function<bool(const std::string&)>&) override { unavailable(__func__); }
    void reset() override { unavailable(__func__); }
};

class UnavailableFavoritesCounter final : public Unavailable<FavoritesCounter> {
public:
    UnavailableFavoritesCounter() : Unavailable("Favorites counter", "cache") {}
    // Zero cannot be told apart from a user who really has no favorites.
    int favoritesCount() override {
        unavailable(__func__);
        return 0;
    }
};

// Keeps no on, off or allowed state, so these calls can come in any order and a service registered
// later learns nothing from them.
class UnavailableReadingStatistics final : public Unavailable<ReadingStatistics> {
public:
    UnavailableReadingStatistics() : Unavailable("Reading statistics service", "network") {}
    void stop() override { unavailable(__func__); }
    void switchedOn() override { unavailable(__func__); }
    void switchedOff() override { unavailable(__func__); }
    void setAllowed(bool) override { unavailable(__func__); }
};

// Hands out no task identifiers and records no times, which turns a start and complete pair into
// two notices without a measurement.
class UnavailableProfiling final : public Unavailable<Profiling> {
public:
    UnavailableProfiling() : Unavailable("Profiling", "profiling") {}
    // Without an identifier the caller has nothing to pass to completeTask() or cancelTask(), so
    // it should skip both.
    std::optional<std::string> startTask(int, std::optional<std::string>, double) override {
        unavailable(__func__);
        return std::nullopt;
    }
    void completeTask(const std::string&, double, int, std::optional<std::string>) override { unavailable(__func__); }
    void cancelTask(const std::string&) override { unavailable(__func__); }
    void setNeedProfiling(bool) override { unavailable(__func__); }
    // The return type has no absent value, so an empty key stands for "no timing started";
    // removeAllFavorites() of StoryRequests accepts such a key.
    std::string startRemoveAllFavoritesTiming() override {
        unavailable(__func__);
        return {};
    }
};

// Each completion runs on the caller's thread before the method returns. Callers must therefore
// have any state the completion reads ready before they make the request.
class UnavailableStoryRequests final : public Unavailable<StoryRequests> {
public:
    UnavailableStoryRequests() : Unavailable("Story service", "network") {}
    void loadWidgetStories(const Tags&, std::function<void(std::optional<std::vector<WidgetStory>>)> complete) override {
        unavailable(__func__);
        // nullopt reports a failure, while an empty vector would claim that the feed loaded
        // without stories. The check is needed because calling an empty std::function throws
        // std::bad_function_call.
        if (complete) complete(std::nullopt);
    }
    void removeFromFavorite(const std::string&, BoolCompletion complete) override { refuse(__func__, complete); }
    void removeAllFavorites(const std::string&, BoolCompletion complete) override { refuse(__func__, complete); }
    void loadSingleForReader(const std::string&, BoolCompletion complete) override { refuse(__func__, complete); }

private:
    // The common ending of the three yes-or-no requests: notice first, then one false. The caller
    // passes its own __func__, since the name taken here would be "refuse".
    void refuse(const char* function, const BoolCompletion& complete) const {
        unavailable(function);
        if (complete) complete(false);
    }
};

// Presents nothing: the controller, the tags and the panel settings are ignored, and false is the
// only sign the caller gets.
class UnavailableReaderPresenter final : public Unavailable<ReaderPresenter> {
public:
    UnavailableReaderPresenter() : Unavailable("Reader presenter", "reader") {}
    void showSingleStory(const std::string&, std::shared_ptr<platform::ViewController>, bool,
                         std::optional<PanelSettings>, BoolCompletion complete) override {
        unavailable(__func__);
        // The completion runs before showSingleStory() returns, so it can come earlier than code
        // placed after the call.
        if (complete) complete(false);
    }
    void showOnboardings(const std::string&, int, std::shared_ptr<platform::ViewController>, std::optional<Tags>,
                         std::optional<PanelSettings>, BoolCompletion complete) override {
        unavailable(__func__);
        if (complete) complete(false);
    }
};

// A load ends in an error with a reason, while showing a reader ends in a plain false, because its
// callback has no room for an error.
class UnavailableStackFeeds final : public Unavailable<StackFeeds> {
public:
    UnavailableStackFeeds() : Unavailable("Stack feed service", "reader") {}
    void loadStackFeed(std::optional<std::string>, LoadCompletion complete) override {
        unavailable(__func__);
        if (complete) {
            // The result's value is itself optional, so success with nullopt would mean a load
            // that found no feed. Failure keeps a missing service distinct from that; reason()
            // supplies the explanation beside the fixed headline.
            complete(Result<std::optional<StackFeedObject>, KSVError>::failure(
                KSVError::make("Failed to load the stack feed", reason())));
        }
    }
    // The object is not looked at, so its deep link is not followed either.
    void showStackReader(const StackFeedObject&, std::optional<PanelSettings>, std::function<void(bool)> showing) override {
        unavailable(__func__);
        if (showing) showing(false);
    }
};

// Preloading reports an error that carries a reason; both ways of showing a message only report
// false.
class UnavailableInAppMessages final : public Unavailable<InAppMessages> {
public:
    UnavailableInAppMessages() : Unavailable("In-app message service", "iam") {}
    void preload(std::optional<Tags>, Tags, std::function<void(Result<bool, KSVError>)> complete) override {
        unavailable(__func__);
        // This is a failure, not a success holding false: a caller that tests only the Boolean of
        // a successful result would miss the difference.
        if (complete) complete(Result<bool, KSVError>::failure(KSVError::make("Failed to preload in app messages data", reason())));
    }
    void showByID(const std::string&, bool, BoolCompletion complete) override {
        unavailable(__func__);
        if (complete) complete(false);
    }
    // The event name and tags are not matched against anything, so false here does not mean that
    // no message fits the event.
    void showByEvent(const std::string&, bool, std::optional<Tags>, Tags, BoolCompletion complete) override {
        unavailable(__func__);
        if (complete) complete(false);
    }
};

// clearCache() finishes silently while preload() reports a failure, since only preload() has a
// completion to tell.
class UnavailableBanners final : public Unavailable<Banners> {
public:
    UnavailableBanners() : Unavailable("Banner service", "banner") {}
    void clearCache() override { unavailable(__func__); }
    void preload(const std::string&, Tags, std::function<void(Result<bool, KSVError>)> complete) override {
        unavailable(__func__);
        // The completion is called once and inside preload(), so a caller that shows a loading
        // state should enter it before the call.
        if (complete) complete(Result<bool, KSVError>::failure(KSVError::make("Failed to preload banners data", reason())));
    }
};

// Only open() answers its caller. Cancelling, preloading and closing return without a result, and
// are harmless to repeat as no game state is kept.
class UnavailableGames final : public Unavailable<Games> {
public:
    UnavailableGames() : Unavailable("Game service", "reader") {}
    void cancelTasks() override { unavailable(__func__); }
    void preload() override { unavailable(__func__); }
    void open(const GameOpening&, std::optional<platform::UserInfo>, std::function<void(bool)> complete) override {
        unavailable(__func__);
        // False arrives before open() returns, and the game opening and user info are dropped, so
        // nothing is retried later.
        if (complete) complete(false);
    }
    void close() override { unavailable(__func__); }
};

// Makes no reader, keeps no hold on the host and does not call the callback it is given.
class UnavailableGameReaderOpening final : public Unavailable<GameReaderOpening> {
public:
    UnavailableGameReaderOpening() : Unavailable("Game reader", "reader") {}
    std::shared_ptr<platform::ViewController> makeGameReader(const GameOpening&, const std::shared_ptr<GameReaderHost>&,
                                                             std::optional<platform::UserInfo>,
                                                             std::function<void()>) override {
        unavailable(__func__);
        // Callers must test for null before presenting the controller.
        return nullptr;
    }
};

} // namespace

// The classes above are local to this file, so the fallback() functions that create them have to
// be defined here too. Each call makes a new object, and callers see only the service interface. A
// further service needs both a class above and a function here.
std::shared_ptr<NetworkClient> NetworkClient::fallback() { return std::make_shared<UnavailableNetworkClient>(); }
std::shared_ptr<ReachabilityStarter> ReachabilityStarter::fallback() {
    return std::make_shared<UnavailableReachabilityStarter>();
}
std::shared_ptr<MediaCacheSetup> MediaCacheSetup::fallback() { return std::make_shared<UnavailableMediaCacheSetup>(); }
std::shared_ptr<ScriptDataStores> ScriptDataStores::fallback() {
    return std::make_shared<UnavailableScriptDataStores>();
}
std::shared_ptr<StoryAssetDownloads> StoryAssetDownloads::fallback() {
    return std::make_shared<UnavailableStoryAssetDownloads>();
}
std::shared_ptr<FileCacheIndex> FileCacheIndex::fallback() { return std::make_shared<UnavailableFileCacheIndex>(); }
std::shared_ptr<FavoritesCounter> FavoritesCounter::fallback() {
    return std::make_shared<UnavailableFavoritesCounter>();
}
std::shared_ptr<ReadingStatistics> ReadingStatistics::fallback() {
    return std::make_shared<UnavailableReadingStatistics>();
}
std::shared_ptr<Profiling> Profiling::fallback() { return std::make_shared<UnavailableProfiling>(); }
std::shared_ptr<StoryRequests> StoryRequests::fallback() { return std::make_shared<UnavailableStoryRequests>(); }
std::shared_ptr<ReaderPresenter> ReaderPresenter::fallback() { return std::make_shared<UnavailableReaderPresenter>(); }
std::shared_ptr<StackFeeds> StackFeeds::fallback() { return std::make_shared<UnavailableStackFeeds>(); }
std::shared_ptr<InAppMessages> InAppMessages::fallback() { return std::make_shared<UnavailableInAppMessages>(); }
std::shared_ptr<Banners> Banners::fallback() { return std::make_shared<UnavailableBanners>(); }
std::shared_ptr<Games> Games::fallback() { return std::make_shared<UnavailableGames>(); }
std::shared_ptr<GameReaderOpening> GameReaderOpening::fallback() {
    return std::make_shared<UnavailableGameReaderOpening>();
}

} // namespace kestrevane
