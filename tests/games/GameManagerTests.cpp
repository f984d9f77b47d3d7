// The game manager against the local backend: the order of what a reader sees, games on disk,
// competing requests, preloading, cancelling and the launch answer.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/games/GameFileCheck.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/ZipFixtures.h"
#include "testing/games/GameManagerTestAccess.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane::testing {
namespace {

// Runs a GameManager against a local backend and the real disk, and checks what a reader is told,
// what is fetched and what stays queued. serveGame puts an archive and its resource files on the
// backend and states their sizes and digests in a Game; get asks for that game and writes each
// progress value and the final answer into one event list. Downloads that must still be running
// when the next call comes are given a stalling or delayed answer, and the test waits until the
// request has arrived before it goes on. GameManagerTestAccess shows the queue and the running
// game, which readers cannot see.
platform::FileManager& disk() { return platform::FileManager::defaultManager(); }

// Goes through a temporary file because the archive writer takes a path. The process id in the
// name keeps test processes that run side by side apart; within one process each call writes the
// same path, so the file is removed before the bytes are returned.
std::string archiveWith(const std::vector<ZipFixtureEntry>& entries) {
    const auto path = disk().temporaryDirectory() + "/manager-fixture-" + std::to_string(::getpid()) + ".zip";
    EXPECT_TRUE(writeZipArchive(path, entries));
    auto bytes = readFileAt(path);
    disk().removeItem(path);
    return bytes;
}

const std::string kIndex = "<html>game</html>";

// Gives each test its own manager and event list. The callbacks handed to the manager hold a
// pointer to this fixture, so the manager's work has to end before the fixture does.
class GameManagerTest : public GameBackendTest {
protected:
    void SetUp() override {
        GameBackendTest::SetUp();
        manager = GameManager::make();
    }
    void TearDown() override {
        // The order matters: cancel first so that stalled downloads end, then drain the work that
        // is left, and only then let go of the manager and take down the backend it talks to.
        manager->cancelAllTasks();
        GameManagerTestAccess::drain(*manager);
        manager.reset();
        GameBackendTest::TearDown();
    }

    // Serves a game named `name` (archive "/files/<name>_v1.zip") with `resources` files.
    std::shared_ptr<Game> serveGame(const std::string& id, const std::string& name, int resources = 0, double delay = 0) {
        const auto archive = archiveWith({{"index.html", kIndex}});
        backend.route("GET", RouteMatch::exact("/files/" + name + "_v1.zip"), BackendAnswer::bytes(archive).withDelay(delay));
        auto game = std::make_shared<Game>(id);
        game->zipURL = address("/files/" + name + "_v1.zip");
        // Size and digests are taken from the very bytes being served, so the manager's checks
        // pass unless a test changes the route, the game or the disk afterwards.
        game->zipSize = static_cast<std::int64_t>(archive.size());
        game->zipSHA = sha1(bytesOf(archive));
        game->archiveResources = std::vector<GameArchiveResource>{{"index.html", sha1(bytesOf(kIndex))}};
        std::vector<GameResource> list;
        for (int i = 1; i <= resources; ++i) {
            // File i holds 2000 * i bytes of one letter, so sizes and contents differ between
            // files: i = 1 gives 2000 times 'b', i = 2 gives 4000 times 'c'.
            const std::string body(2000 * i, static_cast<char>('a' + i));
            const std::string path = "/res/" + name + "/" + std::to_string(i);
            backend.route("GET", RouteMatch::exact(path), BackendAnswer::bytes(body));
            list.push_back(GameResource{address(path), static_cast<std::int64_t>(body.size()), "r" + std::to_string(i),
                                        sha1(bytesOf(body))});
        }
        game->resources = list;
        return game;
    }

    // Describes the game as the preload answer would. The id must be a number in text form, since
    // std::stoi throws on anything else. Both lists are emptied, so only the archive's size and
    // digest are stated and no resource file is fetched.
    nlohmann::json preloadEntry(const Game& game) {
        auto entry = fullPreloadEntry(std::stoi(game.id), game.zipURL);
        entry["archiveSize"] = *game.zipSize;
        entry["archiveSha1"] = *game.zipSHA;
        entry["archiveItems"] = nlohmann::json::array();
        entry["resources"] = nlohmann::json::array();
        return entry;
    }

