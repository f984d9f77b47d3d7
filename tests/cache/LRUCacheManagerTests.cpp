/*
 * Tests the registry of cached files that keeps its most recently used entry first, holds its
 * folder within a size limit and stores its list in an index file. Two fixtures each point the
 * process-wide caches root at a fresh temporary folder and put the old root back afterwards, so
 * files and paths have to be resolved after SetUp. The first checks ordering, lookups and
 * removals; the second also fixes the free disk space and checks eviction, saving and restoring.
 * Additions are saved after a turn of the main queue, so tests that read the index pump that queue
 * first. Hooks before a rename or a removal let a test count, refuse or hold a file operation on
 * whichever thread performs it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/cache/CacheTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

namespace kestrevane {
namespace {

using Keys = std::vector<std::string>;

// The manager member is constructed before SetUp redirects the caches root, so these tests depend
// on the manager resolving its folder when a method runs and not when it is built.
class LRUCacheManagerTest : public ::testing::Test {
protected:
    // The generator is static, so it is seeded once per process and each test draws the next
    // number for its folder name. That keeps tests, and processes running at the same time, out of
    // each other's folders.
    void SetUp() override {
        static std::mt19937_64 random(std::random_device{}());
        // Has to be read before setCachesRoot below, or TearDown would put the temporary folder
        // back as the root.
        savedRoot = platform::FileManager::cachesDirectory();
        root = std::filesystem::temp_directory_path() / ("kestrevane-lru-" + std::to_string(random()));
        std::filesystem::create_directories(root);
        platform::FileManager::setCachesRoot(root.string());
        // The output streams in write() do not create folders, so the LRU folder has to exist
        // before the first test line.
        std::filesystem::create_directories(NSFileManager::lruCacheFolderPath());
    }
    // The root is restored before the folder is deleted, so the process is not left pointing at a
    // removed path. The error_code overload keeps a failed deletion from throwing out of TearDown.
    void TearDown() override {
        platform::FileManager::setCachesRoot(savedRoot);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The date is left at 0 because the registry stamps its own; a test that finds the clock's
    // time in an entry therefore knows it was set by the registry.
    static CacheObject entry(const std::string& key, const std::string& linkKey, const std::string& fileName,
                             std::int64_t size = 0) {
        return CacheObject{key, linkKey, fileName, size, 0};
    }
    static std::filesystem::path file(const std::string& name) {
        return std::filesystem::path(NSFileManager::lruCacheFolderPath()) / name;
    }
    // The temporary stream is closed at the end of its statement, so the four bytes are on disk
    // before the entry is recorded.
    void write(const CacheObject& object) {
        std::ofstream(file(object.fileName)) << "data";
        manager.add(object);
    }
    // Keeps the order of entries(), so the first key is the most recently used one and comparisons
    // check order as well as content.
    Keys keys() const {
        Keys result;
        for (const auto& object : manager.entries()) result.push_back(object.key);
        return result;
    }

    LRUCacheManager manager;
    std::filesystem::path root;
    std::string savedRoot;
};

// Adding "a" again yields one entry with the new group, file name and size, moved above "b", not a
// second entry. No file a2.png is written, so recording does not depend on the file being there.
TEST_F(LRUCacheManagerTest, AddPutsOnTopAndReplacesTheSameKey) {
    write(entry("a", "g1", "a.png", 1));
    // Moves the clock on by 5, so the date of the second "a" can be told from that of the first.
    platform::MainQueue::shared().advance(5);
    write(entry("b", "g1", "b.png"));
    manager.add(entry("a", "g2", "a2.png", 9));
    EXPECT_EQ(keys(), (Keys{"a", "b"}));
    const auto top = manager.entries().front();
    EXPECT_EQ(top.linkKey, "g2");
    EXPECT_EQ(top.fileName, "a2.png");
    EXPECT_EQ(top.size, 9);
    EXPECT_EQ(top.date, platform::Clock::shared().now());
}

// A lookup returns the entry as it was before the lookup, with its old date, while the list holds
// the refreshed one. A caller can thus still see when the entry was last used.
TEST_F(LRUCacheManagerTest, LookupAnswersThePreviousEntryAndMovesItUp) {
    write(entry("a", "a", "a.png"));
    // The exact comparisons below depend on the clock standing still between the addition and this
    // read; in this test it moves on by 10 through advance().
    const double added = platform::Clock::shared().now();
    write(entry("b", "b", "b.png"));
    platform::MainQueue::shared().advance(10);

    auto found = manager.object("a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->date, added);
    EXPECT_EQ(keys(), (Keys{"a", "b"}));
    EXPECT_EQ(manager.entries().front().date, added + 10);

    // A miss returns nothing and leaves the order as it was.
    EXPECT_FALSE(manager.object("missing"));
    EXPECT_EQ(keys(), (Keys{"a", "b"}));
}

// Answers come back by position, one for each key asked for, while the keys found are moved up one
// after another.
TEST_F(LRUCacheManagerTest, ALookupOfManyKeysAnswersEachAndMovesTheFoundUpInOrder) {
    write(entry("a", "a", "a.png"));
    write(entry("b", "b", "b.png"));
    write(entry("c", "c", "c.png"));
    platform::MainQueue::shared().advance(10);
    const double now = platform::Clock::shared().now();

    // The list starts as c, b, a. Finding "a" gives a, c, b; "missing" changes nothing; finding
    // "b" gives b, a, c.
    EXPECT_EQ(manager.touchObjects({"a", "missing", "b"}), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(keys(), (Keys{"b", "a", "c"})) << "the last key found ends on top";
    EXPECT_EQ(manager.entries()[0].date, now);
    EXPECT_EQ(manager.entries()[1].date, now);
    // "c" was not asked for, so it keeps the date from before the advance of 10.
    EXPECT_LT(manager.entries()[2].date, now);
    EXPECT_TRUE(manager.touchObjects({}).empty());
}

// Covers three ways to remove: by a part of the file name, by one entry's key, and by a whole
// group. The list starts as gone, t1, s2, s1.
TEST_F(LRUCacheManagerTest, RemovalsByNameGroupAndEntry) {
    write(entry("s1", "slide0", "s1.png"));
    write(entry("s2", "slide0", "s2.png"));
    write(entry("t1", "slide1", "t1.png"));
    manager.add(entry("gone", "slide1", "gone_1.png"));  // recorded, no file

    // The fragment occurs in gone_1.png but not in s1.png or t1.png, so a loose match on "1" would
    // show up here as lost entries.
    manager.removeObjects("_1");
    EXPECT_EQ(keys(), (Keys{"gone", "t1", "s2", "s1"}));  // a missing file keeps its entry

    // With true, the entry with this key goes and its file stays on disk. The group "x" differs
    // from the recorded "slide1" and does not matter, and "gone", also in slide1, is left in
    // place.
    manager.remove(entry("t1", "x", "t1.png"), true);
    EXPECT_EQ(keys(), (Keys{"gone", "s2", "s1"}));
    EXPECT_TRUE(std::filesystem::exists(file("t1.png")));

    // With false, the group decides: the key "any" is not recorded and the file name is empty, yet
    // both slide0 entries go together with their files.
    manager.remove(entry("any", "slide0", ""), false);
    EXPECT_EQ(keys(), (Keys{"gone"}));
    EXPECT_FALSE(std::filesystem::exists(file("s1.png")));
    EXPECT_FALSE(std::filesystem::exists(file("s2.png")));
}

// The recorded name climbs one level out of the LRU folder to keep.txt. Both ways of deleting are
// tried, and the check is on the file itself, so it holds whether the name is turned away when
// added or when deleting.
TEST_F(LRUCacheManagerTest, UnsafeFileNamesAreNeverDeleted) {
    const auto outside = root / "Kestrevane" / "keep.txt";
    std::ofstream(outside) << "keep";
    manager.add(entry("evil", "evil", "../keep.txt"));
    manager.removeObjects("keep");
    manager.remove(entry("evil", "evil", ""), false);
    EXPECT_TRUE(std::filesystem::exists(outside));
}

} // namespace
} // namespace kestrevane

namespace kestrevane {
namespace {

using testing::PostRecorder;
// The 64-bit type makes products such as 95 * MiB 64-bit too. 100 * MiB is 104,857,600 bytes, the
// number written out in one of the cases below.
constexpr std::int64_t MiB = 1024 * 1024;

// Limits and the index, measured by the files' lengths (sparse files of any length cost no
// disk), with the disk's free space as the test sets it.
class LRULimitTest : public ::testing::Test {
protected:
    // Unlike the fixture above, this one does not create the LRU folder. sparseFile does so when
    // needed, and tests that write an index directly have to make sure the folder is there first.
    void SetUp() override {
        static std::mt19937_64 random(std::random_device{}());
        savedRoot = platform::FileManager::cachesDirectory();
        root = std::filesystem::temp_directory_path() / ("kestrevane-limits-" + std::to_string(random()));
        std::filesystem::create_directories(root);
        platform::FileManager::setCachesRoot(root.string());
    }
    // The free space and the main queue are shared by the whole process. Pending work is discarded
    // before the root is switched back, so a save still scheduled by this test cannot run during
    // the next one.
    void TearDown() override {
        platform::FileManagerTestAccess::useRealFreeSpace();
        platform::MainQueue::shared().discardPending();
        platform::FileManager::setCachesRoot(savedRoot);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The measuring function is what counts towards the limit: the file's length on disk, not the
    // size given in an entry. Entries recorded with size 0 are therefore evicted like others.
    static std::unique_ptr<LRUCacheManager> makeManager() {
        return std::make_unique<LRUCacheManager>(
            [](const platform::FileAttributes& attributes) { return static_cast<std::int64_t>(attributes.size); });
    }
    // Resolved on each call, so the result changes when the caches root moves. A test that needs
    // the earlier folder has to keep a copy of the path.
    static std::filesystem::path folder() { return NSFileManager::lruCacheFolderPath(); }
    // resize_file needs an existing file, so an empty one is created and closed first and then
    // extended to the length.
    static void sparseFile(const std::string& name, std::int64_t length) {
        std::filesystem::create_directories(folder());
        std::ofstream(folder() / name).close();
        std::filesystem::resize_file(folder() / name, static_cast<std::uintmax_t>(length));
    }
    static std::vector<std::string> keysOf(const LRUCacheManager& manager) {
        std::vector<std::string> keys;
        for (const auto& entry : manager.entries()) keys.push_back(entry.key);
        return keys;
    }
    // A missing index reads as an empty string because the unopened stream is at its end at once.
    // Polling conditions can therefore call this before the first save has happened.
    static std::string indexText() {
        std::ifstream file(folder() / "LRUCache.plist");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::filesystem::path root;
    std::string savedRoot;
};

// The expected lists fit a limit of 100 MiB that drops to the free space when less is free.
// Reaching the limit exactly is allowed; going one byte over evicts from the bottom.
TEST_F(LRULimitTest, TheFolderIsKeptWithinTheLimitOfTheMomentGroupByGroup) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> free; // nothing: the free space cannot be read
        std::vector<std::int64_t> sizes;  // files of entries e0, e1, …, added in this order
        std::vector<std::string> kept;    // most recently used first
    };
    // In the first case e0 and e1 fill exactly 60 MiB and stay; e2 brings 80, so e0 goes and 50
    // remain. In the last case 25 MiB exceed 10, e0 goes, and e1 stays although its 20 MiB are
    // still over the limit.
    const std::vector<Case> cases = {
        {"60 MiB free, 80 MiB folder", 60 * MiB, {30 * MiB, 30 * MiB, 20 * MiB}, {"e2", "e1"}},
        {"exactly 100 MiB free lowers nothing", 104'857'600, {50 * MiB, 30 * MiB}, {"e1", "e0"}},
        {"folder of exactly 100 MiB", 200 * MiB, {50 * MiB, 50 * MiB}, {"e1", "e0"}},
        {"folder one byte over 100 MiB", 200 * MiB, {50 * MiB, 50 * MiB + 1}, {"e1"}},
        {"free space unknown: 100 MiB", std::nullopt, {50 * MiB, 30 * MiB}, {"e1", "e0"}},
        {"free space unknown, over 100 MiB", std::nullopt, {60 * MiB, 60 * MiB}, {"e1"}},
        {"the entry just added stays", 10 * MiB, {5 * MiB, 20 * MiB}, {"e1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the previous case would otherwise count towards this one.
        std::filesystem::remove_all(folder());
        // An empty optional means that the free space cannot be read, which differs from a disk
        // with 0 bytes free.
        if (c.free) {
            platform::FileManagerTestAccess::setFreeSpace(static_cast<std::uint64_t>(*c.free));
        } else {
            platform::FileManagerTestAccess::setFreeSpaceUnreadable();
        }
        auto manager = makeManager();
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string key = "e" + std::to_string(i);
            sparseFile(key + ".mp4", c.sizes[i]);
            // The file exists before add() runs, because the addition measures the folder and
            // evicts before it returns; the checks below do not pump the main queue.
            manager->add(CacheObject{key, key, key + ".mp4", 0, 0});
        }
        EXPECT_EQ(keysOf(*manager), c.kept);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string key = "e" + std::to_string(i);
            // The list and the folder have to agree: a kept entry still has its file, and an
            // evicted one has lost it.
            const bool kept = std::find(c.kept.begin(), c.kept.end(), key) != c.kept.end();
            EXPECT_EQ(std::filesystem::exists(folder() / (key + ".mp4")), kept) << key;
        }
    }
}

// Eviction starts at the bottom entry but removes its whole group, even members used recently.
// Files without an entry add to the total and cannot be evicted, so the folder may stay over the
// limit.
TEST_F(LRULimitTest, EvictionTakesWholeGroupsAndLeavesUnrecordedFiles) {
    // 2^40 bytes is 1 TiB, far more than 100 MiB, so the free space does not lower the limit in
    // this test.
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    sparseFile("stray.bin", 40 * MiB); // no entry names it: counted, never deleted
    // With stray.bin this makes 40 + 30 = 70 MiB, and the list is s0b, s1, s0a.
    for (const auto& [key, group, size] : std::vector<std::tuple<std::string, std::string, std::int64_t>>{
             {"s0a", "slide0", 10 * MiB}, {"s1", "slide1", 10 * MiB}, {"s0b", "slide0", 10 * MiB}}) {
        sparseFile(key, size);
        manager->add(CacheObject{key, group, key, 0, 0});
    }
    manager->object("s0a"); // recently used, still in the bottom entry's group
    // The list is now s0a, s0b, s1. With "big" the total is 115 MiB; dropping s1 leaves 105, still
    // over 100, so slide0 follows and 85 remain.
    sparseFile("big", 45 * MiB);
    // 115 MiB: s1's group goes, then s0b's, recently used s0a with it; "big", just added to
    // that group, stays.
    manager->add(CacheObject{"big", "slide0", "big", 0, 0});
    EXPECT_EQ(keysOf(*manager), (std::vector<std::string>{"big"}));
    // 85 + 100 = 185 MiB. Dropping "big" leaves 140, still over the limit, but only the entry just
    // added and the unrecorded file are left, and both stay.
    sparseFile("huge", 100 * MiB);
    manager->add(CacheObject{"huge", "other", "huge", 0, 0});
    EXPECT_EQ(keysOf(*manager), (std::vector<std::string>{"huge"}));
    EXPECT_TRUE(std::filesystem::exists(folder() / "stray.bin"));
    for (const char* gone : {"s0a", "s0b", "s1", "big"}) EXPECT_FALSE(std::filesystem::exists(folder() / gone)) << gone;
}

// Order, group, size and date have to come back from the index file in a second manager that
// shares nothing with the first but the folder.
TEST_F(LRULimitTest, TheIndexSurvivesARestart) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    for (const char* key : {"a", "b", "c"}) {
        sparseFile(std::string(key) + ".png", 10);
        manager->add(CacheObject{key, std::string("g-") + key, std::string(key) + ".png", 123, 0});
    }
    // The lookup moves "a" above "c" and "b"; with "d" added next, the saved order is d, a, c, b.
    manager->object("a");
    // No file d.png is ever written. The entry is saved all the same, and restoring keeps it.
    manager->add(CacheObject{"d", "g-d", "d.png", 5, 0});
    // The additions of this turn are saved once the main queue has turned.
    EXPECT_FALSE(std::filesystem::exists(folder() / "LRUCache.plist"));
    // Waits for the text of the last addition and not merely for the file, since an index without
    // "d" would make the comparison below fail.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [] { return indexText().find("<string>d.png</string>") != std::string::npos; }, 10));

    // Has to exist before restore(), or a notification posted during it would be missed. No post
    // means that the index was accepted.
    PostRecorder cleared({NotificationNames::CacheCleared});
    auto restarted = makeManager();
    restarted->restore();
    EXPECT_TRUE(cleared.posts().empty());
    EXPECT_EQ(keysOf(*restarted), (std::vector<std::string>{"d", "a", "c", "b"}));
    const auto top = restarted->entries().front();
    EXPECT_EQ(top.linkKey, "g-d");
    EXPECT_EQ(top.size, 5);
    // The index stores dates in whole seconds, so a fraction is cut off: an entry stamped 12.75
    // comes back as 12.
    EXPECT_EQ(top.date, std::floor(platform::Clock::shared().now()));
}

// However many additions a turn of the main queue makes, the index is written once for them.
TEST_F(LRULimitTest, TheAdditionsOfATurnAreSavedOnce) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    const auto index = (folder() / "LRUCache.plist").string();
    // Shared with the hook because the hook may run on another thread, and atomic for the same
    // reason.
    auto writes = std::make_shared<std::atomic<int>>(0);
    platform::FileManagerTestAccess::setBeforeRenameHook([writes, index](const std::string&, const std::string& to) {
        // An index is written to a temporary file and then renamed into place, so one rename onto
        // this path is one write. Returning true lets the rename go ahead.
        if (to == index) ++*writes;
        return true;
    });
    constexpr int additions = 200;
    for (int i = 0; i < additions; ++i) {
        const std::string name = "f" + std::to_string(i) + ".png";
        sparseFile(name, 10);
        manager->add(CacheObject{"k" + std::to_string(i), "g", name, 1, 0});
    }
    // The surrounding tags make the match exact: the last name is f199.png, and f19.png or f99.png
    // does not satisfy it.
    const bool saved = platform::MainQueue::shared().waitPumping(
        [] { return indexText().find("<string>f" + std::to_string(additions - 1) + ".png</string>") != std::string::npos; },
        10);
    // The condition never holds, so this pumps for the full time and gives a surplus second write
    // the chance to be counted.
    platform::MainQueue::shared().waitPumping([] { return false; }, 0.2);
    // Cleared before the assertion, because a failing ASSERT returns at once and would leave the
    // hook in place for later tests.
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(writes->load(), 1);
}

// A scheduled save belongs to the folder that was current when its entry was added. Writing into
// the new folder would give it an index naming files it does not hold.
TEST_F(LRULimitTest, AScheduledSaveWritesOnlyIntoTheFolderOfItsAdditions) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    sparseFile("a.png", 10);
    manager->add(CacheObject{"a", "g", "a.png", 1, 0});
    // Copied before the root moves, since folder() gives the new location from then on.
    const auto firstIndex = folder() / "LRUCache.plist";
    // The host moves its caches before the save of that addition has run.
    platform::FileManager::setCachesRoot((root / "moved").string());
    // The new folder has to exist, or a save aimed at it could fail unnoticed and the last check
    // would prove nothing.
    std::filesystem::create_directories(folder());
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] {
            // Reads the old path directly because indexText() would look in the new folder.
            std::ifstream file(firstIndex);
            return std::string(std::istreambuf_iterator<char>(file), {}).find("<string>a.png</string>") != std::string::npos;
        },
        10));
    EXPECT_FALSE(std::filesystem::exists(folder() / "LRUCache.plist"));
}

// The caches cleared on another thread while a scheduled save writes: nothing comes back and
// nothing is logged as an error (the failure would otherwise land in whatever runs next).
TEST_F(LRULimitTest, AScheduledSaveWhoseFolderIsClearedWhileItWritesIsDroppedQuietly) {
    // A fresh shared instance receives the recorder, and another replaces it at the end, so the
    // recorder does not collect what later tests log.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    auto logger = std::make_shared<testing::CacheLogRecorder>();
    Kestrevane::shared().setLogger(logger);
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    sparseFile("a.png", 10);
    const auto index = (folder() / "LRUCache.plist").string();
    auto cleared = std::make_shared<std::atomic<bool>>(false);
    // Runs after the temporary file is written and before it is renamed. Deleting the whole folder
    // at this point takes the temporary file along, so the rename that follows has nothing to
    // move.
    platform::FileManagerTestAccess::setBeforeRenameHook([cleared, index, lru = folder()](const std::string&, const std::string& to) {
        // exchange returns the earlier value, so just the first rename onto the index clears the
        // folder. Other paths are ruled out first and do not use up that one chance.
        if (to != index || cleared->exchange(true)) return true;
        std::error_code ignored;
        std::filesystem::remove_all(lru, ignored);
        return true;
    });
    manager->add(CacheObject{"a", "g", "a.png", 1, 0});
    const bool hookRan = platform::MainQueue::shared().waitPumping([&] { return cleared->load(); }, 10);
    // A save made now runs after the scheduled one on the same queue (and writes again).
    manager->updatePlist();
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    // Read before the shared instance is replaced and before an assertion can end the test.
    const auto errors = logger->errors();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    ASSERT_TRUE(hookRan);
    EXPECT_EQ(errors, std::vector<std::string>{});
    // The registry still holds "a" although its file was deleted, so the save made now creates the
    // index again with that entry.
    EXPECT_NE(indexText().find("<string>a.png</string>"), std::string::npos);
}

// A save made now is written on the calling thread: a scheduled save held just before its rename
// holds it up neither then nor, once let go, overwrites its index with the older entries.
TEST_F(LRULimitTest, ASaveMadeNowNeverWaitsForAScheduledSaveAndKeepsItsNewerEntries) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    const auto index = (folder() / "LRUCache.plist").string();
    // Limits the hold to one save; the scheduled save for "newer" passes through the hook without
    // stopping.
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto waitedOut = std::make_shared<std::atomic<bool>>(false);
    platform::DispatchSemaphore release(0);
    // Captures the semaphore by reference, so the hook has to be removed before the test function
    // returns.
    platform::FileManagerTestAccess::setBeforeRenameHook([&, index, first, entered, waitedOut](const std::string&,
                                                                                              const std::string& to) {
        // The queue label tells a scheduled save from one made on the test's own thread. The flag
        // is checked last, so a rename elsewhere does not use it up.
        if (to != index || platform::DispatchQueue::currentLabel() != "com.kestrevane.lrucache.index" ||
            !first->exchange(false)) {
            return true;
        }
        entered->store(true);
        platform::MainQueue::shared().async([] {}); // wakes the test's pumping
        // Bounded: a save waiting for this one fails the test instead of hanging it.
        if (!release.wait(10)) waitedOut->store(true);
        return true;
    });
    sparseFile("older.png", 10);
    manager->add(CacheObject{"older", "g", "older.png", 1, 0});
    const bool held = platform::MainQueue::shared().waitPumping([&] { return entered->load(); }, 10);
    sparseFile("newer.png", 10);
    manager->add(CacheObject{"newer", "g", "newer.png", 1, 0});

    // Without a held save this call would prove nothing, so it is skipped and the assertion on
    // held reports the failure.
    if (held) manager->updatePlist();
    // Taken before the release: it is true if updatePlist() was stuck until the hold ran out.
    const bool waited = waitedOut->load();
    // The index is read while the older save is still held, so what it contains was written by
    // updatePlist() before it returned.
    const std::string written = indexText();
    release.signal();
    // The held save is done with the file once its temporary file is gone (renamed or removed).
    const bool settled = platform::MainQueue::shared().waitPumping(
        [&] {
            // rfind with position 0 tests for a prefix. As long as a file with this prefix exists,
            // a save is still between writing and renaming.
            for (const auto& item : std::filesystem::directory_iterator(folder()))
                if (item.path().filename().string().rfind(".LRUCache.plist.tmp-", 0) == 0) return false;
            return true;
        },
        10);
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    ASSERT_TRUE(held);
    EXPECT_FALSE(waited) << "the save made now waited for the scheduled one";
    EXPECT_NE(written.find("<string>newer.png</string>"), std::string::npos) << written;
    ASSERT_TRUE(settled);
    EXPECT_NE(indexText().find("<string>newer.png</string>"), std::string::npos) << "an older save replaced the index";
}

// The registry's lock covers only its entries: an addition's walk of the folder and its
// deletion of the files it evicts run without it, so a lookup here never waits for them.
TEST_F(LRULimitTest, ALookupNeverWaitsForTheFolderWalkOrTheDeletionsOfAnAddition) {
    // Holds the thread that reaches it first until released (at most 10 s, so that a lookup
    // waiting for it fails the test instead of hanging it).
    struct Hold {
        // A semaphore keeps its count, so it does not matter whether the signal or the wait comes
        // first, for entering or for releasing.
        platform::DispatchSemaphore entered{0};
        platform::DispatchSemaphore release{0};
        std::atomic<bool> first{true};
        std::atomic<bool> waitedOut{false};
        // Later arrivals return at once, so the measuring function and the removal hook may call
        // this repeatedly while just one thread is held.
        void here() {
            if (!first.exchange(false)) return;
            entered.signal();
            if (!release.wait(10)) waitedOut = true;
        }
    };
    struct Case {
        const char* name;
        // A registry holding "kept", whose next addition reaches the hold.
        std::function<std::unique_ptr<LRUCacheManager>(const std::shared_ptr<Hold>&)> prepare;
    };
    const std::vector<Case> cases = {
        {"walk",
         [](const std::shared_ptr<Hold>& hold) {
             // Prepares an index on disk with a first manager. updatePlist() writes it directly,
             // so the main queue need not be pumped.
             auto before = makeManager();
             sparseFile("kept.png", 10);
             before->add(CacheObject{"kept", "g-kept", "kept.png", 1, 0});
             before->updatePlist();
             // Read from the index, the registry walks the folder at its next addition.
             auto manager = std::make_unique<LRUCacheManager>([hold](const platform::FileAttributes& attributes) {
                 // The length 4321 picks out walked.bin; the other files are 10 bytes long. The
                 // hold is thus reached in the middle of the folder walk.
                 if (attributes.size == 4321) hold->here();
                 return static_cast<std::int64_t>(attributes.size);
             });
             // Restoring deletes files that the index does not name, so walked.bin is created
             // after it. In the other order it would be gone before the walk.
             manager->restore();
             sparseFile("walked.bin", 4321);
             return manager;
         }},
        {"deletion",
         [](const std::shared_ptr<Hold>& hold) {
             auto manager = makeManager();
             sparseFile("old.png", 10);
             manager->add(CacheObject{"old", "g-old", "old.png", 1, 0});
             sparseFile("kept.png", 10);
             manager->add(CacheObject{"kept", "g-kept", "kept.png", 1, 0});
             // Room for two files: the next addition evicts "old".
             platform::FileManagerTestAccess::setFreeSpace(25);
             // The third file makes 30 bytes against a limit of 25; evicting "old" leaves 20. The
             // hook stops the addition just before old.png is deleted.
             platform::FileManagerTestAccess::setBeforeRemoveHook(
                 [hold, old = (folder() / "old.png").string()](const std::string& path) {
                     if (path == old) hold->here();
                     return true;
                 });
             return manager;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        // The deletion case lowers the free space to 25 bytes, so each case sets it anew.
        platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
        auto hold = std::make_shared<Hold>();
        auto manager = c.prepare(hold);
        // The addition runs on its own thread because it will be held, and the lookup has to be
        // made meanwhile.
        std::thread adding([&] {
            sparseFile("new.png", 10);
            manager->add(CacheObject{"new", "g-new", "new.png", 1, 0});
        });
        const bool held = hold->entered.wait(10);
        // Looked up while the addition is held. If the hold was not reached, the lookup is skipped
        // and the assertion on held reports it.
        const auto found = held ? manager->object("kept") : std::nullopt;
        // Released and joined before the first ASSERT: an early return with the thread still
        // joinable would end the process in std::terminate.
        hold->release.signal();
        adding.join();
        platform::FileManagerTestAccess::setBeforeRemoveHook(nullptr);
        ASSERT_TRUE(held);
        EXPECT_FALSE(hold->waitedOut.load()) << "the lookup waited for the addition";
        EXPECT_TRUE(found.has_value());
        auto keys = keysOf(*manager);
        // Which of the two is on top depends on whether the lookup or the recording came last, so
        // the order is left out of the comparison.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<std::string>{"kept", "new"}));
        EXPECT_FALSE(std::filesystem::exists(folder() / "old.png"));
    }
}

// If the index is missing or cannot be read in full, nothing of it is used: the folder is emptied,
// one CacheCleared is posted and an empty index is written.
TEST_F(LRULimitTest, AFolderWithoutAUsableIndexStartsAfresh) {
    const std::string valid =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><dict><key>key</key><string>k</string>"
        "<key>linkKey</key><string>l</string><key>fileName</key><string>f.png</string><key>size</key><integer>1</integer>"
        "<key>date</key><date>2026-03-02T09:30:00Z</date></dict></array></plist>";
    // The part has to occur in the text: erasing at npos throws std::out_of_range, so a misspelt
    // part does not pass unnoticed.
    auto without = [&](const std::string& part) {
        std::string text = valid;
        text.erase(text.find(part), part.size());
        return text;
    };
    struct Case {
        const char* name;
        std::optional<std::string> index; // nothing: no index file
    };
    // The replaced lengths are those of the elements: <integer>1</integer> has 20 characters and
    // <string>k</string> has 18. The byte C3 opens a two-byte UTF-8 sequence, but 28 is not a
    // continuation byte, which makes that text malformed.
    const std::vector<Case> cases = {
        {"no index", std::nullopt},
        {"root is not a list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
        {"an element without size", without("<key>size</key><integer>1</integer>")},
        {"size of another type", std::string(valid).replace(valid.find("<integer>1</integer>"), 20, "<string>1</string>")},
        {"malformed UTF-8", std::string(valid).replace(valid.find("<string>k</string>"), 18, "<string>\xC3\x28</string>")},
        {"an entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist version=\"1.0\"><array>"
                      "<string>&e;</string></array></plist>"},
        {"truncated", valid.substr(0, valid.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        // Also creates the folder, which the stream for the index below needs.
        sparseFile("orphan.png", 10);
        if (c.index) std::ofstream(folder() / "LRUCache.plist") << *c.index;
        PostRecorder cleared({NotificationNames::CacheCleared});
        auto manager = makeManager();
        manager->restore();
        EXPECT_EQ(cleared.posts().size(), 1u);
        EXPECT_TRUE(manager->entries().empty());
        EXPECT_FALSE(std::filesystem::exists(folder() / "orphan.png"));
        // The main queue is not pumped here, so restore() itself has to have written the empty
        // index.
        EXPECT_NE(indexText().find("<array/>"), std::string::npos) << indexText();
    }

    // The valid index itself is read, and nothing is cleared.
    std::filesystem::remove_all(folder());
    // Control for the table above: the unchanged text is accepted, so each altered copy failed
    // because of its alteration.
    sparseFile("f.png", 1);
    std::ofstream(folder() / "LRUCache.plist") << valid;
    PostRecorder cleared({NotificationNames::CacheCleared});
    auto manager = makeManager();
    manager->restore();
    EXPECT_TRUE(cleared.posts().empty());
    EXPECT_EQ(keysOf(*manager), (std::vector<std::string>{"k"}));
}

// A process that ends mid-write leaves files its index does not name: the temporary file of an
// index save, a resource written but not yet recorded. The next start removes them, so they
// no longer count against the limit — in the cache's own folder only: folders inside it, what
// a link points to, and a cache folder that is itself a link are left alone.
TEST_F(LRULimitTest, ARestartRemovesTheFilesTheIndexDoesNotName) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    sparseFile("kept.png", 10 * MiB);
    manager->add(CacheObject{"kept", "g-kept", "kept.png", 1, 0});
    // Lets the save of "kept" finish before the hook is set; otherwise the hook would refuse that
    // save and not the next one.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [] { return indexText().find("<string>kept.png</string>") != std::string::npos; }, 10));
    // The process ends while the next save renames its temporary file over the index.
    const auto index = (folder() / "LRUCache.plist").string();
    auto crashed = std::make_shared<std::atomic<bool>>(false);
    // Returning false stops the rename, so the temporary file stays behind and the old index stays
    // in place, as after a process that ended there.
    platform::FileManagerTestAccess::setBeforeRenameHook([crashed, index](const std::string&, const std::string& to) {
        if (to != index) return true;
        crashed->store(true);
        return false;
    });
    sparseFile("recorded-late.png", 10);
    manager->add(CacheObject{"late", "g-late", "recorded-late.png", 1, 0});
    const bool saveInterrupted = platform::MainQueue::shared().waitPumping([&] { return crashed->load(); }, 10);
    manager->updatePlist();  // the save queue has finished with the interrupted save
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    ASSERT_TRUE(saveInterrupted);
    std::vector<std::filesystem::path> temporary;
    for (const auto& item : std::filesystem::directory_iterator(folder()))
        if (item.path().filename().string().rfind(".LRUCache.plist.tmp-", 0) == 0) temporary.push_back(item.path());
    // Without this guard the later loop over these paths could run zero times and pass without
    // checking anything.
    ASSERT_FALSE(temporary.empty()) << "the interrupted save left its temporary file";
    // The index names only "kept": the other files are nobody's.
    std::ofstream(index) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>key</key><string>kept"
                            "</string><key>linkKey</key><string>g-kept</string><key>fileName</key><string>kept.png"
                            "</string><key>size</key><integer>1</integer><key>date</key><date>2026-01-01T00:00:00Z"
                            "</date></dict></array></plist>";
    // Large enough to matter: if it still counted, 10 + 95 + 10 = 115 MiB would evict "kept" when
    // "new" is added below.
    sparseFile("written-not-recorded.mp4", 95 * MiB);
    std::filesystem::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "precious.bin") << "keep";
    // For links, the link itself is expected to go while the file or folder it points to stays.
    std::filesystem::create_symlink(root / "elsewhere" / "precious.bin", folder() / "link-to-file");
    std::filesystem::create_directory_symlink(root / "elsewhere", folder() / "link-to-folder");
    std::filesystem::create_directories(folder() / "editor" / "1" / "AssetsCache");
    std::ofstream(folder() / "editor" / "1" / "AssetsCache" / "asset.png") << "asset";

    auto restarted = makeManager();
    restarted->restore();
    EXPECT_EQ(keysOf(*restarted), (std::vector<std::string>{"kept"}));
    for (const auto& path : temporary) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // symlink_status looks at the link itself. A plain exists() follows it, so a leftover link
    // with a deleted target would look as if it were gone.
    for (const char* gone : {"recorded-late.png", "written-not-recorded.mp4", "link-to-file", "link-to-folder"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder() / gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(folder() / "kept.png"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "LRUCache.plist"));
    EXPECT_TRUE(std::filesystem::exists(root / "elsewhere" / "precious.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "editor" / "1" / "AssetsCache" / "asset.png"));
    // What was left no longer counts: 10 MiB more keep the folder well within the limit.
    sparseFile("new.png", 10 * MiB);
    restarted->add(CacheObject{"new", "g-new", "new.png", 1, 0});
    EXPECT_EQ(keysOf(*restarted), (std::vector<std::string>{"new", "kept"}));

    // A cache folder that is a link to another folder: nothing there is touched.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(root / "other");
    // An empty but valid index, so precious.bin is a file that the index does not name and would
    // be removed from an ordinary cache folder.
    std::ofstream(root / "other" / "LRUCache.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    std::ofstream(root / "other" / "precious.bin") << "keep";
    // The link can be created because the real folder was removed just above; folder() now leads
    // to root/other.
    std::filesystem::create_directory_symlink(root / "other", folder());
    makeManager()->restore();
    EXPECT_TRUE(std::filesystem::exists(root / "other" / "precious.bin"));
}

// Such entries are turned away both when added and when read from an index file.
TEST_F(LRULimitTest, NamesThatWouldOverwriteAnIndexOrLeaveTheFolderAreNeverRecorded) {
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    auto manager = makeManager();
    // Two names belong to index files, one climbs out of the folder, one lies in a subfolder, and
    // the last is empty.
    for (const std::string name : {"LRUCache.plist", "ffCache.plist", "../up.png", "a/b.png", ""}) {
        manager->add(CacheObject{"k-" + name, "g", name, 0, 0});
    }
    // Here the file name is acceptable and the key is not: XML 1.0 cannot hold the control
    // character 01, so the entry could not be saved.
    manager->add(CacheObject{std::string("bad\x01key"), "g", "ok.png", 0, 0});
    EXPECT_TRUE(manager->entries().empty());

    // In an index file such entries are dropped; the others stay.
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "LRUCache.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
           "<dict><key>key</key><string>evil</string><key>linkKey</key><string>g</string><key>fileName</key>"
           "<string>../../escape</string><key>size</key><integer>1</integer><key>date</key><date>2026-01-01T00:00:00Z</date></dict>"
           "<dict><key>key</key><string>good</string><key>linkKey</key><string>g</string><key>fileName</key>"
           "<string>good.png</string><key>size</key><integer>1</integer><key>date</key><date>2026-01-01T00:00:00Z</date></dict>"
           "</array></plist>";
    manager->restore();
    // One entry with a bad file name does not make the index unusable, unlike a missing field.
    // good.png has no file on disk and its entry stays.
    EXPECT_EQ(keysOf(*manager), (std::vector<std::string>{"good"}));
}

} // namespace
} // namespace kestrevane
