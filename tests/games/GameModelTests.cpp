// The game answers, the game record and the names of a game's folders.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/SingleGame.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ScopedService.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane {
namespace {

using testing::fullLaunchAnswer;
using testing::fullPreloadEntry;

// Checks how launch and preload answers are decoded, how they fill a Game, and which folder name
// and version a Game derives from its archive address. For the answers, a table of keys is run
// through three changes (key removed, set to null, given another type), and the decoder must
// either throw DecodingError or accept the result. For the folder names, a recording logger is
// installed in the shared Kestrevane, so that both the text and the logging of a replacement can
// be seen. Tests that replace the shared instance put a fresh one back at the end.
enum class Change { absent, null, wrongType };

// One row for checkEveryKey. `wrongValue` must be of a type the decoder refuses for this key,
// since the row expects a failure with it even when the key is optional.
struct KeyCase {
    const char* pointer;  // JSON pointer of the key inside the answer
    bool required;
    nlohmann::json wrongValue;
};

std::string describeChange(Change change) {
    switch (change) {
    case Change::absent: return "absent";
    case Change::null: return "null";
    case Change::wrongType: return "wrong type";
    }
    return "?";
}

// Takes the answer by value, so each change starts from the full answer and the faults do not add
// up.
nlohmann::json changed(nlohmann::json answer, const char* pointer, Change change, const nlohmann::json& wrong) {
    const nlohmann::json::json_pointer path(pointer);
    switch (change) {
    // Erasing works on the object around the key: for "/splashScreen/url" it removes "url" from
    // "/splashScreen". The last part of a pointer must therefore be an object key and not a list
    // index. A missing parent throws, but a misspelt last key would erase nothing without a sign.
    case Change::absent: answer.at(path.parent_pointer()).erase(path.back()); break;
    case Change::null: answer[path] = nullptr; break;
    case Change::wrongType: answer[path] = wrong; break;
    }
    return answer;
}

// Every key of an answer: required keys fail the whole answer when absent, null or of another
// type; optional keys give no value when absent or null and fail only with another type.
template <class Decode>
void checkEveryKey(const nlohmann::json& full, const std::vector<KeyCase>& cases, Decode decode) {
    for (const auto& row : cases) {
        for (Change change : {Change::absent, Change::null, Change::wrongType}) {
            SCOPED_TRACE(std::string(row.pointer) + " " + describeChange(change));
            const auto answer = changed(full, row.pointer, change, row.wrongValue);
            // A required key fails in all three rounds, an optional one only in the wrong-type
            // round.
            const bool fails = row.required || change == Change::wrongType;
            if (fails) {
                // Only DecodingError counts; an exception of the JSON library that got through the
                // decoder would fail the test.
                EXPECT_THROW(decode(answer.dump()), DecodingError);
            } else {
                EXPECT_NO_THROW(decode(answer.dump()));
            }
        }
    }
}

TEST(GameAnswers, LaunchAnswerKeysAreRequiredOrOptionalAsListed) {
    // splashScreen itself is required although each key inside it is optional, so an empty object
    // is enough there; the Lottie screen also insists on its size, digest and duration. The wrong
    // values show that nothing is converted: "10" is no number, 1 is no boolean, and 1.5 or 2.5 is
    // no whole number.
    const std::vector<KeyCase> cases = {
        {"/splashScreen", true, "splash"},
        {"/splashScreen/url", false, 5},
        {"/splashScreen/size", false, "10"},
        {"/splashScreen/key", false, true},
        {"/splashScreen/sha1", false, 1},
        {"/splashLottieScreen", true, nlohmann::json::array()},
        {"/splashLottieScreen/url", false, 1},
        {"/splashLottieScreen/size", true, "20"},
        {"/splashLottieScreen/sha1", true, 2},
        {"/splashLottieScreen/durationMinimalMs", true, 1.5},
        {"/screenOptions", true, true},
        {"/screenOptions/fullScreen", true, 1},
        {"/screenOptions/orientation", true, 0},
        {"/resources", true, nlohmann::json::object()},
        {"/resources/0/size", false, "3"},
        {"/archiveItems", true, "index.html"},
        {"/archiveItems/0/item", true, 1},
        {"/archiveItems/0/sha1", true, false},
        {"/url", true, 1},
        {"/downloadUrl", true, nlohmann::json::array()},
        {"/initCode", false, 1},
        {"/archiveSize", false, "1234"},
        {"/archiveSha1", false, 1},
        {"/canTryReloadCount", true, "3"},
        {"/loggerLevel", true, 2.5},
    };
    checkEveryKey(fullLaunchAnswer(), cases, [](const std::string& text) { return SingleGame::decodeAnswer(text); });
}

TEST(GameAnswers, PreloadEntryKeysAreRequiredOrOptionalAsListedAndOneBadEntryFailsTheList) {
    const std::vector<KeyCase> cases = {
        {"/0/id", true, "17"},
        {"/0/splashScreen", true, 1},
        {"/0/splashLottieScreen", true, 1},
        {"/0/splashLottieScreen/sha1", true, 1},
        {"/0/resources", true, 1},
        {"/0/archiveItems", true, 1},
        {"/1/archiveItems/0/sha1", true, 1},
        {"/0/url", true, 1},
        {"/1/downloadUrl", true, 1},
        {"/0/archiveSize", false, "1"},
        {"/1/archiveSha1", false, 1},
    };
    // Two objects in braces make a JSON list. The rows spoil sometimes entry 0 and sometimes entry
    // 1, so a fault in either place must fail the whole list.
    const nlohmann::json list = {fullPreloadEntry(17), fullPreloadEntry(18)};
    checkEveryKey(list, cases, [](const std::string& text) { return PreloadGame::decodeList(text); });
    EXPECT_THROW(PreloadGame::decodeList(fullPreloadEntry().dump()), DecodingError) << "an object, not a list";
    // An empty list is a valid answer with no games, not a failure.
    EXPECT_TRUE(PreloadGame::decodeList("[]").empty());
}

TEST(GameAnswers, KeysAreMatchedWithTheirExactCase) {
    auto answer = fullLaunchAnswer();
    // The value is still there, only under a key with other capitals. A decoder that ignored case
    // would accept the answer.
    answer["downloadURL"] = answer["downloadUrl"];
    answer.erase("downloadUrl");
    EXPECT_THROW(SingleGame::decodeAnswer(answer.dump()), DecodingError);
    // Text that is no JSON at all ends in the same error type, so a caller has a single failure to
    // catch.
    EXPECT_THROW(SingleGame::decodeAnswer(std::string_view("{not json")), DecodingError);
}

TEST(GameAnswers, LaunchAnswerFillsTheGame) {
    const auto answer = SingleGame::decodeAnswer(fullLaunchAnswer().dump());
    // Some keys change their name on the way in: durationMinimalMs is read as minTime and
    // canTryReloadCount as reloadCount.
    EXPECT_EQ(answer.lottieAnimation.minTime, 1500);
    EXPECT_EQ(answer.reloadCount, 3);
    EXPECT_EQ(answer.loggerLevel, 2);
    EXPECT_EQ(answer.screenOptions.orientation, "portrait");

    Game game("42");
    // The game starts with nothing but its id, so the values checked below come from the answer.
    game.applyLaunchAnswer(answer);
    EXPECT_EQ(game.zipURL, "https://cdn.test/games/racer_build7.zip");
    EXPECT_EQ(game.zipSize, 1234);
    EXPECT_EQ(game.zipSHA, "ee");
    ASSERT_TRUE(game.splashScreen);
    EXPECT_EQ(game.splashScreen->key, "splash");
    ASSERT_TRUE(game.resources);
    EXPECT_EQ(game.resources->at(0).key, "r1.png");
    ASSERT_TRUE(game.archiveResources);
    EXPECT_EQ(game.archiveResources->at(0), (GameArchiveResource{"index.html", "dd"}));
    EXPECT_TRUE(game.fullScreen);
    EXPECT_EQ(game.config, "") << "the reader builds the configuration";
}

TEST(GameAnswers, EmptySplashAndMissingArchiveCheckStillDecode) {
    auto json = fullLaunchAnswer();
    // An empty object is not the same as null or a missing key, both of which fail for
    // splashScreen. It decodes to a resource with no values set.
    json["splashScreen"] = nlohmann::json::object();
    json.erase("archiveSize");
    json.erase("archiveSha1");
    const auto answer = SingleGame::decodeAnswer(json.dump());
    EXPECT_EQ(answer.splashScreen, GameResource{});
    Game game("1");
    game.applyLaunchAnswer(answer);
    // Missing values stay unset and do not become 0 or an empty text, which would look like a
    // stated size or digest that no archive matches.
    EXPECT_FALSE(game.zipSize);
    EXPECT_FALSE(game.zipSHA);
}

TEST(GameRecord, PreloadEntryMakesAGameWithTheArchiveAndDefaultsElsewhere) {
    auto entries = PreloadGame::decodeList(nlohmann::json::array({fullPreloadEntry(17)}).dump());
    Game game(entries.at(0));
    // The answer gives the id as the number 17, while a Game holds it as text.
    EXPECT_EQ(game.id, "17");
    EXPECT_EQ(game.zipURL, "https://cdn.test/games/racer_build7.zip") << "downloadUrl, not url";
    EXPECT_EQ(game.zipSize, 1234);
    // A preload entry does not supply the values checked from here to the story id, so they must
    // hold their defaults.
    EXPECT_FALSE(game.fullScreen);
    EXPECT_EQ(game.config, "");
    EXPECT_TRUE(game.storyTags.empty());
    EXPECT_FALSE(game.storyID);
    ASSERT_TRUE(game.lottieAnimation);
    EXPECT_EQ(game.lottieAnimation->minTime, 1500);
}

// ---- folder names -------------------------------------------------------------------------------

class GameFolderNames : public ::testing::Test {
protected:
    void SetUp() override {
        // A new shared instance for each test, so that no settings are carried over. The recorder
        // has to be installed after the replacement, or it would belong to the old instance.
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        Kestrevane::shared().setLogger(logger);
    }
    // Replaces the instance that holds the recorder, so tests run later in this process do not log
    // into it.
    void TearDown() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }

