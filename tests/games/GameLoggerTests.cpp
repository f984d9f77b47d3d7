// The game logger: which records it keeps, what an upload sends, and where unsent records go.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/GameLogger.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/gtest/TestEnvironment.h"
#include "tests/games/GameNetworkFixture.h"

namespace kestrevane::testing {

namespace {

using platform::PlistValue;
using Connection = platform::ReachabilityMonitor::Connection;

// Follows a record through a GameLogger: dropped by its level, held in the pool, posted to the
// local backend, or written to the user defaults under its game's id. The state around a logger is
// set before make is called, because making one online already takes the stored records for
// upload. A launched record or a regained connection sends the pool; a failed upload returns to
// the pool, or to the store if the logger is gone or the record belongs to another game. Uploads
// end later than the call that starts them, so tests wait or pump before they look.
const GameLogType kAllGameLogTypes[] = {GameLogType::gameError, GameLogType::consoleError, GameLogType::consoleWarn,
                                        GameLogType::consoleInfo, GameLogType::sdkError,   GameLogType::sdkWarn};

// Type, time and launched flag are fixed here, so tests tell these records apart by message. The
// flag is false, yet a logger made online uploads them: waiting for a launch applies to records in
// the pool, not to restored ones.
GameLog storedGameLog(const std::string& message, std::int64_t tryNumber = 1) {
    return GameLog{"sdkError", 1772440000, message, false, tryNumber};
}

// Writes the shape the logger reads, a dictionary from game id to a list of record dictionaries.
// The final set replaces the whole value under the key, so a game left out of `lists` is no longer
// stored afterwards.
void storeGameLogs(const std::map<std::string, std::vector<GameLog>>& lists) {
    PlistValue::Dictionary stored;
    for (const auto& [gameID, records] : lists) {
        PlistValue::Array list;
        for (const auto& record : records) list.emplace_back(record.plistDictionary());
        stored[gameID] = PlistValue(std::move(list));
    }
    platform::UserDefaults::standard().set(PlistValue(std::move(stored)), GameLogger::storeKey);
}

// The stored messages per game id; empty when nothing is stored.
std::map<std::string, std::vector<std::string>> storedGameLogMessages() {
    std::map<std::string, std::vector<std::string>> out;
    auto stored = platform::UserDefaults::standard().dictionary(GameLogger::storeKey);
    if (!stored) return out;
    for (const auto& [gameID, list] : *stored) {
        // Taken before the inner loop, so a game stored with an empty list still appears in the
        // result, with no messages.
        auto& messages = out[gameID];
        // Precondition: each value is a list of well-formed record dictionaries, since nothing is
        // checked before it is dereferenced. The test that stores other shapes compares the raw
        // value instead of calling this.
        for (const auto& entry : *list.asArray()) {
            messages.push_back(GameLog::fromDictionary(*entry.asDictionary())->message);
        }
    }
    return out;
}

// Keeps the pool's order, so a comparison with a vector checks the order as well as the messages.
std::vector<std::string> poolMessages(const GameLogger& logger) {
    std::vector<std::string> out;
    for (const auto& record : logger.logPool()) out.push_back(record.message);
    return out;
}

// A multiset, because each record travels in its own request and the arrival order is not part of
// the rule; a record sent twice would still show up as an extra element.
std::multiset<std::string> uploadedMessages(const std::vector<RecordedRequest>& requests) {
    std::multiset<std::string> out;
    for (const auto& request : requests) out.insert(kestrevane::platform::JSONReader::parse(request.body).at("message").get<std::string>());
    return out;
}

} // namespace

class GameLoggerTest : public GameNetworkTest {
protected:
    void SetUp() override {
        GameNetworkTest::SetUp();
        // Accepts the upload of any game. Tests that need failures route the same path again after
        // this, and the later route is the one that answers.
        backend.route("POST", RouteMatch::prefix("/v2/game/"), BackendAnswer::json({{"status", "ok"}}));
    }

