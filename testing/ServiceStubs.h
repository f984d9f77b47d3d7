/*
 * Implements the area interfaces with public std::function fields that a test fills in. Plain
 * notifications go through stubs::run, while an operation that has both a handler and a completion
 * passes the completion on, and the handler then has to run it; GamesStub differs and answers by
 * itself. Without a handler the completion runs at once, inside the call. Some stubs also hold
 * state a test can read or preset, such as opened, previews and stored. Nothing here is locked, so
 * set the handlers before other threads call the stub.
 */
#pragma once
// Test stand-ins for the area interfaces: each operation runs the handler a test set for it
// (`on…`); without one it does nothing and answers "no result" (false, nothing, empty), so
// every completion still runs exactly once. Register them with ScopedService.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/MediaCacheSetup.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/core/StoryAssetDownloads.h"
#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/network/FontAssetLoader.h"
#include "KestrevaneSDK/network/StatisticsSink.h"
#include "KestrevaneSDK/network/StoryAssets.h"

namespace kestrevane::testing {

namespace stubs {
// Args is deduced from the handler alone, because type_identity_t keeps the arguments out of
// deduction; a value of another type then converts to the handler's parameter type instead of
// failing to match. With the value types used here, a handler gets its own copies.
template <class... Args>
void run(const std::function<void(Args...)>& handler, std::type_identity_t<Args>... args) {
    // Calling an empty std::function throws std::bad_function_call, hence the test.
    if (handler) handler(std::move(args)...);
}
} // namespace stubs

class MediaCacheSetupStub final : public MediaCacheSetup {
public:
    std::function<void(std::string)> onSetUp;
    void setUp(const std::string& rootPath) override { stubs::run(onSetUp, rootPath); }
};

class ScriptDataStoresStub final : public ScriptDataStores {
public:
    std::function<void()> onClear;
    void clear() override { stubs::run(onClear); }
};

class StoryAssetDownloadsStub final : public StoryAssetDownloads {
public:
    std::function<void()> onCancelDownloads;
    void cancelDownloads() override { stubs::run(onCancelDownloads); }
};

/// Operations without a handler go to `next` when it is set (e.g. the registered index).
class FileCacheIndexStub final : public FileCacheIndex {
public:
    // Shared ownership keeps the wrapped index alive while the stub stands in for it. It must not
    // be the stub itself, or touch would call itself without end.
    std::shared_ptr<FileCacheIndex> next;
    std::function<void(std::string, std::string, std::string, std::int64_t)> onAdd;
    std::function<void()> onReset;
    void add(const std::string& key, const std::string& linkKey, const std::string& fileName,
             std::int64_t size) override {
        // A handler replaces the forwarding: onAdd has to call next->add itself if the entry
        // should still reach the wrapped index.
        if (onAdd) return onAdd(key, linkKey, fileName, size);
        if (next) next->add(key, linkKey, fileName, size);
    }
    void touch(const std::string& key) override {
        if (next) next->touch(key);
    }
    std::optional<std::string> fileName(const std::string& key) override {
        // The stub stores nothing, so without next each key is unknown, even one just passed to
        // add.
        return next ? next->fileName(key) : std::nullopt;
    }
    void forget(const std::string& key) override {
        if (next) next->forget(key);
    }
    void removeFiles(const std::function<bool(const std::string&)>& matching) override {
        if (next) next->removeFiles(matching);
    }
    void reset() override {
        // As with add, the handler takes the place of next->reset(), so the entries in next stay.
        if (onReset) return onReset();
        if (next) next->reset();
    }
};

class ReadingStatisticsStub final : public ReadingStatistics {
public:
    std::function<void()> onStop, onSwitchedOn, onSwitchedOff;
    std::function<void(bool)> onSetAllowed;
    void stop() override { stubs::run(onStop); }
    void switchedOn() override { stubs::run(onSwitchedOn); }
    void switchedOff() override { stubs::run(onSwitchedOff); }
    void setAllowed(bool allowed) override { stubs::run(onSetAllowed, allowed); }
};

class ProfilingStub final : public Profiling {
public:
    std::function<std::optional<std::string>(int, std::optional<std::string>, double)> onStartTask;
    std::function<void(std::string, double, int, std::optional<std::string>)> onCompleteTask;
    std::function<void(std::string)> onCancelTask;
    std::function<void(bool)> onSetNeedProfiling;
    std::function<std::string()> onStartRemoveAllFavoritesTiming;
    std::optional<std::string> startTask(int kind, std::optional<std::string> name, double date) override {
        // Without a handler no task key is given out; startRemoveAllFavoritesTiming has no
        // optional to return and gives an empty key instead.
        return onStartTask ? onStartTask(kind, std::move(name), date) : std::nullopt;
    }
    void completeTask(const std::string& key, double date, int kind, std::optional<std::string> name) override {
        stubs::run(onCompleteTask, key, date, kind, std::move(name));
    }
    void cancelTask(const std::string& key) override { stubs::run(onCancelTask, key); }
    void setNeedProfiling(bool need) override { stubs::run(onSetNeedProfiling, need); }
    std::string startRemoveAllFavoritesTiming() override {
        return onStartRemoveAllFavoritesTiming ? onStartRemoveAllFavoritesTiming() : std::string();
    }
};

class StoryRequestsStub final : public StoryRequests {
public:
    using WidgetCompletion = std::function<void(std::optional<std::vector<WidgetStory>>)>;
    std::function<void(Tags, WidgetCompletion)> onLoadWidgetStories;
    // These share one shape so that answer() can serve them; the string is a story ID, except for
    // onRemoveAllFavorites, where it is the timing key.
    std::function<void(std::string, BoolCompletion)> onRemoveFromFavorite, onRemoveAllFavorites, onLoadSingleForReader;
    void loadWidgetStories(const Tags& tags, WidgetCompletion complete) override {
        if (onLoadWidgetStories) return onLoadWidgetStories(tags, std::move(complete));
        // Answers nullopt rather than an empty vector, so a caller can tell a missing result from
        // an empty list of stories.
        if (complete) complete(std::nullopt);
    }
    void removeFromFavorite(const std::string& storyID, BoolCompletion complete) override {
        answer(onRemoveFromFavorite, storyID, std::move(complete));
    }
    void removeAllFavorites(const std::string& timingKey, BoolCompletion complete) override {
        answer(onRemoveAllFavorites, timingKey, std::move(complete));
    }
    void loadSingleForReader(const std::string& storyID, BoolCompletion complete) override {
        answer(onLoadSingleForReader, storyID, std::move(complete));
    }

private:
    // Common path of the three operations above that end in a bool. A handler takes over the
    // completion, so the false below is sent only when there is no handler.
    static void answer(const std::function<void(std::string, BoolCompletion)>& handler, const std::string& value,
                       BoolCompletion complete) {
        if (handler) return handler(value, std::move(complete));
        if (complete) complete(false);
    }
};

class ReaderPresenterStub final : public ReaderPresenter {
public:
    std::function<void(std::string, std::shared_ptr<platform::ViewController>, bool, std::optional<PanelSettings>,
                       BoolCompletion)>
        onShowSingleStory;
    void showSingleStory(const std::string& storyID, std::shared_ptr<platform::ViewController> target, bool once,
                         std::optional<PanelSettings> panelSettings, BoolCompletion complete) override {
        // The early return leaves the answer to the handler; going on would use a completion that
        // has been moved from.
        if (onShowSingleStory) return onShowSingleStory(storyID, std::move(target), once, panelSettings, std::move(complete));
        if (complete) complete(false);
    }
    // No handler exists for onboardings: the request is dropped and answered with false.
    void showOnboardings(const std::string&, int, std::shared_ptr<platform::ViewController>, std::optional<Tags>,
                         std::optional<PanelSettings>, BoolCompletion complete) override {
        if (complete) complete(false);
    }
};

class StackFeedsStub final : public StackFeeds {
public:
    std::function<void(std::optional<std::string>, LoadCompletion)> onLoadStackFeed;
    void loadStackFeed(std::optional<std::string> feed, LoadCompletion complete) override {
        if (onLoadStackFeed) return onLoadStackFeed(std::move(feed), std::move(complete));
        // This is a failure, not a success holding nullopt, so the caller sees an error. A test
        // that wants "no feed" sets a handler that completes with an empty optional.
        if (complete) complete(Result<std::optional<StackFeedObject>, KSVError>::failure(KSVError::make("stub")));
    }
    void showStackReader(const StackFeedObject&, std::optional<PanelSettings>, std::function<void(bool)> showing) override {
        if (showing) showing(false);
    }
};

class BannersStub final : public Banners {
public:
    std::function<void()> onClearCache;
    void clearCache() override { stubs::run(onClearCache); }
    // Has no handler, so preloading fails with the "stub" error whatever the test sets.
    void preload(const std::string&, Tags, std::function<void(Result<bool, KSVError>)> complete) override {
        if (complete) complete(Result<bool, KSVError>::failure(KSVError::make("stub")));
    }
};

class GamesStub final : public Games {
public:
    std::function<void()> onCancelTasks, onPreload, onClose;
    std::function<void(const std::string& gameID)> onOpen;
    /// Every game asked for, with its story when it has one.
    std::vector<GameOpening> opened;
    void cancelTasks() override { stubs::run(onCancelTasks); }
    void preload() override { stubs::run(onPreload); }
    void open(const GameOpening& game, std::optional<platform::UserInfo>, std::function<void(bool)> complete) override {
        // Recorded before the handler runs, so onOpen can already read opened.back(). Repeated
        // requests are kept too, and the stub never empties the list.
        opened.push_back(game);
        if (onOpen) onOpen(game.gameID);
        // Sent even when onOpen is set, since that handler receives only the game ID and has no
        // completion to run.
        if (complete) complete(false);
    }
    void close() override { stubs::run(onClose); }
};

class FavoritePreviewsStub final : public FavoritePreviews {
public:
    std::function<void()> onClear;
    std::vector<SimpleStory> previews;
    void change(const std::function<void(std::vector<SimpleStory>&)>& change) override {
        // The callback edits the stub's own list in place, so its changes are there for the next
        // call and for the test.
        if (change) change(previews);
    }
    void clear() override {
        // Emptied first, so onClear already finds no previews.
        previews.clear();
        stubs::run(onClear);
    }
};

class StoryAssetsStub final : public StoryAssets {
public:
    std::function<void(std::vector<StoryAsset>)> onReplace;
    std::vector<StoryAsset> stored;
    void replace(std::vector<StoryAsset> assets) override {
        // The handler gets a copy and runs before stored changes, so assets() called inside it
        // still returns the earlier list. Moving the vector first would leave nothing dependable
        // to pass on.
        stubs::run(onReplace, assets);
        stored = std::move(assets);
    }
    std::vector<StoryAsset> assets() override { return stored; }
};

class FontAssetLoaderStub final : public FontAssetLoader {
public:
    std::function<void(std::vector<StoryAsset>, std::function<void()>)> onRegisterFonts;
    void registerFonts(std::vector<StoryAsset> fonts, std::function<void()> done) override {
        // A handler receives done as well, which lets a test hold it back and finish the
        // registration later; without one, done runs before the call returns.
        if (onRegisterFonts) return onRegisterFonts(std::move(fonts), std::move(done));
        if (done) done();
    }
};

class StatisticsSinkStub final : public StatisticsSink {
public:
    // One handler serves three kinds, told apart by its first argument.
    // setIAMStatisticsAllowed(false) arrives as ("iam", false), so a test can log the calls of all
    // kinds in one list, in order.
    std::function<void(std::string, bool)> onSetAllowed;
    // Takes the kind, the user ID, which may be absent, and the session ID.
    std::function<void(std::string, std::optional<std::string>, std::string)> onStart;
    void setEventStatisticsAllowed(bool allowed) override { stubs::run(onSetAllowed, std::string("event"), allowed); }
    void setIAMStatisticsAllowed(bool allowed) override { stubs::run(onSetAllowed, std::string("iam"), allowed); }
    void setBannerStatisticsAllowed(bool allowed) override { stubs::run(onSetAllowed, std::string("banner"), allowed); }
    void startEventStatistics(std::optional<std::string> userID, std::string sessionID) override {
        stubs::run(onStart, std::string("event"), std::move(userID), std::move(sessionID));
    }
    void startIAMStatistics(std::optional<std::string> userID, std::string sessionID) override {
        stubs::run(onStart, std::string("iam"), std::move(userID), std::move(sessionID));
    }
    void startBannerStatistics(std::optional<std::string> userID, std::string sessionID) override {
        stubs::run(onStart, std::string("banner"), std::move(userID), std::move(sessionID));
    }
};

} // namespace kestrevane::testing
