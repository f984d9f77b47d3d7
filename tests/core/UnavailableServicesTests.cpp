// The services the lower areas call in the higher ones, while nobody has registered them: each
// says once that it is not available, at its area's log level, and still answers every caller
// exactly once with "no result".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Banners.h"
#include "KestrevaneSDK/core/FavoritesCounter.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/core/MediaCacheSetup.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReachabilityStarter.h"
#include "KestrevaneSDK/core/ReaderPresenter.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/core/StoryAssetDownloads.h"
#include "KestrevaneSDK/core/StoryRequests.h"
#include "KestrevaneSDK/models/FavoritePreviews.h"
#include "KestrevaneSDK/network/EditorArchiveDownload.h"
#include "KestrevaneSDK/network/FontAssetLoader.h"
#include "KestrevaneSDK/network/StatisticsSink.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/util/ImageDownloads.h"
#include "KestrevaneSDK/util/LoadedEditor.h"
#include "KestrevaneSDK/util/LogSink.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/SettingsLanguage.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

/// Counts the answers callers get; `wrong` counts answers other than "no result".
struct Tally {
    // Takes whether the answer was the right empty one, not the answer itself; each caller turns
    // its own result into that bool first.
    void operator()(bool noResult) {
        ++answers;
        if (!noResult) ++wrong;
    }
    int answers = 0;
    int wrong = 0;
};

// Registers null for an interface. The handle is returned as shared_ptr<void> so that one function
// type fits all interfaces; shared_ptr remembers the real type, so releasing the handle still runs
// the ScopedService destructor, which puts the earlier registration back.
template <class Interface>
std::shared_ptr<void> withdraw() {
    return std::make_shared<ScopedService<Interface>>(nullptr);
}

// With null registered, this still returns an object, the fallback, so the cases call it without a
// null check.
template <class Interface>
std::shared_ptr<Interface> service() {
    return AreaService<Interface>::get();
}

struct Case {
    // The exact text of the log record, compared in full; it also labels the case when a check
    // fails.
    std::string notice;
    KSVLogLevel level;
    // A plain function pointer is enough, since the withdraw instances capture nothing. The
    // service stays withdrawn for as long as the returned handle is held.
    std::shared_ptr<void> (*withdraw)();
    /// The number of operations `callEach` calls.
    int operations;
    /// Calls every operation of the interface once; each caller's answer goes to the tally.
    std::function<void(Tally&)> callEach;
};

using Done = std::function<void(bool)>;
// Counts false as the right answer. The callback holds the tally by reference, so the tally has to
// outlive answers that are still on their way.
Done isFalse(Tally& t) {
    return [&t](bool value) { t(!value); };
}
// Asks for a failure and for the exact reason. The reason is copied into the callback, which may
// run after the caller's string is gone.
std::function<void(Result<bool, KSVError>)> fails(Tally& t, const std::string& reason) {
    return [&t, reason](Result<bool, KSVError> result) {
        t(result.isFailure() && result.error().localizedFailureReason == reason);
    };
}