    // Waits until `count` uploads reached the backend and the client's queue is empty.
    bool waitForUploads(std::size_t count) {
        // The request count alone would miss further uploads still waiting in the client, hence
        // the second condition. More than `count` requests also pass, so a test that needs an
        // exact number compares the messages afterwards.
        return waitFor([&] {
            return requestsTo("/v2/game/").size() >= count && NetworkService::shared().queuedTaskCount() == 0;
        });
    }
};

TEST_F(GameLoggerTest, KeepsOnlyTheTypesItsLevelAllows) {
    // Offline, so no upload takes the kept records out of the pool before they are read; the
    // second half adds records marked as launched.
    setConnection(Connection::unavailable);
    struct Row {
        int level;
        std::set<std::string> kept;
    };
    // Each level adds to the one below: 0 keeps nothing, 1 the three error types, 2 also the
    // warnings, 3 also consoleInfo. For example sdkWarn is dropped at level 1 and kept from level
    // 2 on.
    const Row rows[] = {
        {0, {}},
        {1, {"gameError", "consoleError", "sdkError"}},
        {2, {"gameError", "consoleError", "sdkError", "consoleWarn", "sdkWarn"}},
        {3, {"gameError", "consoleError", "sdkError", "consoleWarn", "sdkWarn", "consoleInfo"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        // A new logger for each level, since records kept at one level would otherwise still be in
        // the pool at the next.
        auto logger = GameLogger::make("g1");
        logger->setLogLevel(row.level);
        for (auto type : kAllGameLogTypes) logger->addLog(type, false, 0, typeString(type));
        std::set<std::string> kept;
        for (const auto& record : logger->logPool()) kept.insert(record.type);
        EXPECT_EQ(kept, row.kept);

        // Records the reader makes itself pass the same test.
        auto readers = GameLogger::make("g1");
        readers->setLogLevel(row.level);
        // This overload takes a finished record whose type is text, so the level test must work
        // from the type's name as well as from the enum value.
        for (auto type : kAllGameLogTypes) readers->addLog(GameLog{typeString(type), 1772440000, "made by the reader", true, 1});
        std::set<std::string> keptReady;
        for (const auto& record : readers->logPool()) keptReady.insert(record.type);
        EXPECT_EQ(keptReady, row.kept);
    }
}

TEST_F(GameLoggerTest, UploadBodyHasExactlyTheFiveEntriesInOrder) {
    startWithSession();
    const double wholeSecond = std::floor(platform::Clock::shared().now());
    // Moves the clock to nine tenths of a second. If it reads 100.3, wholeSecond is 100 and the
    // clock goes on by 0.6 to 100.9; the record must then carry 100, which shows that the time is
    // cut down and not rounded to 101.
    advance(wholeSecond + 0.9 - platform::Clock::shared().now());
    auto logger = GameLogger::make("g1");

    logger->addLog(GameLogType::gameError, true, 2, "boom \"quoted\"");

    ASSERT_TRUE(backend.waitForRequests(2)); // the session, then the record
    auto uploads = requestsTo("/v2/game/g1/logger");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].method, "POST");
    // ordered_json keeps the entries as they are listed, while the plain json type would sort them
    // by key. Comparing the two texts therefore checks the set of entries, their order and their
    // types at once.
    const std::string expected = nlohmann::ordered_json{{"type", "gameError"},
                                                        {"timestamp", static_cast<std::int64_t>(wholeSecond)},
                                                        {"message", "boom \"quoted\""},
                                                        {"gameLaunched", true},
                                                        {"launchTryNumber", 2}}
                                     .dump();
    // Parsed and dumped again so that spacing in the sent body does not matter, only the entries
    // and their order.
    EXPECT_EQ(kestrevane::platform::JSONReader::parseOrdered(uploads[0].body).dump(), expected);
}

TEST_F(GameLoggerTest, LaunchedRecordSendsTheWholePoolOneRequestEach) {
    startWithSession();
    auto logger = GameLogger::make("g1");
    // Both are marked as not launched, so they only gather in the pool; the launched record added
    // below takes them along.
    logger->addLog(GameLogType::consoleError, false, 1, "first");
    logger->addLog(GameLogType::sdkError, false, 1, "second");
    EXPECT_TRUE(requestsTo("/v2/game/").empty()) << "records of a game not yet launched wait";

    logger->addLog(GameLogType::gameError, true, 1, "third");
    // Checked without any waiting: the pool is emptied inside addLog, before an upload can be
    // answered, so a second send cannot pick up the same records.
    EXPECT_TRUE(logger->logPool().empty()) << "the pool is taken as the uploads start";

    ASSERT_TRUE(waitForUploads(3));
    auto uploads = requestsTo("/v2/game/");
    EXPECT_EQ(uploadedMessages(uploads), (std::multiset<std::string>{"first", "second", "third"}));
    for (const auto& request : uploads) EXPECT_EQ(request.path, "/v2/game/g1/logger");
}

TEST_F(GameLoggerTest, NothingIsSentOfflineAndReachabilitySendsThePool) {
    startWithSession();
    // The session is started first, so that the connection is the only thing that keeps the record
    // from being sent.
    setConnection(Connection::unavailable);
    auto logger = GameLogger::make("g1");
    logger->addLog(GameLogType::gameError, true, 1, "while offline");
    // Lets queued work run; without it an upload that was merely late would look like one that
    // never started.
    pump();
    EXPECT_EQ(poolMessages(*logger), std::vector<std::string>{"while offline"});

    // No record is added after this line, so the change of connection alone must start the upload.
    setConnection(Connection::wifi);

    ASSERT_TRUE(waitForUploads(1));
    EXPECT_EQ(uploadedMessages(requestsTo("/v2/game/")), std::multiset<std::string>{"while offline"});
    EXPECT_TRUE(logger->logPool().empty());
}

TEST_F(GameLoggerTest, FailedUploadReturnsToThePoolAndSaveKeepsIt) {
    startWithSession();
    backend.route("POST", RouteMatch::prefix("/v2/game/"), BackendAnswer::empty(500));
    auto logger = GameLogger::make("g1");
    logger->addLog(GameLogType::gameError, true, 1, "lost?");
    // addLog has already emptied the pool, so a record seen here can only have come back from the
    // failed upload.
    ASSERT_TRUE(waitFor([&] { return !logger->logPool().empty(); }));
    EXPECT_EQ(poolMessages(*logger), std::vector<std::string>{"lost?"});

    logger->save();

    // Saving moves the records and does not copy them; if they stayed in the pool, a second save
    // would store them twice.
    EXPECT_TRUE(logger->logPool().empty());
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g1", {"lost?"}}}));
}

TEST_F(GameLoggerTest, RecordWhoseLoggerIsGoneWhenItsUploadFailsIsKept) {
    startWithSession();
    backend.route("POST", RouteMatch::prefix("/v2/game/"), BackendAnswer::empty(500));
    auto logger = GameLogger::make("g1");
    logger->addLog(GameLogType::gameError, true, 1, "in flight");
    // Drops the test's reference while the upload is under way. Its failure then finds no pool to
    // return to, and the record must go straight to the store.
    logger.reset();

    ASSERT_TRUE(waitFor([] { return !storedGameLogMessages().empty(); }));
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g1", {"in flight"}}}));
}

TEST_F(GameLoggerTest, SaveAddsToWhatIsKeptForTheSameGame) {
    // Offline, because a logger made online would take the stored records away before save could
    // add to them.
    setConnection(Connection::unavailable);
    storeGameLogs({{"g1", {storedGameLog("older g1")}}, {"g2", {storedGameLog("older g2")}}});

    auto empty = GameLogger::make("g1");
    empty->save();
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g1", {"older g1"}},
                                                                                       {"g2", {"older g2"}}}))
        << "an empty pool changes nothing";

    auto logger = GameLogger::make("g1");
    logger->addLog(GameLogType::sdkError, false, 1, "newer g1");
    // The new record goes behind the older one in g1's list, and g2's list is carried over
    // unchanged.
    logger->save();

    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{
                                           {"g1", {"older g1", "newer g1"}}, {"g2", {"older g2"}}}));
}

