// Opening and closing games through the entry object's games interface: the checks in order
// and how each failure is reported, the one game reader, where it is presented, and when the
// caller hears of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/GamesAPI.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KestrevaneAPI.h"
#include "KestrevaneSDK/games/GameEntryPoints.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {

namespace {

// Adds network failure notes, failure events and the answers given to the caller to the log
// inherited from the base fixture. With everything in one list, a test can compare the order
// across these different channels and not just whether each one was used.
class GameEntryPointTest : public GameReaderTest {
protected:
    void SetUp() override {
        GameReaderTest::SetUp();
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            "NetworkFailure", [this](const platform::Notification& n) {
                // A notification without a text message is logged with empty brackets, so it still
                // shows up in the comparison.
                log.add("note:NetworkFailure(" + platform::userInfoValue<std::string>(n.userInfo, "message").value_or("") +
                        ")");
            }));
        Kestrevane::shared().failureEvent = [this](const KSVEvent::Failure&) { log.add("event:failure"); };
    }
    void TearDown() override {
        // The observers capture this and the center is shared by the whole process, so they are
        // removed before the fixture is taken down.
        for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
        GameReaderTest::TearDown();
    }

    /// Opens `id` through the core's games interface; the answer is logged as "complete(<flag>)".
    void open(const std::string& id, std::optional<platform::UserInfo> info = std::nullopt) {
        AreaService<Games>::get()->open(id, std::move(info), [this](bool shown) {
            log.add(std::string("complete(") + (shown ? "true" : "false") + ")");
        });
    }

    std::vector<std::uint64_t> tokens;
};

} // namespace

TEST_F(GameEntryPointTest, ChecksRunInOrderAndEachFailureIsReportedItsOwnWay) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string id;
        std::vector<std::string> expected;
    };
    const std::string gameFailure = "event:gameFailure";
    // Two ways of reporting are expected. A missing service key and anonymous mode give a
    // notification, then complete(false), then the general failure event. The other cases give
    // complete(false) and a game failure, with no notification. The second case breaks two rules
    // at once, anonymous mode and an empty id, and expects only the anonymous report, which fixes
    // the order of those checks.
    const std::vector<Case> cases = {
        {"no service key", [] { NetworkServiceTestAccess::reset(NetworkService::shared()); }, "g1",
         {"note:NetworkFailure(Need set service key in Kestrevane before show the game)", "complete(false)",
          "event:failure"}},
        {"anonymous before an empty id",
         [] { Kestrevane::shared().setSettings(Settings("user-1", std::nullopt, true, {})); }, "",
         {"note:NetworkFailure(The anonymous parameter is enabled. With these settings, it is not possible to display "
          "games.)",
          "complete(false)", "event:failure"}},
        {"empty id", [] {}, "", {"complete(false)", gameFailure}},
        {"device id off and no user",
         [] {
             // Both settings are needed for this failure: the device id is off and the user id is
             // empty, so nothing identifies the player.
             Kestrevane::shared().isDeviceIDEnabled = false;
             Kestrevane::shared().setSettings(Settings("", std::nullopt, false, {}));
         },
         "g1", {"complete(false)", gameFailure}},
        {"user id of 255 bytes", [] { Kestrevane::shared().setSettings(Settings(std::string(255, 'u'), std::nullopt, false, {})); },
         "g1", {"complete(false)", gameFailure}},
    };
    for (const auto& c : cases) {
        // Cases change shared objects such as Kestrevane and NetworkService, so each one after the
        // first gets a rebuilt fixture. The first uses the SetUp made by the test framework, whose
        // own TearDown closes the last, which keeps the calls paired.
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        c.arrange();
        // Cleared after arrange, so that lines caused by changing the settings are not taken for
        // results of the open call.
        log.clear();
        // The user info names a game in every case, yet the empty id case still fails: that entry
        // does not stand in for a missing id when opening.
        open(c.id, platform::UserInfo{{"gameId", std::string("other")}});
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(log.entries(), c.expected) << c.name;
        EXPECT_FALSE(Kestrevane::shared().gameReader) << c.name;
    }
}

TEST_F(GameEntryPointTest, GameFailureDataNamesTheRightGame) {
    std::vector<std::optional<std::string>> ids;
    Kestrevane::shared().gameEvent = [&](const KSVEvent::Game& event) {
        // Other kinds of game event are ignored, so ids holds one entry for each failure, in the
        // order they came.
        if (auto failure = std::get_if<KSVEvent::Game::GameFailure>(&event.value)) ids.push_back(failure->gameData.gameID);
    };
    // Three sources for the reported id: with an empty id the "gameId" from the user info is used,
    // with neither there is none, and an id passed to open wins over "other" in the user info.
    open("", platform::UserInfo{{"gameId", std::string("g7")}});
    open("");
    // The third call has a valid id, so it needs another reason to fail: no device id and no user.
    Kestrevane::shared().isDeviceIDEnabled = false;
    Kestrevane::shared().setSettings(Settings("", std::nullopt, false, {}));
    open("g7", platform::UserInfo{{"gameId", std::string("other")}});
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"g7", std::nullopt, "g7"}));
}