std::vector<Case> cases() {
    // The lambdas below copy the address, because they run after this function has returned and
    // its locals are gone.
    const auto url = *platform::URL::make("https://cdn.example.com/a.png");
    return {
        {"Settings language is not available", KSVLogLevel::initializ, withdraw<SettingsLanguage>, 1,
         [](Tally& t) { t(!service<SettingsLanguage>()->language()); }},
        {"Placeholder source is not available", KSVLogLevel::initializ, withdraw<PlaceholderSource>, 1,
         [](Tally& t) { t(service<PlaceholderSource>()->tables() == PlaceholderTables{}); }},
        {"Loaded editor service is not available", KSVLogLevel::initializ, withdraw<LoadedEditor>, 1,
         [](Tally& t) { t(!service<LoadedEditor>()->folder()); }},
        {"Image downloader is not available", KSVLogLevel::network, withdraw<ImageDownloads>, 1,
         [url](Tally& t) { service<ImageDownloads>()->getImage(url, [&t](auto image) { t(image == nullptr); }); }},
        {"Network client is not available", KSVLogLevel::network, withdraw<NetworkClient>, 10,
         [](Tally& t) {
             // Setters are followed by their getters, which must still answer empty or false: the
             // fallback stores nothing. One call makes ten answers, so three rounds make thirty.
             auto client = service<NetworkClient>();
             // Created before removeCacheFolder so that it hears the post, and new in each call so
             // that the count is one rather than a sum over the rounds.
             NotificationRecorder cleared({"CacheCleared"});
             t(!client->serviceKey());
             client->setServiceKey("key-0123456789");
             t(!client->serviceKey());
             t(!client->testKey());
             client->setTestKey("test");
             t(!client->testKey());
             client->setSandBox(true);
             t(!client->sandBox());
             client->setSettings(Settings("u", std::nullopt, false, {}));
             t(!client->settings());
             t(!client->isSettingsChanging());
             t(!client->dashSettings());
             t(!client->hasSession());
             client->removeCacheFolder();
             t(cleared.count("CacheCleared") == 1);  // the clearing is still announced
         }},
        {"Reachability monitor is not available", KSVLogLevel::network, withdraw<ReachabilityStarter>, 1,
         [](Tally& t) {
             // There is no result to look at, so t(true) notes only that the call came back. Cases
             // below with calls of this kind do the same.
             service<ReachabilityStarter>()->startMonitoring();
             t(true);
         }},
        {"Media cache is not available", KSVLogLevel::cache, withdraw<MediaCacheSetup>, 1,
         [](Tally& t) {
             service<MediaCacheSetup>()->setUp("/nowhere");
             t(true);
         }},
        {"Script data store is not available", KSVLogLevel::cache, withdraw<ScriptDataStores>, 1,
         [](Tally& t) {
             service<ScriptDataStores>()->clear();
             t(true);
         }},
        {"Story asset downloader is not available", KSVLogLevel::cache, withdraw<StoryAssetDownloads>, 1,
         [](Tally& t) {
             service<StoryAssetDownloads>()->cancelDownloads();
             t(true);
         }},
        {"File cache is not available", KSVLogLevel::cache, withdraw<FileCacheIndex>, 4,
         [](Tally& t) {
             auto index = service<FileCacheIndex>();
             // An entry is added before the lookup, so the empty answer shows that add kept
             // nothing.
             index->add("k", "k", "k.html", 1);
             index->touch("k");
             t(!index->fileName("k"));  // nothing was recorded
             index->forget("k");
             bool asked = false;
             // The assignment both notes that the predicate was asked and answers yes to removal.
             // With no files recorded it must not be asked at all.
             index->removeFiles([&](const std::string&) { return asked = true; });
             t(!asked);
             index->reset();
             t(!index->fileName("k"));
             t(true);
         }},
        {"Favorites counter is not available", KSVLogLevel::cache, withdraw<FavoritesCounter>, 1,
         [](Tally& t) { t(service<FavoritesCounter>()->favoritesCount() == 0); }},
        {"Reading statistics service is not available", KSVLogLevel::network, withdraw<ReadingStatistics>, 1,
         [](Tally& t) {
             // Four calls without a result share one answer, so the case counts as 1.
             auto statistics = service<ReadingStatistics>();
             statistics->setAllowed(true);
             statistics->switchedOn();
             statistics->switchedOff();
             statistics->stop();
             t(true);
         }},
        {"Profiling is not available", KSVLogLevel::profiling, withdraw<Profiling>, 2,
         [](Tally& t) {
             auto profiling = service<Profiling>();
             profiling->setNeedProfiling(true);
             t(!profiling->startTask(0, std::string("open"), 1));
             // No task was started under this key, and the call has to return all the same. It has
             // no result, so it adds nothing to the tally.
             profiling->completeTask("key", 2, 0, std::nullopt);
             t(profiling->startRemoveAllFavoritesTiming().empty());
         }},
        {"Story service is not available", KSVLogLevel::network, withdraw<StoryRequests>, 4,
         [](Tally& t) {
             // The empty answer takes two shapes here: no widgets for the load, and false for the
             // other three calls.
             auto stories = service<StoryRequests>();
             stories->loadWidgetStories({"tag"}, [&t](auto widgets) { t(!widgets); });
             stories->removeFromFavorite("1", isFalse(t));
             stories->removeAllFavorites("key", isFalse(t));
             stories->loadSingleForReader("1", isFalse(t));
         }},
        {"Reader presenter is not available", KSVLogLevel::reader, withdraw<ReaderPresenter>, 2,
         [](Tally& t) {
             auto readers = service<ReaderPresenter>();
             readers->showSingleStory("1", nullptr, false, std::nullopt, isFalse(t));
             readers->showOnboardings("onboarding", 5, nullptr, std::nullopt, std::nullopt, isFalse(t));
         }},
        {"Stack feed service is not available", KSVLogLevel::reader, withdraw<StackFeeds>, 2,
         [](Tally& t) {
             auto feeds = service<StackFeeds>();
             // The load reports a failure that carries the notice as its reason, not an empty
             // success, so a caller can tell a missing service from an empty result.
             feeds->loadStackFeed(std::string("feed"), [&t](auto result) {
                 t(result.isFailure() &&
                   result.error().localizedFailureReason == "Stack feed service is not available");
             });
             feeds->showStackReader(StackFeedObject{}, std::nullopt, isFalse(t));
         }},
        {"In-app message service is not available", KSVLogLevel::iam, withdraw<InAppMessages>, 3,
         [](Tally& t) {
             auto messages = service<InAppMessages>();
             // preload hands back a Result and so can fail with a reason; the show calls answer
             // with a bool and give false.
             messages->preload(std::nullopt, {}, fails(t, "In-app message service is not available"));
             messages->showByID("1", true, isFalse(t));
             messages->showByEvent("open", false, std::nullopt, {}, isFalse(t));
         }},
        {"Banner service is not available", KSVLogLevel::banner, withdraw<Banners>, 2,
         [](Tally& t) {
             auto banners = service<Banners>();
             // clearCache has nothing to answer, so the t(true) after it counts as the first
             // answer and the preload's failure as the second.
             banners->clearCache();
             t(true);
             banners->preload("place", {}, fails(t, "Banner service is not available"));
         }},
        {"Game service is not available", KSVLogLevel::reader, withdraw<Games>, 2,
         [](Tally& t) {
             auto games = service<Games>();
             // preload, close and cancelTasks share the last t(true); open adds an answer of its
             // own, which makes two.
             games->preload();
             games->open("g", std::nullopt, isFalse(t));
             games->close();
             games->cancelTasks();
             t(true);
         }},
        {"Favorite preview cache is not available", KSVLogLevel::cache, withdraw<FavoritePreviews>, 2,
         [](Tally& t) {
             auto previews = service<FavoritePreviews>();
             // Adds a story to the list the fallback hands out. The next change must be given an
             // empty list again, so the list may not carry over from one call to the next.
             previews->change([](std::vector<SimpleStory>& list) { list.emplace_back(); });
             previews->change([&t](std::vector<SimpleStory>& list) { t(list.empty()); });  // nothing was kept
             previews->clear();
             t(true);
         }},
        {"Story asset store is not available", KSVLogLevel::cache, withdraw<StoryAssets>, 1,
         [](Tally& t) {
             auto assets = service<StoryAssets>();
             // One asset goes in and none comes out: the list is accepted but not kept.
             assets->replace({StoryAsset{}});
             t(assets->assets().empty());
         }},
        {"Font loader is not available", KSVLogLevel::network, withdraw<FontAssetLoader>, 1,
         [](Tally& t) { service<FontAssetLoader>()->registerFonts({StoryAsset{}}, [&t] { t(true); }); }},
        {"Editor download service is not available", KSVLogLevel::network, withdraw<EditorArchiveDownload>, 2,
         [url](Tally& t) {
             auto editor = service<EditorArchiveDownload>();
             auto progress = platform::Progress::create();
             editor->addUnzipProgress(progress);
             // Progress must not be reported, so that callback counts as a wrong answer and would
             // also push the total past two. The completion has to bring a failure, on the main
             // thread.
             editor->download(
                 platform::URLRequest(url), [&t](double) { t(false); },
                 [&t](Result<Data, NetworkError> bytes) { t(bytes.isFailure() && platform::MainQueue::isMainThread()); });
             editor->removeUnzipProgress(progress);
             // The progress belongs to the caller; adding it and taking it out again must not
             // cancel it.
             t(!progress->isCancelled());
         }},
        {"Statistics service is not available", KSVLogLevel::network, withdraw<StatisticsSink>, 1,
         [](Tally& t) {
             auto sink = service<StatisticsSink>();
             sink->setEventStatisticsAllowed(true);
             sink->setIAMStatisticsAllowed(true);
             sink->setBannerStatisticsAllowed(true);
             sink->startEventStatistics(std::string("u"), "s");
             // A missing user is passed here and in the next call, and both have to return as the
             // call with a user does.
             sink->startIAMStatistics(std::nullopt, "s");
             sink->startBannerStatistics(std::nullopt, "s");
             t(true);
         }},
    };
}

