// The client's configuration: service-key and settings changes and what they announce.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

// Drives service-key and settings changes on the network service and checks what each one
// announces and whether the session survives it. The fixture gathers stub calls, logged posts and
// marks of the session's existence into one events list, so a test compares the whole order as
// strings. Sessions are put in directly with setSession, so no opening is needed. A reader stub
// that always reports itself open is placed in the entry's list or single slot, because an open
// reader alters what a change of user does.
class AlwaysOpenReader : public ReaderProtocol {
public:
    bool isOpened() const override { return true; }
    std::string feed() const override { return "feed"; }
    void closeForAPI(std::function<void()> completion) override { completion(); }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
    void closeThenShowSingleFromHost(const std::string&, std::optional<PanelSettings>) override {}
};

class SettingsChangeTest : public NetworkTest {
protected:
    // The stubs' callbacks write to the same list as the notification log, which is what makes the
    // order between calls and posts visible to a test.
    void SetUp() override {
        NetworkTest::SetUp();
        statistics->onStop = [this] { events.add("stopStatistics"); };
        favorites->onClear = [this] { events.add("clearFavorites" + sessionMark()); };
        // Built before the observers below are added: the expected lists need each "post:" entry
        // to stand before the "seen" entry of the same notification.
        log = std::make_unique<NotificationLog>(
            std::vector<std::string>{"SessionUpdate", "RefreshLists", "LayoutDirectionDidChangeNotification"},
            &events);
        // Each post is followed by whether the session still exists when it is seen.
        for (const char* name : {"RefreshLists", "LayoutDirectionDidChangeNotification"}) {
            // SessionUpdate is logged but not observed here, so in the expected lists it has a
            // "post:" entry with no "seen" after it.
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification&) { events.add("seen" + sessionMark()); }));
        }
    }
    // The observers capture this fixture and the log holds a pointer to its events, so both go
    // before the base class tears down.
    void TearDown() override {
        for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
        log.reset();
        NetworkTest::TearDown();
    }
    // Reads the session at the moment of the call: "seen+session" means it still existed when the
    // notification arrived, plain "seen" that there was none.
    std::string sessionMark() { return network().hasSession() ? "+session" : ""; }
    std::unique_ptr<NotificationLog> log;
    std::shared_ptr<ReadingStatisticsStub> statistics = std::make_shared<ReadingStatisticsStub>();
    std::shared_ptr<FavoritePreviewsStub> favorites = std::make_shared<FavoritePreviewsStub>();
    // Members are built in declaration order, so the registrations must stay below the stubs they
    // are built from; above them they would read shared pointers that do not exist yet.
    ScopedService<ReadingStatistics> registeredStatistics{statistics};
    ScopedService<FavoritePreviews> registeredFavorites{favorites};
    std::vector<platform::NotificationCenter::Token> tokens;
};

// Setting the same key again keeps the session; another key, or none, drops it. The second session
// is needed because the change to key-2 has already dropped the first.
TEST_F(SettingsChangeTest, ServiceKeyChangesDropTheSession) {
    network().setServiceKey("key-1");
    network().setSession(Session{"s", 60, 0});
    network().setServiceKey("key-1");
    EXPECT_TRUE(network().hasSession());
    network().setServiceKey("key-2");
    EXPECT_FALSE(network().hasSession());
    network().setSession(Session{"s", 60, 0});
    network().setServiceKey(std::nullopt);
    EXPECT_FALSE(network().hasSession());
}

