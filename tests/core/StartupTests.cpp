/*
 * Checks what starting the entry object and changing its settings does to the network client, the
 * readers, the statistics and the posted notifications. A new user with no reader open drops the
 * session at once. With a reader open, "SessionUpdate" is posted and the readers are closed later,
 * from the main queue, so those tests run the queue before they look at the outcome. Stubs and
 * recorders have to be in place before the change they watch. Where order matters, notifications
 * and stub calls go into one shared list.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "testing/ProjectVersion.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

/// A story reader whose close reports at once or when the test says.
class FakeReader : public ReaderProtocol {
public:
    explicit FakeReader(bool opened = true, std::string feed = "feed") : opened(opened), feed_(std::move(feed)) {}
    bool isOpened() const override { return opened; }
    std::string feed() const override { return feed_; }
    // Calls the completion before it returns, so the close is over when this call ends. The flag
    // is cleared first: code inside the completion already sees the reader as closed.
    void closeForAPI(std::function<void()> completion) override {
        ++closeCalls;
        opened = false;
        completion();
    }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
    void closeThenShowSingleFromHost(const std::string&, std::optional<PanelSettings>) override {}
    // Public so that a test can flip it without going through a close, as the "CacheCleared"
    // checks do.
    bool opened;
    int closeCalls = 0;

private:
    std::string feed_;
};

class StartupTest : public CoreTest {};

TEST_F(StartupTest, InitWithConfiguresWithoutSendingAnything) {
    std::string mediaRoot;
    auto media = std::make_shared<MediaCacheSetupStub>();
    media->onSetUp = [&](const std::string& root) { mediaRoot = root; };
    // Has to be registered before initWith, because the media folder is handed to setUp during
    // that call.
    ScopedService<MediaCacheSetup> registered{media};
    NotificationRecorder recorder({"RefreshLists", "SessionUpdate", "LayoutDirectionDidChangeNotification"});
    using Table = Settings::Table;
    // Set before the start, because the settings below carry no text placeholders and must leave
    // this table as it is.
    entry().setPlaceholders({{"host", "1"}});
    entry().initWith("key-A-0123456789", std::string("test"),
                     Settings("u", std::nullopt, false, {"t"}, std::nullopt, Table{{"img", "url"}}, std::string("en")));

    EXPECT_EQ(network().serviceKey(), "key-A-0123456789");
    EXPECT_EQ(network().testKey(), "test");
    EXPECT_EQ(network().settings()->userID, "u");
    EXPECT_FALSE(network().hasSession());
    EXPECT_TRUE(ReachabilityService::shared().reachability());
    EXPECT_EQ(mediaRoot, platform::FileManager::cachesDirectory() + "/Kestrevane");
    EXPECT_EQ(entry().localPlaceholders(), (Table{{"host", "1"}}));  // absent in settings: kept
    EXPECT_EQ(entry().localImagesPlaceholders(), (Table{{"img", "url"}}));
    // First settings: a language change, but no "RefreshLists" (no previous settings).
    EXPECT_EQ(recorder.count("LayoutDirectionDidChangeNotification"), 1u);
    EXPECT_EQ(recorder.count("RefreshLists"), 0u);
    EXPECT_EQ(recorder.count("SessionUpdate"), 0u);
}

TEST_F(StartupTest, SettingsChangesDropOrDeferTheSession) {
    std::vector<std::string> calls;
    auto statistics = std::make_shared<ReadingStatisticsStub>();
    statistics->onStop = [&] { calls.push_back("stop"); };
    ScopedService<ReadingStatistics> registered{statistics};
    // The start comes before the recorder, so the language notification that first settings cause
    // is not counted below.
    start(userSettings("u", {}, std::string("en")));
    NotificationRecorder recorder({"RefreshLists", "SessionUpdate", "LayoutDirectionDidChangeNotification"});

    // Same identity, other tags: nothing happens.
    network().setSession(Session{"s1", 1, 1});
    entry().setSettings(userSettings("u", {"other"}, std::string("en")));
    EXPECT_TRUE(network().hasSession());
    EXPECT_TRUE(recorder.posts.empty());

    // New user, no reader: statistics stop, lists refresh, session dropped.
    entry().setSettings(userSettings("v", {}, std::string("en")));
    EXPECT_FALSE(network().hasSession());
    EXPECT_EQ(calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(recorder.count("RefreshLists"), 1u);
    // Both users have "en", so there is no language change to announce.
    EXPECT_EQ(recorder.count("LayoutDirectionDidChangeNotification"), 0u);

    // New language while a reader is open: deferred with "SessionUpdate".
    network().setSession(Session{"s2", 1, 1});
    auto reader = std::make_shared<FakeReader>();
    // The deferral depends on an open reader held by the entry object; a FakeReader is open unless
    // told otherwise.
    entry().singleReader = reader;
    entry().setSettings(userSettings("v", {}, std::string("ar")));
    EXPECT_EQ(recorder.count("SessionUpdate"), 1u);
    EXPECT_EQ(recorder.count("LayoutDirectionDidChangeNotification"), 1u);
    // The network client still works with the old language while the change is put off.
    EXPECT_EQ(network().dashSettings()->lang(), "en");
    EXPECT_FALSE(network().isSettingsChanging());

    // The entry object closes the readers, stops the old statistics and refreshes the lists.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(reader->closeCalls, 1);
    EXPECT_FALSE(entry().singleReader);
    // One stop comes from the change of user, the other from this round.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "stop"}));
    // The count was 1 after the change of user, and the change of language adds two.
    EXPECT_EQ(recorder.count("RefreshLists"), 3u);  // the change itself and the reader round
    EXPECT_FALSE(entry().forcedReaderClose);
}

TEST_F(StartupTest, SessionUpdateClosesReadersThenRefreshesAndReloadsStackFeeds) {
    using StackResult = Result<std::optional<StackFeedObject>, KSVError>;
    std::vector<std::string> calls;
    auto statistics = std::make_shared<ReadingStatisticsStub>();
    statistics->onStop = [&] { calls.push_back("stop"); };
    ScopedService<ReadingStatistics> registeredStatistics{statistics};
    auto stackFeeds = std::make_shared<StackFeedsStub>();
    ScopedService<StackFeeds> registeredStackFeeds{stackFeeds};
    // Answers before returning. "broken" gets a failure, which is why the expected orders below
    // show its load without an update.
    stackFeeds->onLoadStackFeed = [&](std::optional<std::string> feed, std::function<void(StackResult)> complete) {
        calls.push_back("load:" + feed.value_or("-"));
        if (feed == "broken") return complete(StackResult::failure(KSVError::make("failed", "broken")));
        StackFeedObject object;
        object.feed = feed.value_or("-");
        complete(StackResult::success(std::optional<StackFeedObject>(object)));
    };
    /// A reader that notes whether the entry object marks its close as forced.
    class WatchedReader : public FakeReader {
    public:
        explicit WatchedReader(std::vector<std::string>& calls) : calls_(calls) {}
        void closeForAPI(std::function<void()> completion) override {
            // The flag is read before the base class runs the completion, since it may be cleared
            // again by the time that ends.
            calls_.push_back(Kestrevane::shared().forcedReaderClose ? "close:forced" : "close");
            FakeReader::closeForAPI(std::move(completion));
        }

    private:
        // Refers to the test's own list, which therefore has to outlive the reader.
        std::vector<std::string>& calls_;
    };

    struct Case {
        const char* name;
        Settings before;
        std::vector<std::string> expected;
    };
    // The first "RefreshLists" comes from the change of settings, the second after the reader has
    // closed. The feeds are loaded last. The cases differ only in "stop", which is absent when the
    // old settings were anonymous.
    const std::vector<Case> cases = {
        {"a user", userSettings("u"),
         {"notification:RefreshLists", "close:forced", "stop", "notification:RefreshLists", "load:a", "update:a",
          "load:broken"}},
        {"anonymous: the old session's statistics are not stopped", Settings("x", std::nullopt, true, {}),
         {"notification:RefreshLists", "close:forced", "notification:RefreshLists", "load:a", "update:a",
          "load:broken"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.before);
        // Limited to one level, so that other messages of the change do not disturb the count
        // below. A new recorder for each case keeps the counts apart.
        auto logger = recordLogs({KSVLogLevel::reader});
        // Two feeds to reload: one answers with an object, the other fails.
        entry().stackFeeds = {{"a", nullptr}, {"broken", nullptr}};
        entry().stackFeedUpdate = [&](std::optional<StackFeedObject> object) {
            calls.push_back("update:" + (object ? object->feed : std::string("-")));
        };
        network().setSession(Session{"old", 1, 1});
        auto reader = std::make_shared<WatchedReader>(calls);
        entry().listReader = reader;
        // Starting may itself have refreshed lists or stopped statistics, so the list is emptied
        // here to leave only what setSettings causes. The recorder comes after, as it writes into
        // the same list.
        calls.clear();
        NotificationRecorder recorder({"RefreshLists"}, &calls);

        // "w" differs from the user of either case, so the identity changes while listReader is
        // open.
        entry().setSettings(userSettings("w"));
        EXPECT_TRUE(entry().forcedReaderClose) << "set until the readers have closed";
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(calls, c.expected);
        EXPECT_FALSE(entry().forcedReaderClose);
        ASSERT_EQ(logger->records.size(), 1u);
        EXPECT_EQ(logger->records[0].message, "Readers closed");
        EXPECT_EQ(logger->records[0].data.function, "sessionUpdate(_:)");
    }
}

TEST_F(StartupTest, ServiceKeyChangeDropsTheSession) {
    start(std::nullopt);
    network().setSession(Session{"s", 1, 1});
    start(std::nullopt);  // same key
    EXPECT_TRUE(network().hasSession());
    // The settings are absent here as they were before, so the loss of the session comes from the
    // key alone.
    entry().initWith("another-key-123456", std::nullopt, std::nullopt);
    EXPECT_FALSE(network().hasSession());
}

TEST_F(StartupTest, RepeatedStartRegistersEachObserverOnce) {
    // A second start must not add a second set of observers; if it did, the post below would clear
    // twice and the count would be 2.
    start(std::nullopt);
    start(std::nullopt);
    auto& center = platform::NotificationCenter::defaultCenter();
    int clears = 0;
    auto stores = std::make_shared<ScriptDataStoresStub>();
    stores->onClear = [&] { ++clears; };
    // Registered after both starts, so the observer has to look the service up when the post
    // arrives, not when the observer is added.
    ScopedService<ScriptDataStores> registered{stores};
    center.post("ClearLocalData");
    EXPECT_EQ(clears, 1);

    auto openReader = std::make_shared<FakeReader>(true);
    auto closedReader = std::make_shared<FakeReader>(false);
    entry().singleReader = openReader;
    entry().stackReader = closedReader;
    // "CacheCleared" lets go of a closed reader and keeps an open one. The second post shows that
    // the kept reader goes too once it reports itself closed.
    center.post("CacheCleared");
    EXPECT_EQ(entry().singleReader, openReader);
    EXPECT_FALSE(entry().stackReader);
    openReader->opened = false;
    center.post("CacheCleared");
    EXPECT_FALSE(entry().singleReader);
}

TEST_F(StartupTest, NilSettingsKeepAnonymousFlagAndPlaceholders) {
    using Table = Settings::Table;
    start(Settings("u", std::nullopt, true, {}, Table{{"a", "1"}}));
    EXPECT_TRUE(entry().isAnonymous);
    // Absent settings replace the stored ones, but the anonymous flag and the placeholders stay as
    // the last real settings left them.
    start(std::nullopt);
    EXPECT_FALSE(entry().settings());
    EXPECT_TRUE(entry().isAnonymous);
    EXPECT_EQ(entry().localPlaceholders(), (Table{{"a", "1"}}));
    // An empty table is a value and replaces the old one, whereas an absent table would have kept
    // it.
    entry().setSettings(Settings("u", std::nullopt, false, {}, Table{}));
    EXPECT_FALSE(entry().isAnonymous);
    EXPECT_TRUE(entry().localPlaceholders().empty());
}

TEST_F(StartupTest, PlaceholderTablesReadTheEntryObject) {
    using Table = Settings::Table;
    start(Settings("u", std::nullopt, false, {}, Table{{"name", "host"}}));
    // The key "name" is in both tables with different values, so tables that were merged or
    // swapped would show up below.
    entry().setDefaultPlaceholders({{"name", "server"}, {"city", "server"}});
    auto tables = PlaceholderTables::current();
    EXPECT_EQ(tables.localPlaceholders, (Table{{"name", "host"}}));
    EXPECT_EQ(tables.defaultPlaceholders, (Table{{"name", "server"}, {"city", "server"}}));
    // current() reads the entry object anew, so a write made after the first call is seen by the
    // second.
    entry().setImagesPlaceholders({{"img", "u"}});
    EXPECT_EQ(PlaceholderTables::current().localImagesPlaceholders, (Table{{"img", "u"}}));
}

TEST_F(StartupTest, FrameworkInfoMasksTheKey) {
    // Before any start there is no key to mask, so the key line holds a text in its place.
    EXPECT_EQ(Kestrevane::frameworkInfo(),
              "Farmework info:\n\t-version: " + projectVersion() + "\n\t-build: " + projectBuildNumber() +
                  "\n\t-API key: Не установлен\n\t-SandBox: false");
    entry().setSandBox(true);
    start(std::nullopt);
    std::string info = Kestrevane::frameworkInfo();
    // The whole key may not appear anywhere in the text: of "service-key-0123456789" only the last
    // four characters are shown, as ****6789.
    EXPECT_EQ(info.find("service-key-0123456789"), std::string::npos);
    EXPECT_NE(info.find("\n\t-API key: ****6789"), std::string::npos);
    EXPECT_NE(info.find("\n\t-SandBox: true"), std::string::npos);
    // The entry object answers from its own value, so switching the client off does not change
    // what it reports.
    network().setSandBox(false);
    EXPECT_TRUE(entry().sandBox());
    EXPECT_EQ(Kestrevane::VersionSDK(), projectVersion());
    EXPECT_EQ(Kestrevane::BuildSDK(), projectBuildNumber());
}

TEST_F(StartupTest, RightToLeftFollowsTheSettingsLanguage) {
    start(userSettings("u", {}, std::string("ar")));
    EXPECT_TRUE(entry().isRightToLeft());
    // Only the language differs, and the direction follows at once, without the main queue being
    // run.
    entry().setSettings(userSettings("u", {}, std::string("en")));
    EXPECT_FALSE(entry().isRightToLeft());
    EXPECT_EQ(entry().currentLanguage(), "en");
}

TEST_F(StartupTest, StatisticSwitchPostsUnlessSettingsAreChanging) {
    NotificationRecorder recorder({"StatisticUpdate"});
    int on = 0, off = 0;
    auto statistics = std::make_shared<ReadingStatisticsStub>();
    statistics->onSwitchedOn = [&] { ++on; };
    statistics->onSwitchedOff = [&] { ++off; };
    ScopedService<ReadingStatistics> registered{statistics};
    entry().setIsStatisticDisabled(false);
    // The setter does not compare with the old value, so the repeated true posts and calls
    // switchedOff again. One false and two true make three posts, one switch on and two switches
    // off.
    entry().setIsStatisticDisabled(true);
    entry().setIsStatisticDisabled(true);
    EXPECT_EQ(recorder.count("StatisticUpdate"), 3u);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 2);
}

TEST_F(StartupTest, AppearanceWritesAnnounceAndCopy) {
    NotificationRecorder recorder({"soundUpdate"});
    // Writes back the value it already has, and the write is still announced.
    entry().setMuted(entry().muted());
    EXPECT_EQ(recorder.count("soundUpdate"), 1u);
    entry().setOptions({{"pos", "top"}});
    // The new table replaces the old one; a merge would have kept "pos".
    entry().setOptions({});
    EXPECT_TRUE(entry().localOptions().empty());
    // This setter also writes the old-price colour, which is the one read back here.
    entry().setGoodsCellDiscountTextColor(platform::Color::rgba(1, 0, 0));
    EXPECT_EQ(entry().goodsCellOldPriceTextColor, platform::Color::rgba(1, 0, 0));
    // The values from here on are defaults, as nothing in this test has written them.
    EXPECT_EQ(entry().timerGradient.colors.size(), 2u);
    EXPECT_EQ(entry().timerGradient.height, 200);
    EXPECT_EQ(entry().closeButtonPosition, ClosePosition::right);
    EXPECT_EQ(entry().scrollStyle, ScrollStyle::depth);
    EXPECT_FALSE(entry().panelSettings);
}

} // namespace
} // namespace kestrevane::testing