class UnavailableServicesTest : public CoreTest {};

TEST_F(UnavailableServicesTest, EachSaysOnceItIsNotAvailableAndAnswersEveryCallerOnce) {
    // One recorder serves all the cases, so records add up over the loop and are told apart by
    // their text.
    auto logger = recordLogs();
    // Searches the log anew at each call and copies the matches, so the second use in the loop
    // also finds what was written since the first.
    auto noticesOf = [&](const std::string& notice) {
        std::vector<KSVLogObject> found;
        for (const auto& record : logger->records) {
            if (record.message == notice) found.push_back(record);
        }
        return found;
    };
    constexpr int kRounds = 3;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.notice);
        // Held to the end of the loop body. The three rounds run against this one withdrawal,
        // which is why they may give only one notice between them.
        auto withdrawn = c.withdraw();
        Tally tally;
        for (int round = 0; round < kRounds; ++round) c.callEach(tally);
        // Answers may be waiting on the main queue, so the tally is complete only once the queue
        // is idle.
        platform::MainQueue::shared().runUntilIdle();
        // Equality catches a lost answer as well as a doubled one.
        EXPECT_EQ(tally.answers, kRounds * c.operations);
        EXPECT_EQ(tally.wrong, 0);
        auto notices = noticesOf(c.notice);
        // ASSERT, because notices[0] is read next.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].data.level, c.level);

        // Registered and withdrawn again: the service is missing anew, and says so once more.
        {
            auto again = c.withdraw();
            Tally later;
            c.callEach(later);
            c.callEach(later);
            // Has to run inside the block, while later still exists, because queued callbacks
            // refer to it.
            platform::MainQueue::shared().runUntilIdle();
            EXPECT_EQ(later.answers, 2 * c.operations);
        }
        // One notice from the three rounds and one from the two calls after the second withdrawal:
        // five calls, two records.
        EXPECT_EQ(noticesOf(c.notice).size(), 2u);
    }
}