    // Counts only records that match in level, line, text and absent fields. A version record that
    // differs in any of these is left out, and the comparison of counts in the test then fails.
    std::size_t versionRecords() const {
        std::size_t count = 0;
        for (const auto& record : logger->records("version")) {
            const bool expected =
                record.data.level == KSVLogLevel::reader && record.data.line == 59 && !record.message &&
                !record.warning && !record.cURL &&
                record.error ==
                    "Incorrect version of the game archive file. It is necessary that the name of the archive "
                    "should have the form name_version.zip. For example: game_v1.2.3.zip";
            count += expected ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<testing::GameLogRecorder> logger = std::make_shared<testing::GameLogRecorder>();
};

TEST_F(GameFolderNames, NameAndVersionComeFromTheArchiveFileName) {
    struct Row {
        std::string zipURL;
        std::string name;
        std::string version;
        bool versionLogged;
    };
    // The file name without ".zip" is split at the underscores: the first part is the name, the
    // second the version, and the rest is ignored, so "my_racer_build7" gives "my" and "racer".
    // Without a second part the version is "v1" and the fault is logged. An empty address also
    // gives "v1" but logs nothing under "version". A query behind the file name plays no part.
    const std::vector<Row> rows = {
        {"https://cdn.test/games/racer_build7.zip", "racer", "build7", false},
        {"https://cdn.test/games/racer_1.2.3.zip", "racer", "1.2.3", false},
        {"https://cdn.test/games/my_racer_build7.zip", "my", "racer", false},
        {"https://cdn.test/games/racer.zip", "racer", "v1", true},
        {"https://cdn.test/games/racer_build7.zip?token=1", "racer", "build7", false},
        {"", MD5(""), "v1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zipURL);
        Game game("1");
        game.zipURL = row.zipURL;
        // The recorder keeps the records of earlier rows, so only the difference counts. Name and
        // version are both read in between, and one record at most may come from the two.
        const auto before = versionRecords();
        EXPECT_EQ(game.name(), row.name);
        EXPECT_EQ(game.version(), row.version);
        EXPECT_EQ(versionRecords() - before, row.versionLogged ? 1u : 0u);
    }
}

TEST_F(GameFolderNames, EveryReadOfAMissingVersionLogsAgain) {
    Game game("1");
    game.zipURL = "https://cdn.test/racer.zip";
    // The version is worked out on each read and not remembered, so two reads of a name without an
    // underscore make two records.
    game.version();
    game.version();
    EXPECT_EQ(versionRecords(), 2u);
}

// Names that would make the game folder the library's folder, a sibling cache or a path
// outside: each becomes an MD5 text (of the archive address for a name, of the part itself for
// a version), and the replacement is logged.
TEST_F(GameFolderNames, HostileArchiveNamesBecomeDigestTexts) {
    struct Row {
        std::string zipURL;
        bool nameReplaced;
        std::string version;  // "" when replaced by the digest of `hostileVersion`
        std::string hostileVersion;
    };
    // With ".zip" taken off, "_v1" has an empty name, "." is the folder itself, and "a_.." has a
    // harmless name but a version that would lead one folder up. "a_._x" shows that the middle
    // part is the one checked. The last two rows exceed the length limit, one in the name and one
    // in the version.
    const std::vector<Row> rows = {
        {"https://cdn.test/_v1.zip", true, "v1", ""},
        {"https://cdn.test/..zip", true, "v1", ""},
        {"https://cdn.test/a_...zip", false, "", ".."},
        {"https://cdn.test/a_._x.zip", false, "", "."},
        {"https://cdn.test/Editor_2.zip", true, "2", ""},
        {"https://cdn.test/LRUCache_1.zip", true, "1", ""},
        {"https://cdn.test/Games_1.zip", true, "1", ""},
        {"https://cdn.test/StoryAssetsCache_1.zip", true, "1", ""},
        {"https://cdn.test/LocalDataCache_1.zip", true, "1", ""},
        {"https://cdn.test/other.zip_1.zip", true, "1", ""},
        // Too long to have the library's suffixes added within the file system's 255 bytes.
        {"https://cdn.test/" + std::string(300, 'n') + "_1.zip", true, "1", ""},
        {"https://cdn.test/a_" + std::string(201, 'v') + ".zip", false, "", std::string(201, 'v')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zipURL);
        Game game("1");
        game.zipURL = row.zipURL;
        // A replaced name is logged under "name" and a replaced version under "version"; the sum
        // covers both kinds of row.
        const auto before = logger->records("name").size() + logger->records("version").size();
        const std::string name = game.name();
        const std::string version = game.version();
        // The other rows all have the name "a", which needs no replacement and only has to pass
        // the general checks below.
        if (row.nameReplaced) {
            EXPECT_EQ(name, MD5(row.zipURL));
        }
        // An empty `version` in the row asks for the digest of the part itself, so "a_...zip" must
        // give MD5("..").
        EXPECT_EQ(version, row.version.empty() ? MD5(row.hostileVersion) : row.version);
        EXPECT_TRUE(isSafePathComponent(name));
        EXPECT_FALSE(isLibraryFolderName(name));
        EXPECT_TRUE(isSafePathComponent(version));
        EXPECT_LE(name.size(), Game::maxFolderNameBytes);
        EXPECT_LE(version.size(), Game::maxFolderNameBytes);
        // Asks for at least one new record and not exactly one, because a row may log about its
        // missing version as well as about its name.
        EXPECT_GT(logger->records("name").size() + logger->records("version").size(), before) << "logged";
    }
}

TEST_F(GameFolderNames, EncodedSlashesNeverReachTheFolderName) {
    // Decoded, these names hold slashes, ".." or a zero byte. The test does not fix which text
    // comes out, only that both parts can be used as a single folder name.
    for (const std::string url : {"https://cdn.test/x%2F..%2F..%2Fevil_1.zip", "https://cdn.test/%2E%2E_1.zip",
                                  "https://cdn.test/a_%2E%2E.zip", "https://cdn.test/a%00b_1.zip"}) {
        SCOPED_TRACE(url);
        Game game("1");
        game.zipURL = url;
        EXPECT_TRUE(isSafePathComponent(game.name()));
        EXPECT_TRUE(isSafePathComponent(game.version()));
    }
}

// ---- instance data ---------------------------------------------------------------------------------

class InstanceDataRecorder final : public GameInstanceDataSender {
public:
    void send(const OrderedJSON& data, const std::string& gameID) override {
        // Lets `send` be called from several threads without damage to the list.
        std::lock_guard lock(mutex);
        // Keeps the game id and the data in one text, so a single comparison shows that the right
        // data went to the right game.
        sent.push_back(gameID + " " + data.dump());
    }
    std::mutex mutex;
    std::vector<std::string> sent;
};

TEST(GameRecord, InstanceDataIsSentOnlyWithStatisticsOnAndAKnownUser) {
    struct Row {
        bool statisticDisabled;
        bool anonymous;
        bool sent;
    };
    for (const auto& row : std::vector<Row>{{false, false, true}, {true, false, false}, {false, true, false}}) {
        SCOPED_TRACE(std::to_string(row.statisticDisabled) + std::to_string(row.anonymous));
        // A fresh instance for each row, so a setting from the row before cannot be the reason why
        // nothing is sent.
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        Kestrevane::shared().setIsStatisticDisabled(row.statisticDisabled);
        Kestrevane::shared().isAnonymous = row.anonymous;
        auto recorder = std::make_shared<InstanceDataRecorder>();
        // Puts the recorder in place of the real sender for this row only; the next row installs a
        // recorder of its own with an empty list.
        testing::ScopedService<GameInstanceDataSender> scoped(recorder);
        Game("42").sendInstanceUserData(OrderedJSON{{"score", 5}});
        // Exactly one entry or none, so sending the same data twice would fail as well.
        EXPECT_EQ(recorder->sent, row.sent ? std::vector<std::string>{"42 {\"score\":5}"} : std::vector<std::string>{});
    }
    Kestrevane::setShared(std::make_shared<Kestrevane>());
}

} // namespace
} // namespace kestrevane
