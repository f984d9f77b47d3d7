// Game folders and the unpacking of game archives: the checks, the hostile archives, and what
// stays on disk after each outcome.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameArchiver.h"
#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ZipFixtures.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane {
namespace {

using testing::ZipFixtureEntry;

// Runs the game archiver, the game folder paths and the file digests against real files in the SDK
// cache and the temporary directory. Each test starts from an emptied cache holding one marker
// file in each of five neighbouring folders. It builds a zip at a scratch path, sets the expected
// size and digests on a Game, and unpacks through the fixture's helper, which turns the completion
// into a bool. The verdict is then read from the disk: what was unpacked, what was removed, and
// whether the markers survived. The scratch path is shared by all tests of a process, so each test
// writes its own archive first.
platform::FileManager& disk() { return platform::FileManager::defaultManager(); }

class GameArchiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new shared instance per test, so that a logger or other state set by an earlier test
        // is not carried over.
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        Kestrevane::shared().setLogger(std::make_shared<testing::GameLogRecorder>());
        // The old cache goes first, then the folder is made again, and the markers come last; in
        // another order they would be wiped with the cache.
        if (disk().fileExists(NSFileManager::sdkCachePath())) disk().removeItem(NSFileManager::sdkCachePath());
        NSFileManager::createCatcheIfNeeded();
        // Neighbours that no game operation may touch.
        for (const char* folder : {"LRUCache", "Editor", "Games", "StoryAssetsCache", "LocalDataCache"}) {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
            // markers.
            ASSERT_TRUE(testing::writeFileAt(sibling(folder), "keep"));
        }
    }
    void TearDown() override {
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        // The scratch archive (and the copy handed to the archiver) live outside the cache.
        for (const auto& path : {scratchArchive(), scratchArchive() + ".download"}) {
            // The copy is normally gone by now, taken by the archiver; it is still here only when
            // a test went wrong.
            if (disk().fileExists(path)) disk().removeItem(path);
        }
    }

    static std::string sibling(const std::string& folder) {
        return appendingPathComponent(appendingPathComponent(NSFileManager::sdkCachePath(), folder), "keep.txt");
    }
    // Compares contents rather than mere existence, so a marker that was emptied or overwritten
    // counts as touched too.
    static bool siblingsIntact() {
        for (const char* folder : {"LRUCache", "Editor", "Games", "StoryAssetsCache", "LocalDataCache"}) {
            if (testing::readFileAt(sibling(folder)) != "keep") return false;
        }
        return true;
    }
    // The process id keeps test processes running side by side from using the same file.
    static std::string scratchArchive() { return appendingPathComponent(disk().temporaryDirectory(), "game-fixture-" + std::to_string(::getpid()) + ".zip"); }
    static std::string archiveBytes(const std::string& path) { return testing::readFileAt(path); }

    // The file name gives the folder: racer_v2.zip is looked for under name "racer" and version
    // "v2". Size, digest and item list stay unset, so a test switches on just the checks it fills
    // in.
    static std::shared_ptr<Game> racer(const std::string& zip = "https://cdn.test/racer_v2.zip") {
        auto game = std::make_shared<Game>("42");
        game->zipURL = zip;
        return game;
    }

    // Unpacks `archive` for `game`; the result, and the progress fractions seen.
    static bool unzip(const Game& game, const std::string& archive, std::vector<double>* fractions = nullptr) {
        // Counts the completions, so that a missing answer and a repeated one both show.
        int calls = 0;
        bool result = false;
        GameArchiver archiver;
        const auto downloaded = archive + ".download";
        // The archiver takes the file it is given, so it gets a copy and the original can be
        // unpacked again. A failed copy is accepted only if there was no archive to copy.
        EXPECT_TRUE(disk().copyItem(archive, downloaded) || !disk().fileExists(archive));
        // The completion has to come before unzip returns: it writes to locals captured by
        // reference, and they are read straight afterwards.
        archiver.unzip(
            game, downloaded, [fractions](double fraction) { if (fractions) fractions->push_back(fraction); },
            [&](bool ok) {
                ++calls;
                result = ok;
            });
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function returning bool.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(disk().fileExists(downloaded)) << "the handed-over file is taken";
        return result;
    }
};

// The tests compute item digests from the same literal texts, so a change to a text here must be
// made there as well.
const std::vector<ZipFixtureEntry> kRacerEntries = {
    {"index.html", "<html>racer</html>"},
    {"js/", "", ZipFixtureEntry::Kind::directory},
    {"js/game.js", "let speed = 1;"},
};