TEST_F(GameLoggerTest, OfflineLoggerLeavesKeptRecordsInPlace) {
    startWithSession();
    setConnection(Connection::unavailable);
    storeGameLogs({{"g2", {storedGameLog("kept")}}});

    auto logger = GameLogger::make("g1");
    pump();

    EXPECT_TRUE(requestsTo("/v2/game/").empty());
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g2", {"kept"}}}));
}

TEST_F(GameLoggerTest, OnlineLoggerUploadsKeptRecordsUnderTheirOwnGames) {
    startWithSession();
    PlistValue::Dictionary noTryNumber = storedGameLog("no try number").plistDictionary();
    noTryNumber.erase("launchTryNumber");
    PlistValue::Dictionary textTimestamp = storedGameLog("text timestamp").plistDictionary();
    textTimestamp["timestamp"] = PlistValue("1772440000");
    storeGameLogs({{"g1", {storedGameLog("g1 a"), storedGameLog("g1 b")}}, {"g2", {storedGameLog("g2 a")}}});
    // storeGameLogs takes only complete records, so the two broken ones, one lacking a field and
    // one with its time as text, are added by reading the store back and extending g2's list.
    auto stored = *platform::UserDefaults::standard().dictionary(GameLogger::storeKey);
    auto g2 = *stored["g2"].asArray();
    g2.emplace_back(noTryNumber);
    g2.emplace_back(textTimestamp);
    stored["g2"] = PlistValue(g2);
    platform::UserDefaults::standard().set(PlistValue(stored), GameLogger::storeKey);

    auto logger = GameLogger::make("g3");
    // The key is gone as soon as make returns, before the uploads are answered. A second logger
    // made now would find nothing to send again.
    EXPECT_FALSE(platform::UserDefaults::standard().object(GameLogger::storeKey).has_value());

    ASSERT_TRUE(waitForUploads(3));
    // Gives an upload of the broken records, or one under g3, the chance to show itself before the
    // exact comparisons.
    pump();
    EXPECT_EQ(uploadedMessages(requestsTo("/v2/game/g1/logger")), (std::multiset<std::string>{"g1 a", "g1 b"}));
    EXPECT_EQ(uploadedMessages(requestsTo("/v2/game/g2/logger")), std::multiset<std::string>{"g2 a"});
    EXPECT_TRUE(requestsTo("/v2/game/g3/").empty());
    EXPECT_TRUE(storedGameLogMessages().empty()) << "records that cannot be rebuilt are gone";
}