TEST_F(GameEntryPointTest, UserIdsUpTo254BytesPass) {
    for (const std::string& id : {std::string(254, 'u'), [] {
                                      std::string twoByte;
                                      // Each round adds one character of two UTF-8 bytes, so 127
                                      // rounds give 254 bytes, one below the 255 that the table of
                                      // failures expects to be refused.
                                      for (int i = 0; i < 127; ++i) twoByte += "\xc3\xa9";
                                      return twoByte;
                                  }()}) {
        Kestrevane::shared().setSettings(Settings(id, std::nullopt, false, {}));
        log.clear();
        open("g1");
        // The answer comes after the presentation, so the main queue's time has to be moved on
        // before complete(true) can be logged.
        platform::MainQueue::shared().advance(1);
        EXPECT_EQ(log.matching("complete("), std::vector<std::string>{"complete(true)"});
        // The reader must be closed before the next id is tried, since a second game is refused
        // while one is open.
        GameEntryPoints::closeGame();
        platform::MainQueue::shared().advance(1);
        EXPECT_FALSE(Kestrevane::shared().gameReader);
    }
}

TEST_F(GameEntryPointTest, OneReaderIsPresentedOverTheHostAndCompleteComesAfterThePresentation) {
    for (bool pad : {false, true}) {
        // Starts from a copy of the current device, so only the idiom and model differ between the
        // two rounds.
        auto device = platform::DeviceInfo::current();
        device.idiom = pad ? platform::UserInterfaceIdiom::pad : platform::UserInterfaceIdiom::phone;
        device.model = pad ? "iPad" : "iPhone";
        platform::DeviceInfo::setCurrent(device);
        log.clear();
        open("g1", platform::UserInfo{{"source", std::string("list")}});
        auto reader = GameEntryPoints::gameReader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(log.count("complete("), 0u) << "complete waits for the presentation";
        // Opened while the first game is still being presented. The refusal is logged at once,
        // ahead of the first game's own answer, so the reader already counts as taken before it is
        // on screen.
        open("g1");
        EXPECT_EQ(log.matching("complete("), std::vector<std::string>{"complete(false)"}) << "a second game is refused";
        platform::MainQueue::shared().advance(1);
        EXPECT_EQ(log.count("complete(true)"), 1u);
        EXPECT_EQ(host->presentedViewController(), reader);
        EXPECT_EQ(reader->modalPresentationStyle(), pad ? platform::ModalPresentationStyle::overCurrentContext
                                                        : platform::ModalPresentationStyle::overFullScreen);
        EXPECT_EQ(reader->modalTransitionStyle(), platform::ModalTransitionStyle::crossDissolve);
        EXPECT_EQ(reader->preferredContentSize(), (platform::Size{435, 625}));
        // Closes through the public API object, where other tests call GameEntryPoints directly.
        // The reader and the presentation must both be gone, or the second round's open would be
        // refused.
        KestrevaneAPI::shared().gamesAPI().closeGame();
        platform::MainQueue::shared().advance(1);
        EXPECT_FALSE(Kestrevane::shared().gameReader);
        EXPECT_FALSE(host->presentedViewController());
    }
    // The device set in the loop is shared by the whole process, so it is dropped here and does
    // not carry over into later tests.
    platform::DeviceInfo::setCurrent(std::nullopt);
}

TEST_F(GameEntryPointTest, APresentationThatDoesNotHappenReleasesTheReader) {
    // The host already presents something: the game cannot be presented over it.
    auto blocker = std::make_shared<platform::ViewController>();
    // Presented without animation and run until idle below, so the host is already occupied when
    // the game is opened.
    host->present(blocker, false);
    auto top = std::make_shared<platform::ViewController>();
    platform::MainQueue::shared().runUntilIdle();
    // Calls the entry point directly because the test has to choose the presenting host itself,
    // which open by id does not allow.
    GameEntryPoints::openGame(std::make_shared<Game>("g1"), host, std::nullopt,
                              [this](bool shown) { log.add(shown ? "complete(true)" : "complete(false)"); });
    platform::MainQueue::shared().runUntilIdle();
    // The caller must get exactly one answer even though the presentation does not happen; without
    // it, code waiting for the answer would hang.
    EXPECT_EQ(log.matching("complete("), std::vector<std::string>{"complete(false)"});
    EXPECT_FALSE(Kestrevane::shared().gameReader) << "a later game is not refused";
    GameEntryPoints::closeGame(); // nothing to close
}

} // namespace kestrevane::testing