TEST_F(GameArchiverTest, GoodArchiveUnpacksAndChecksSizeDigestAndItems) {
    const auto archive = scratchArchive();
    ASSERT_TRUE(testing::writeZipArchive(archive, kRacerEntries));
    const auto bytes = archiveBytes(archive);
    auto game = racer();
    game->zipSize = static_cast<std::int64_t>(bytes.size());
    // This digest covers the zip file's own bytes, while the item digests below cover the unpacked
    // contents.
    game->zipSHA = sha1(testing::bytesOf(bytes));
    game->archiveResources = std::vector<GameArchiveResource>{{"index.html", sha1(testing::bytesOf("<html>racer</html>"))},
                                                             {"js/game.js", sha1(testing::bytesOf("let speed = 1;"))}};
    std::vector<double> fractions;
    ASSERT_TRUE(unzip(*game, archive, &fractions));
    const auto folder = GameFileManager::gameFolderPath("racer", "v2");
    EXPECT_EQ(testing::readFileAt(folder + "/js/game.js"), "let speed = 1;");
    EXPECT_FALSE(disk().fileExists(GameFileManager::archivePath("racer"))) << "the archive goes once unpacked";
    ASSERT_FALSE(fractions.empty());
    // Sorted allows equal neighbours: progress may repeat a fraction but not go back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_EQ(GameFileManager::indexFilePath(*game), folder + "/index.html");
}