TEST_F(GameLoggerTest, FailedRestoredRecordStaysWithItsOwnGame) {
    startWithSession();
    backend.route("POST", "/v2/game/g2/logger", BackendAnswer::empty(503));
    backend.route("POST", "/v2/game/g1/logger", BackendAnswer::empty(503));
    storeGameLogs({{"g1", {storedGameLog("mine")}}, {"g2", {storedGameLog("other game's")}}});

    auto logger = GameLogger::make("g1");

    // Waits for both places, since the two failures may arrive in either order. The record of the
    // logger's own game returns to its pool, the other one to the store under g2.
    ASSERT_TRUE(waitFor([&] { return !logger->logPool().empty() && !storedGameLogMessages().empty(); }));
    EXPECT_EQ(poolMessages(*logger), std::vector<std::string>{"mine"});
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g2", {"other game's"}}}));
    logger->save();
    EXPECT_EQ(storedGameLogMessages(), (std::map<std::string, std::vector<std::string>>{{"g1", {"mine"}},
                                                                                       {"g2", {"other game's"}}}));
}

TEST_F(GameLoggerTest, KeptRecordsOfAnotherShapeAreLeftUntouched) {
    startWithSession();
    // Wrong at three depths: the value itself, a game's list, and an entry in the list. A broken
    // record inside a well-formed list is dropped, but here the whole value must stay as it was.
    const PlistValue shapes[] = {
        PlistValue("not a dictionary"),
        PlistValue(PlistValue::Dictionary{{"g1", PlistValue("not a list")}}),
        PlistValue(PlistValue::Dictionary{{"g1", PlistValue(PlistValue::Array{PlistValue(5)})}}),
    };
    for (const auto& shape : shapes) {
        platform::UserDefaults::standard().set(shape, GameLogger::storeKey);
        auto logger = GameLogger::make("g1");
        pump();
        EXPECT_EQ(platform::UserDefaults::standard().object(GameLogger::storeKey), shape);
    }
    EXPECT_TRUE(requestsTo("/v2/game/").empty());
}

} // namespace kestrevane::testing