    // Asks for `game`, recording "<tag> p <fraction>" and "<tag> done <path|error>".
    void get(const std::shared_ptr<Game>& game, const std::string& tag) {
        manager->getGame(
            game, [this, tag](double p) { events.add(tag + " p " + std::to_string(p)); },
            [this, tag](GameManager::GameResult result) {
                // A success is written as the path of the index page, with " unchecked" behind it
                // when no digest covered the code; a failure as the short text of its error.
                events.add(tag + " done " +
                           (result.isSuccess() ? result.value().indexPath + (result.value().digestsChecked ? "" : " unchecked")
                                               : description(result.error())));
            });
    }
    // Cuts off the tag and the three characters " p ", so "a p 0.500000" gives 0.5. std::to_string
    // writes six decimals, so the values read back are rounded to a millionth.
    std::vector<double> progressOf(const std::string& tag) const {
        std::vector<double> values;
        for (const auto& entry : events.matching(tag + " p ")) values.push_back(std::stod(entry.substr(tag.size() + 3)));
        return values;
    }
    // Returns at the first answer and would not notice a second one, so tests that care compare
    // the full list of "done" entries.
    bool finished(const std::string& tag) { return waitFor([&] { return events.count(tag + " done") >= 1; }); }

    std::shared_ptr<GameManager> manager;
    GameEvents events;
};

TEST_F(GameManagerTest, ReaderSeesArchiveUnpackingAndResourceStagesInOrderThenThePath) {
    auto game = serveGame("42", "racer", 2);
    get(game, "a");
    ASSERT_TRUE(finished("a"));
    // Lets the rest of the manager's work finish, so that an event coming after the answer would
    // be in the list when the last entry is checked.
    GameManagerTestAccess::drain(*manager);
    const auto index = GameFileManager::gameFolderPath(*game) + "/index.html";
    EXPECT_EQ(events.entries().back(), "a done " + index);
    EXPECT_EQ(events.count("a done"), 1u);
    const auto progress = progressOf("a");
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // An exact comparison is possible here because 0.5 survives the way through its six-decimal
    // text unchanged.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.5), progress.end());
    EXPECT_NEAR(progress.back(), 1.0, 1e-9);
    // After the unpacking (at most 0.9), the first of two files ends at 0.95.
    const auto firstFile = std::find_if(progress.begin(), progress.end(), [](double p) { return p > 0.9; });
    ASSERT_NE(firstFile, progress.end());
    // The files share the last tenth by number and not by size: the first of two ends at 0.9 + 0.1
    // / 2 = 0.95. Counted in bytes, 2000 of 6000, it would end near 0.933.
    EXPECT_TRUE(std::any_of(firstFile, progress.end(), [](double p) { return std::abs(p - 0.95) < 1e-9; }));
    EXPECT_EQ(readFileAt(GameFileManager::resourcesFolderPath(*game) + "/r2"), std::string(4000, 'c'));
    EXPECT_TRUE(GameManagerTestAccess::queuedIDs(*manager).empty());
}

TEST_F(GameManagerTest, GameOnDiskIsAnsweredWithoutAnyRequestAndAChangedFileIsRefused) {
    auto game = serveGame("42", "racer", 1);
    get(game, "first");
    ASSERT_TRUE(finished("first"));
    // Forgets the first download, so the counts of zero below speak only of the later requests.
    backend.clearRequests();

    get(game, "again");
    ASSERT_TRUE(finished("again"));
    // Matches every event of this tag, so it also shows that a game on disk is answered without
    // any progress values.
    EXPECT_EQ(events.matching("again"),
              (std::vector<std::string>{"again done " + GameFileManager::gameFolderPath(*game) + "/index.html"}));
    EXPECT_EQ(backend.requestCount(), 0u);

    const auto resource = GameFileManager::resourcesFolderPath(*game) + "/r1";
    // Changes a file whose digest the game states. The manager must answer with the file error and
    // neither repair nor fetch it again.
    ASSERT_TRUE(writeFileAt(resource, "altered"));
    get(game, "altered");
    ASSERT_TRUE(finished("altered"));
    EXPECT_EQ(events.matching("altered"), (std::vector<std::string>{"altered done file"}));
    EXPECT_EQ(readFileAt(resource), "altered") << "the files stay as they are";
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(GameManagerTest, RequestingBWhileAIsFetchedCancelsAOnceAndKeepsItQueuedBehind) {
    auto a = serveGame("1", "alpha");
    // Replaces the route set by serveGame with an answer that stalls, so A cannot finish and is
    // surely still running when B is asked for.
    backend.route("GET", RouteMatch::exact("/files/alpha_v1.zip"), BackendAnswer::bytes(std::string(8192, 'z')).stallingAfter(10));
    auto b = serveGame("2", "beta");
    get(a, "a");
    // Without this wait B could be asked for before A's download had begun, and there would be
    // nothing to cancel.
    ASSERT_TRUE(backend.waitForRequests(1));
    get(b, "b");
    ASSERT_TRUE(finished("b"));
    GameManagerTestAccess::drain(*manager);
    EXPECT_EQ(events.matching("a done"), (std::vector<std::string>{"a done cancelled"}));
    EXPECT_EQ(events.matching("b done").size(), 1u);
    // A's task waited behind B and runs again now, without a reader.
    EXPECT_EQ(GameManagerTestAccess::queuedIDs(*manager), (std::vector<std::string>{"1"}));
    // The running game is also listed in queuedIDs, so the single "1" above is the game at work
    // now and not a second task behind it.
    EXPECT_EQ(GameManagerTestAccess::runningID(*manager), "1");
    const auto afterCancel = events.entries();
    // Searches from the cancellation onwards. A's download starts again after B, but its progress
    // must not reach a reader who has already been told that it was cancelled.
    const auto cancelled = std::find(afterCancel.begin(), afterCancel.end(), "a done cancelled");
    EXPECT_TRUE(std::none_of(cancelled, afterCancel.end(), [](const auto& e) { return e.rfind("a p", 0) == 0; }));
}

TEST_F(GameManagerTest, AskingForTheRunningGameAgainCancelsNothing) {
    // The delay of 0.3 keeps the download open while the second request comes in.
    auto game = serveGame("1", "alpha", 0, 0.3);
    get(game, "first");
    ASSERT_TRUE(backend.waitForRequests(1));
    get(game, "second");
    ASSERT_TRUE(finished("second"));
    EXPECT_EQ(hits("/files/alpha_v1.zip"), 1u) << "the running download is joined";
    // A game has one reader at a time: the later one takes over the download, and the earlier one
    // is answered as cancelled although the work goes on.
    EXPECT_EQ(events.matching("first done"), (std::vector<std::string>{"first done cancelled"}));
}

// Work running for another archive (version) of the game is not joined: the reader gets the
// version it asked for.
TEST_F(GameManagerTest, ARunningPreloadOfAnotherVersionIsReplacedNotJoined) {
    auto v1 = serveGame("5", "racer");
    backend.route("GET", RouteMatch::exact("/files/racer_v1.zip"), BackendAnswer::bytes(std::string(8192, 'z')).stallingAfter(10));
    const std::string page = "<html>v2</html>";
    const auto archive = archiveWith({{"index.html", page}});
    backend.route("GET", RouteMatch::exact("/files/racer_v2.zip"), BackendAnswer::bytes(archive));
    // The same id as v1 with another archive address, so a manager that compared ids alone would
    // join the stalled v1 download and never answer.
    auto v2 = std::make_shared<Game>("5");
    v2->zipURL = address("/files/racer_v2.zip");
    v2->zipSize = static_cast<std::int64_t>(archive.size());
    v2->zipSHA = sha1(bytesOf(archive));
    backend.route("GET", RouteMatch::exact("/v2/game/preload"), BackendAnswer::json(nlohmann::json::array({preloadEntry(*v1)})));
    manager->preloadGames();
    // Waits until the preload is really fetching v1; only then does the reader's request meet
    // running work.
    ASSERT_TRUE(waitFor([&] { return hits("/files/racer_v1.zip") == 1; }));

    get(v2, "reader");
    ASSERT_TRUE(finished("reader"));
    const auto index = GameFileManager::gameFolderPath(*v2) + "/index.html";
    EXPECT_EQ(events.matching("reader done"), std::vector<std::string>{"reader done " + index});
    // The path alone would not prove the version, so the content of the page is compared with what
    // only the second archive holds.
    EXPECT_EQ(readFileAt(index), page);
    EXPECT_EQ(hits("/files/racer_v2.zip"), 1u);
}

// The answer says whether digests covering the code held. A folder that cannot be shown to
// hold the stated archive is fetched again; a file changed since it was unpacked is refused.
TEST_F(GameManagerTest, FilesOnDiskAreCheckedAgainstTheStatedArchive) {
    auto game = serveGame("42", "racer");
    // A list that is present but empty names no files, so what is on disk can only be tied to the
    // archive through the record left by unpacking.
    game->archiveResources = std::vector<GameArchiveResource>{}; // the archive's digest alone
    const auto folder = GameFileManager::gameFolderPath(*game);
    const auto index = folder + "/index.html";
    struct Step {
        const char* tag;
        // Returns nothing, as ASSERT_TRUE requires of the function it stands in. A failed
        // assertion leaves only this lambda, and the step then goes on.
        std::function<void()> before;
        std::string outcome;
        std::size_t fetches; // of the archive, in all
    };
    // Each step starts from the disk the one before left behind, so the order cannot be changed.
    // The fetch count runs 1, 1, 2, 3, 3: a missing record or one naming another archive costs a
    // new download, which also writes a good record again, while a changed page is refused without
    // one.
    const std::vector<Step> steps = {
        {"downloaded", [] {}, index, 1},
        {"from disk", [] {}, index, 1},
        {"no record", [&] { disk().removeItem(folder + "/" + GameFileCheck::recordFileName); }, index, 2},
        {"another archive's record", [&] { ASSERT_TRUE(writeFileAt(folder + "/" + GameFileCheck::recordFileName, "archive 1 " + std::string(40, 'a') + "\n")); }, index, 3},
        {"a file changed", [&] { ASSERT_TRUE(writeFileAt(index, "<html>else</html>")); }, "file", 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tag);
        step.before();
        get(game, step.tag);
        ASSERT_TRUE(finished(step.tag));
        EXPECT_EQ(events.matching(std::string(step.tag) + " done"),
                  std::vector<std::string>{std::string(step.tag) + " done " + step.outcome});
        EXPECT_EQ(hits("/files/racer_v1.zip"), step.fetches);
    }
    // Nothing covers the code: the game is ready, unchecked.
    disk().removeItem(GameFileManager::nameFolderPath(game->name()));
    // Has an address but no size, digest or file list. The folder was removed just before, because
    // it still held the altered page from the last step.
    auto bare = std::make_shared<Game>("42");
    bare->zipURL = game->zipURL;
    get(bare, "bare");
    ASSERT_TRUE(finished("bare"));
    EXPECT_EQ(events.matching("bare done"), std::vector<std::string>{"bare done " + index + " unchecked"});
}

// An archive name too long to have the library's suffixes added is replaced by its digest
// name, so the game can be fetched and unpacked.
TEST_F(GameManagerTest, AGameWithAnOverlongArchiveNameIsMadeReady) {
    // The archive file is named with 300 letters before "_v1.zip", more than the 255 bytes a file
    // name may usually have.
    auto game = serveGame("9", std::string(300, 'n'));
    get(game, "long");
    ASSERT_TRUE(finished("long"));
    // The digest is taken of the whole archive address, so two overlong names on different
    // addresses still get different folders.
    EXPECT_EQ(game->name(), MD5(game->zipURL));
    EXPECT_EQ(events.matching("long done"),
              std::vector<std::string>{"long done " + GameFileManager::gameFolderPath(*game) + "/index.html"});
}

TEST_F(GameManagerTest, FailedGameLeavesTheQueueAndTheNextOneStarts) {
    auto broken = serveGame("7", "broken");
    // Takes the place of the archive that serveGame routed, so the game is well described but its
    // download fails.
    backend.route("GET", RouteMatch::exact("/files/broken_v1.zip"), BackendAnswer::empty(404));
    auto next = serveGame("8", "next");
    backend.route("GET", RouteMatch::exact("/v2/game/preload"),
                  BackendAnswer::json(nlohmann::json::array({preloadEntry(*broken), preloadEntry(*next)})));
    manager->preloadGames();
    // Makes sure the preload has tried the broken game first. The reader asks after that and must
    // hear of the failure, not wait for a game that is no longer worked on.
    ASSERT_TRUE(waitFor([&] { return hits("/files/broken_v1.zip") == 1; }));
    get(broken, "reader");
    ASSERT_TRUE(finished("reader"));
    EXPECT_EQ(events.matching("reader done"), (std::vector<std::string>{"reader done game"}));
    ASSERT_TRUE(waitFor([&] { return disk().fileExists(GameFileManager::gameFolderPath(*next) + "/index.html"); }))
        << "the queued game after the failed one is fetched";
    // A finished game has to leave the queue just as a failed one does, so nothing is left at the
    // end.
    ASSERT_TRUE(waitFor([&] { return GameManagerTestAccess::queuedIDs(*manager).empty(); }));
}

TEST_F(GameManagerTest, PreloadQueuesOnlyGamesNotAlreadyQueuedOrRunning) {
    auto running = serveGame("1", "alpha");
    backend.route("GET", RouteMatch::exact("/files/alpha_v1.zip"), BackendAnswer::bytes(std::string(8192, 'z')).stallingAfter(10));
    auto fresh = serveGame("2", "beta");
    get(running, "a");
    ASSERT_TRUE(backend.waitForRequests(1));
    // The fresh game is listed twice on purpose. Entries are compared with the queue as it was
    // before this answer, so game 1 is left out and both entries for game 2 go in, giving 1, 2, 2.
    backend.route("GET", RouteMatch::exact("/v2/game/preload"),
                  BackendAnswer::json(nlohmann::json::array({preloadEntry(*running), preloadEntry(*fresh), preloadEntry(*fresh)})));
    manager->preloadGames();
    ASSERT_TRUE(waitFor([&] { return GameManagerTestAccess::queuedIDs(*manager).size() == 3; }));
    EXPECT_EQ(GameManagerTestAccess::queuedIDs(*manager), (std::vector<std::string>{"1", "2", "2"}));
    EXPECT_EQ(GameManagerTestAccess::runningID(*manager), "1") << "a preload starts nothing while a game runs";

    manager->preloadGames();
    ASSERT_TRUE(waitFor([&] { return hits("/v2/game/preload") == 2; }));
    // The hit only shows that the second request arrived. Its answer should change nothing, so
    // there is no event to wait for, and a short fixed time lets it be handled.
    settle(0.1);
    EXPECT_EQ(GameManagerTestAccess::queuedIDs(*manager).size(), 3u);
}

TEST_F(GameManagerTest, BadPreloadAnswerChangesNothing) {
    // The entry has an id and none of the other required keys, so the whole list fails to decode
    // and no game is queued.
    backend.route("GET", RouteMatch::exact("/v2/game/preload"), BackendAnswer::json(nlohmann::json::array({{{"id", 1}}})));
    manager->preloadGames();
    ASSERT_TRUE(waitFor([&] { return hits("/v2/game/preload") == 1; }));
    settle(0.1);
    EXPECT_TRUE(GameManagerTestAccess::queuedIDs(*manager).empty());
}

TEST_F(GameManagerTest, CancelAllAnswersTheWaitingReaderOnceAndEmptiesTheQueue) {
    auto game = serveGame("1", "alpha");
    backend.route("GET", RouteMatch::exact("/files/alpha_v1.zip"), BackendAnswer::bytes(std::string(8192, 'z')).stallingAfter(10));
    get(game, "a");
    ASSERT_TRUE(backend.waitForRequests(1));
    manager->cancelAllTasks();
    ASSERT_TRUE(finished("a"));
    // Time for a late second answer or progress value to arrive; the comparison below covers the
    // complete event list.
    settle(0.2);
    GameManagerTestAccess::drain(*manager);
    EXPECT_EQ(events.entries(), (std::vector<std::string>{"a done cancelled"}));
    EXPECT_TRUE(GameManagerTestAccess::queuedIDs(*manager).empty());
    EXPECT_FALSE(GameManagerTestAccess::runningID(*manager));
}

TEST_F(GameManagerTest, LaunchStoresInstanceDataUnderAKeyNoOtherUserOrGameShares) {
    backend.route("POST", RouteMatch::exact("/v2/game/42/launch"), BackendAnswer::json(fullLaunchAnswer()));
    // An answer without most of its required keys. The launch then ends with the task error,
    // although the backend itself answered.
    backend.route("POST", RouteMatch::exact("/v2/game/43/launch"), BackendAnswer::json({{"url", "x"}}));
    std::vector<std::string> results;
    manager->launchGame("42", [&](GameManager::LaunchResult r) {
        // The answers are delivered on the main thread, which is also why `results` can be filled
        // and read without a lock.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        results.push_back(r.isSuccess() ? "ok " + std::to_string(r.value().reloadCount) : description(r.error()));
    });
    manager->launchGame("43", [&](GameManager::LaunchResult r) {
        results.push_back(r.isSuccess() ? "ok" : description(r.error()));
    });
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{"ok 3", "task"}));
    EXPECT_EQ(GameManager::instanceData("user-1", "42"), "{\"score\":5}");
    // Written one after the other, both pairs would read "u142", and one user would get another's
    // data.
    EXPECT_NE(GameManager::instanceDataKey("u1", "42"), GameManager::instanceDataKey("u14", "2"));
    // A plain slash between the parts would not be enough either: both pairs would then read
    // "u/1/2".
    EXPECT_NE(GameManager::instanceDataKey("u/1", "2"), GameManager::instanceDataKey("u", "1/2"));
    // A value stored under the older run-together key is still found.
    LocalCacheManager::shared().set("{\"old\":1}", "u77", LocalCacheType::game);
    // User "u7" and game "7" run together give "u77", the key the value was stored under above.
    EXPECT_EQ(GameManager::instanceData("u7", "7"), "{\"old\":1}");
}