// Each row damages one thing; every failure leaves neither the name folder (an older version
// included) nor the archive, and never touches the library's other folders.
TEST_F(GameArchiverTest, EveryBrokenOrHostileArchiveFailsAndCleansUp) {
    struct Row {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
        // Runs once the archive and the game exist and before unpacking, so a row can damage the
        // file, set wrong expectations, or do both.
        std::function<void(const std::string& archive, Game& game)> change;
        // False for the rows where the whole-archive check fails: version v1 then stays. In the
        // other rows the failure takes the whole name folder, v1 included.
        bool oldVersionRemoved;
    };
    const auto none = [](const std::string&, Game&) {};
    // 80 MiB of zeros, which deflate packs into a small fraction of that size.
    const std::string bomb(80u << 20, '\0');
    const std::vector<Row> rows = {
        {"size differs", kRacerEntries,
         [](const std::string& a, Game& g) {
             // One byte too many, with the digest correct, so only the size can be the cause of
             // the failure.
             g.zipSize = static_cast<std::int64_t>(testing::readFileAt(a).size()) + 1;
             g.zipSHA = sha1(testing::bytesOf(testing::readFileAt(a)));
         },
         false},
        {"digest in upper case", kRacerEntries,
         [](const std::string& a, Game& g) {
             auto digest = sha1(testing::bytesOf(testing::readFileAt(a)));
             // The size is right and the digest differs in letter case alone, so this row pins an
             // exact comparison. The cast to unsigned char is needed because toupper is undefined
             // for negative values.
             for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             g.zipSize = static_cast<std::int64_t>(testing::readFileAt(a).size());
             g.zipSHA = digest;
         },
         false},
        {"item digest differs", kRacerEntries,
         [](const std::string&, Game& g) { g.archiveResources = std::vector<GameArchiveResource>{{"index.html", "00"}}; },
         true},
        {"item missing", kRacerEntries,
         [](const std::string&, Game& g) {
             g.archiveResources = std::vector<GameArchiveResource>{{"missing.js", sha1(testing::bytesOf(""))}};
         },
         true},
        {"item outside the folder", kRacerEntries,
         [](const std::string&, Game& g) {
             // Points at the v1 file written in the loop below and gives its true digest.
             // Following the path would therefore succeed; only refusing it makes the row fail.
             g.archiveResources =
                 std::vector<GameArchiveResource>{{"../v1/index.html", sha1(testing::bytesOf("<html>old</html>"))}};
         },
         true},
        {"entry ../x", {{"index.html", "x"}, {"../escape.txt", "x"}}, none, true},
        {"absolute entry", {{"index.html", "x"}, {"/tmp/escape.txt", "x"}}, none, true},
        {"symlink entry", {{"index.html", "x"}, {"link", "/etc/passwd", ZipFixtureEntry::Kind::symlink}}, none, true},
        {"duplicate entry",
         {{"index.html", "first"}, {"indeX.html", "second"}},
         [](const std::string& a, Game&) { ASSERT_TRUE(testing::replaceEveryOccurrence(a, "indeX.html", "index.html")); },
         true},
        {"CRC damaged",
         {{"index.html", "<html>stored bytes</html>", ZipFixtureEntry::Kind::file, false}},
         [](const std::string& a, Game&) { ASSERT_TRUE(testing::damageFileAt(a, "stored bytes")); },
         true},
        {"truncated", kRacerEntries,
         [](const std::string& a, Game&) { ASSERT_TRUE(testing::truncateFile(a, testing::readFileAt(a).size() / 2)); },
         true},
        {"not an archive", {}, [](const std::string& a, Game&) { ASSERT_TRUE(testing::writeFileAt(a, "<html>404</html>")); },
         true},
        {"bomb", {{"index.html", "x"}, {"zeros.bin", bomb}}, none, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto archive = scratchArchive();
        // Clears the previous row's archive. A row without entries writes none here and leaves it
        // to its change function to create the file.
        disk().removeItem(archive);
        if (!row.entries.empty()) {
            ASSERT_TRUE(testing::writeZipArchive(archive, row.entries));
        }
        // An intact older version of the same game.
        const auto old = GameFileManager::gameFolderPath("racer", "v1") + "/index.html";
        ASSERT_TRUE(testing::writeFileAt(old, "<html>old</html>"));
        auto game = racer();
        // An ASSERT inside the change function leaves only that function; the row still goes on to
        // the unpacking.
        row.change(archive, *game);
        EXPECT_FALSE(unzip(*game, archive));
        EXPECT_EQ(disk().fileExists(old), !row.oldVersionRemoved);
        EXPECT_FALSE(disk().fileExists(GameFileManager::gameFolderPath("racer", "v2")));
        EXPECT_FALSE(disk().fileExists(GameFileManager::archivePath("racer")));
        EXPECT_FALSE(disk().fileExists(appendingPathComponent(NSFileManager::sdkCachePath(), "escape.txt")));
        EXPECT_FALSE(disk().fileExists("/tmp/escape.txt"));
        EXPECT_TRUE(siblingsIntact());
        // Rows that keep v1 would otherwise hand it on to the next row.
        disk().removeItem(GameFileManager::nameFolderPath("racer"));
    }
}

TEST_F(GameArchiverTest, OnlyBothSizeAndDigestTogetherCheckTheArchive) {
    const auto archive = scratchArchive();
    ASSERT_TRUE(testing::writeZipArchive(archive, kRacerEntries));
    for (bool withSize : {true, false}) {
        auto game = racer();
        // Either value alone is certainly wrong, since the archive is longer than one byte and
        // "wrong" is no digest. Success therefore shows that a size or a digest without its
        // partner is not compared.
        if (withSize) game->zipSize = 1; else game->zipSHA = "wrong";
        EXPECT_TRUE(unzip(*game, archive)) << withSize;
        disk().removeItem(GameFileManager::nameFolderPath("racer"));
    }
}

TEST_F(GameArchiverTest, ArchiveBytesInMemoryTakeTheSamePath) {
    const auto archive = scratchArchive();
    ASSERT_TRUE(testing::writeZipArchive(archive, kRacerEntries));
    const auto bytes = testing::bytesOf(archiveBytes(archive));
    auto game = racer();
    game->zipSize = static_cast<std::int64_t>(bytes.size());
    game->zipSHA = sha1(bytes);
    bool result = false;
    GameArchiver().unzip(*game, bytes, nullptr, [&](bool ok) { result = ok; });
    EXPECT_TRUE(result);
    // The result is still true from the first call, so reading false below also proves that the
    // second completion ran.
    game->zipSHA = "0";
    GameArchiver().unzip(*game, bytes, nullptr, [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
}

// ---- folders ------------------------------------------------------------------------------------

TEST_F(GameArchiverTest, ReadinessTestWithoutIndexRemovesEveryVersion) {
    auto game = racer();
    ASSERT_TRUE(testing::writeFileAt(GameFileManager::gameFolderPath("racer", "v2") + "/game.js", "x"));
    ASSERT_TRUE(testing::writeFileAt(GameFileManager::gameFolderPath("racer", "v1") + "/index.html", "x"));
    // The question has a side effect: v2 has no index.html, so the whole name folder is removed,
    // and the complete v1 with it.
    EXPECT_FALSE(GameFileManager::indexFilePath(*game));
    EXPECT_FALSE(disk().fileExists(GameFileManager::nameFolderPath("racer")));
    EXPECT_FALSE(GameFileManager::indexFilePath(*game)) << "a second test answers nothing too";

    std::vector<bool> removals;
    // The folder is already gone, so this removal reports false; the one after the file is written
    // again reports true.
    GameFileManager::removeGame(*game, [&](bool ok) { removals.push_back(ok); });
    ASSERT_TRUE(testing::writeFileAt(GameFileManager::gameFolderPath("racer", "v2") + "/index.html", "x"));
    GameFileManager::removeGame(*game, [&](bool ok) { removals.push_back(ok); });
    EXPECT_EQ(removals, (std::vector<bool>{false, true}));
}

// A hostile archive name never turns a clean-up against the library's own folders.
TEST_F(GameArchiverTest, CleanUpsOfHostileNamesStayInsideTheirOwnFolder) {
    // The names aim at neighbours ("Editor", "LRUCache", "Games"), at an empty name before the
    // underscore, and at dots that would resolve to the folder itself or its parent.
    for (const std::string zip : {"https://cdn.test/Editor_2.zip", "https://cdn.test/LRUCache_1.zip",
                                  "https://cdn.test/_v1.zip", "https://cdn.test/..zip", "https://cdn.test/a_...zip",
                                  "https://cdn.test/Games_1.zip"}) {
        SCOPED_TRACE(zip);
        auto game = racer(zip);
        EXPECT_FALSE(GameFileManager::indexFilePath(*game));
        GameFileManager::removeGame(*game, nullptr);
        const auto archive = scratchArchive();
        // The archive is hostile as well, so unpacking fails and its own clean-up runs under the
        // hostile name, after those of the index test and the removal.
        ASSERT_TRUE(testing::writeZipArchive(archive, {{"../escape.txt", "x"}}));
        EXPECT_FALSE(unzip(*game, archive));
        EXPECT_TRUE(siblingsIntact());
        EXPECT_TRUE(disk().fileExists(NSFileManager::sdkCachePath()));
    }
}

TEST_F(GameArchiverTest, ItemAndResourceNamesMustStayInsideTheirFolder) {
    // The test never creates this folder; the expected answers follow from the text of the path
    // alone.
    const std::string folder = "/g";
    struct Row {
        std::string item;
        // No value means the name is refused. "js/./game.js" loses its dot step and is accepted,
        // "a/../../x" climbs out after going one level down, and "./" names the folder and no item
        // in it.
        std::optional<std::string> path;
    };
    for (const auto& row : std::vector<Row>{{"index.html", "/g/index.html"},
                                            {"js/./game.js", "/g/js/game.js"},
                                            {"../x", std::nullopt},
                                            {"a/../../x", std::nullopt},
                                            {"/etc/passwd", std::nullopt},
                                            {"a\\..\\x", std::nullopt},
                                            {"", std::nullopt},
                                            {"./", std::nullopt}}) {
        EXPECT_EQ(GameFileManager::archiveItemPath(folder, row.item), row.path) << row.item;
    }
    auto game = racer();
    EXPECT_FALSE(GameFileManager::resourceFilePath(*game, "../../LRUCache/x"));
    EXPECT_FALSE(GameFileManager::resourceFilePath(*game, ".."));
    // Accepted although no such file was written: a path here says where a resource belongs, not
    // that it exists.
    EXPECT_TRUE(GameFileManager::resourceFilePath(*game, "font.woff"));
    // The id becomes part of a folder name as its MD5, so its slashes and dots cannot add path
    // steps.
    game->id = "../../x";
    EXPECT_EQ(GameFileManager::resourcesFolderPath(*game),
              GameFileManager::gameFolderPath("racer", "v2") + "/resources_" + MD5("../../x"));
}

// Remembered digests follow the file, not its path: a file rewritten in place, or replaced by
// another of the same size and time, is digested again.
TEST_F(GameArchiverTest, RememberedDigestsFollowTheFileNotItsPath) {
    const auto path = NSFileManager::sdkCachePath() + "/digest.bin";
    auto digestOf = [](const std::string& text) { return sha1(testing::bytesOf(text)); };
    auto setTime = [&](const timespec& when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    auto& digests = GameFileDigests::shared();
    ASSERT_TRUE(testing::writeFileAt(path, "aaaa"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The first call puts the digest of "aaaa" in memory; the later steps try to get this stale
    // answer back.
    EXPECT_EQ(digests.sha1(path), digestOf("aaaa"));

    {  // rewritten in place: same inode and size, new time
        // "r+b" opens the existing file without truncating it, so four bytes are overwritten in
        // place.
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(file);
        std::fputs("bbbb", file);
        // Closing flushes the buffered text. It must come before the time is set, or the late
        // write would change the time again.
        std::fclose(file);
        // Five seconds on, so the change shows even where file times are coarse or both writes
        // fall in the same tick.
        const timespec later{before.st_mtim.tv_sec + 5, 0};
        setTime(later);
    }
    EXPECT_EQ(digests.sha1(path), digestOf("bbbb"));

    // replaced by another file of the same size, its time set to the remembered one
    struct stat rewritten {};
    ASSERT_EQ(::stat(path.c_str(), &rewritten), 0);
    ASSERT_TRUE(disk().writeData(testing::bytesOf("cccc"), path));
    // Path, size and modification time now equal the remembered ones, so only something else about
    // the file, such as its inode or change time, can tell the two apart.
    setTime(rewritten.st_mtim);
    EXPECT_EQ(digests.sha1(path), digestOf("cccc"));

    disk().removeItem(path);
    EXPECT_FALSE(digests.sha1(path)) << "a removed file has no digest";
    EXPECT_FALSE(digests.matches(NSFileManager::sdkCachePath(), digestOf(""))) << "a folder has none either";
}

} // namespace
} // namespace kestrevane