// The steps run in a row on one service with no reset between them, so each starts from the
// settings the step before left. The step to u2, for example, prepares nothing and relies on
// session s1 having survived the change of tags. The layout notification is expected when "en"
// first arrives, but not from u1 to u2 to u3, which all keep "en". Adding or moving a step
// therefore changes what its neighbours must expect.
TEST_F(SettingsChangeTest, ChangesAnnounceInOrder) {
    struct Step {
        const char* name;
        std::function<void()> before;
        // No value means the settings are removed, which still stops the statistics and empties
        // the favorites but posts no RefreshLists.
        std::optional<Settings> settings;
        std::vector<std::string> expected;
        bool sessionAfter;
    };
    auto reader = std::make_shared<AlwaysOpenReader>();
    // The notifications come before the favorites are emptied, and both while the old session
    // still exists; the session is dropped last.
    const std::vector<Step> steps = {
        {"first settings with a language", nullptr, user("u1", std::nullopt, "en"),
         {"post:LayoutDirectionDidChangeNotification", "seen", "clearFavorites"}, false},
        {"only tags differ", [&] { network().setSession(Session{"s1", 60, 0}); },
         Settings("u1", std::nullopt, false, {"sport"}, Settings::Table{{"a", "b"}}, std::nullopt, "en"), {}, true},
        {"new user, no reader", nullptr, user("u2", std::nullopt, "en"),
         {"stopStatistics", "post:RefreshLists", "seen+session", "clearFavorites+session"}, false},
        {"new user while a list reader is open",
         [&] {
             // The previous step dropped s1, so a new session is needed for the marks to show.
             // With the list reader open, SessionUpdate is expected where stopStatistics stood
             // without a reader.
             network().setSession(Session{"s2", 60, 0});
             entry().listReader = reader;
         },
         user("u3", std::nullopt, "en"),
         {"post:SessionUpdate", "post:RefreshLists", "seen+session", "clearFavorites+session"}, false},
        {"to anonymous, no reader",
         [&] {
             // Taken out here for this step and those after it, which all expect the behaviour
             // without a reader.
             entry().listReader.reset();
             network().setSession(Session{"s3", 60, 0});
         },
         anonymousUser(),
         {"stopStatistics", "post:LayoutDirectionDidChangeNotification", "seen+session", "post:RefreshLists",
          "seen+session", "clearFavorites+session"},
         false},
        {"anonymous old settings, no reader", [&] { network().setSession(Session{"s4", 60, 0}); }, user("u5"),
         {"post:RefreshLists", "seen+session", "clearFavorites+session"}, false},
        {"settings removed", [&] { network().setSession(Session{"s5", 60, 0}); }, std::nullopt,
         {"stopStatistics", "clearFavorites+session"}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) step.before();
        // Cleared after the preparation, so that only what the settings change itself causes is
        // compared.
        events.clear();
        network().setSettings(step.settings);
        // Compared straight after the call without running the main queue: the announcements have
        // to be made before setSettings returns.
        EXPECT_EQ(events.entries(), step.expected);
        EXPECT_EQ(network().hasSession(), step.sessionAfter);
        EXPECT_FALSE(network().isSettingsChanging());
    }
}

// A notification handler queues a request in the middle of a settings change, while the old
// session still exists. The request must stay in the queue instead of going out for the new user
// under the old session.
TEST_F(SettingsChangeTest, RequestsQueuedDuringTheChangeWaitForANewSession) {
    network().setServiceKey("key-1");
    network().setSettings(user("u1"));
    // A session still valid for an hour: only the change keeps requests from using it.
    network().setSession(Session{"old-session", 3600,
                                 static_cast<std::int64_t>(platform::Clock::shared().now()) + 3600});
    NotificationLog created({"CreateRequest"}, &events);
    std::shared_ptr<TaskProbe> probe;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "RefreshLists", [&](const platform::Notification&) {
            // Runs inside setSettings, since RefreshLists is posted before the session is dropped.
            probe = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get,
                              RequestParameters{{"feedID", "main"}}, "feed");
        });
    network().setSettings(user("u2"));
    // The handler captures the test's locals by reference, so it must be gone before they are.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // Proves that the handler ran; without it, the absence of CreateRequest posts would say
    // nothing.
    ASSERT_TRUE(probe);
    EXPECT_TRUE(created.posts("CreateRequest").empty()) << "nothing goes out under the old user's session";
    EXPECT_EQ(network().queuedTaskCount(), 1u);
    EXPECT_FALSE(network().performTask());
    EXPECT_FALSE(network().hasSession());
}

// With a single reader open, the old user and session are kept as a deferred pair, although the
// service itself no longer has a session.
TEST_F(SettingsChangeTest, ReaderOpenKeepsTheOldSettingsAndSessionForTheClose) {
    network().setSettings(user("old-user"));
    network().setSession(Session{"old-session", 60, 0});
    // Leaves the single reader as the one reader in place, so the result does not come from the
    // list reader.
    entry().listReader.reset();
    auto reader = std::make_shared<AlwaysOpenReader>();
    entry().singleReader = reader;
    network().setSettings(user("new-user"));

    auto deferred = network().deferredSettingsAndSession();
    ASSERT_TRUE(deferred);
    EXPECT_EQ(deferred->first.userID, "old-user");
    EXPECT_EQ(deferred->second.id, "old-session");
    EXPECT_FALSE(network().hasSession());
    // The previous pair is read through another accessor than the deferred one and must name the
    // same old user and session.
    auto previous = network().previousSettingsAndSession();
    EXPECT_EQ(previous.first->userID, "old-user");
    EXPECT_EQ(previous.second->id, "old-session");
    entry().singleReader.reset();
}

} // namespace
} // namespace kestrevane::testing