// Games that fail inside the call that starts them (no archive address): the queue is worked in
// a loop, head first, down to the last game, and no reader waits.
TEST_F(GameManagerTest, AHundredThousandGamesThatFailAtOnceLeaveTheQueueInOrder) {
    // Large enough that a manager starting the next game from inside the failure of the last would
    // nest a hundred thousand calls and run out of stack.
    constexpr int count = 100'000;
    std::vector<std::shared_ptr<Game>> games;
    games.reserve(count);
    for (int i = 0; i < count; ++i) games.push_back(std::make_shared<Game>(std::to_string(i)));
    auto last = serveGame("last", "last");
    games.push_back(last);
    // Puts the games straight into the queue, without a preload answer, so their ids need not be
    // numbers and no list of that size has to be decoded.
    GameManagerTestAccess::enqueue(*manager, games);
    // The wait may take up to 120 seconds, since all the failing games are worked through before
    // the last one starts.
    ASSERT_TRUE(waitFor([&] { return disk().fileExists(GameFileManager::gameFolderPath(*last) + "/index.html"); }, 120))
        << "the one game with an archive, queued last, is fetched";
    ASSERT_TRUE(waitFor([&] { return GameManagerTestAccess::queuedIDs(*manager).empty(); }));
    EXPECT_EQ(hits("/files/last_v1.zip"), 1u);
}

} // namespace
} // namespace kestrevane::testing