TEST_F(UnavailableServicesTest, ARegisteredServiceIsCalledAndNeverTheFallback) {
    auto logger = recordLogs();
    auto games = std::make_shared<GamesStub>();
    int preloads = 0;
    games->onPreload = [&] { ++preloads; };
    {
        ScopedService<Games> registered{games};
        // The lookup returns the very object that was registered.
        EXPECT_EQ(AreaService<Games>::get(), games);
        AreaService<Games>::get()->preload();
    }
    EXPECT_NE(AreaService<Games>::get(), games);  // the scope put back what was there before
    EXPECT_EQ(preloads, 1);
    // Goes through the whole log, so the lookup after the scope has to have stayed silent as well.
    for (const auto& record : logger->records) EXPECT_NE(record.message, "Game service is not available");
}

// Without a registered logging the helpers have nowhere to log: the first record says so on
// standard error, and so does each service found missing; the records themselves are dropped.
TEST_F(UnavailableServicesTest, WithoutLoggingNoticesGoToStandardErrorOnce) {
    // Set up before the null sink, so that the null one is the registration in force. The recorder
    // stays readable and shows at the end that nothing reached it.
    auto logger = recordLogs();
    ScopedService<LogSink> noLogging{nullptr};
    ScopedService<SettingsLanguage> noLanguage{nullptr};
    ::testing::internal::CaptureStderr();
    // Three dropped records and three language lookups may still print only one line for each
    // missing service.
    for (int i = 0; i < 3; ++i) {
        utilLog(LogRecord{"reader", std::string("dropped"), std::nullopt, "f()", 1});
        AreaService<SettingsLanguage>::get()->language();
    }
    // Reading the captured text also ends the capture, so later output goes to standard error
    // again.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The whole output is compared, so an extra line or another order fails. utilLog runs first
    // and misses the logging; the language lookup follows.
    EXPECT_EQ(printed, "Kestrevane: Logging is not available\nKestrevane: Settings language is not available\n");
    EXPECT_TRUE(logger->records.empty());
}

} // namespace
} // namespace kestrevane::testing
