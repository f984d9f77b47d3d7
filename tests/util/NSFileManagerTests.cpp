/*
 * Checks where the library keeps its files, how it creates and measures folders, how it verifies
 * items by size and SHA-1, and how it reads the free disk space. The fixture points the caches
 * root at a folder named after the running test and removes it afterwards, so results can be
 * compared with fixed suffixes. Computing a path creates nothing; tests make the folders they need
 * before writing into them. The last test lets several threads create the same folder at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/DiskStatus.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ScopedService.h"

using namespace kestrevane;
using platform::FileManager;

namespace {

// Each test gets its own empty caches root; the test environment restores the process's own
// root afterwards.
class SdkFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = FileManager::cachesDirectory();
        caches = base + "/sdk-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        files.removeItem(caches);
        FileManager::setCachesRoot(caches);
    }
    void TearDown() override {
        files.removeItem(caches);
    }
    void write(const std::string& path, const std::string& text) {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with the failure noted.
        ASSERT_TRUE(files.writeData(dataFromString(text), path));
    }

    FileManager& files = FileManager::defaultManager();
    std::string caches;
};

} // namespace

TEST_F(SdkFolders, PathsHangBelowTheCachesRoot) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // Two names lead to the LRU cache folder and two to the story assets folder. AssetsPicker lies
    // beside the Kestrevane folder, not inside it. filePatch and assetPatch append a file name to
    // their folder.
    const std::vector<Case> cases = {
        {NSFileManager::documentsDirectory(), caches},
        {NSFileManager::sdkCachePath(), caches + "/Kestrevane"},
        {NSFileManager::LRUCachePath(), caches + "/Kestrevane/LRUCache"},
        {NSFileManager::lruCacheFolderPath(), caches + "/Kestrevane/LRUCache"},
        {NSFileManager::plistPath(), caches + "/Kestrevane/LRUCache/LRUCache.plist"},
        {NSFileManager::storyAssetsPath(), caches + "/Kestrevane/StoryAssetsCache"},
        {NSFileManager::storyAssetsFolderPath(), caches + "/Kestrevane/StoryAssetsCache"},
        {NSFileManager::gamesPath(), caches + "/Kestrevane/Games"},
        {NSFileManager::editorPath(), caches + "/Kestrevane/Editor"},
        {NSFileManager::filePatch("A1B2.html"), caches + "/Kestrevane/LRUCache/A1B2.html"},
        {NSFileManager::assetsCachePath(), caches + "/AssetsPicker"},
        {NSFileManager::assetPatch("photo.jpg"), caches + "/AssetsPicker/photo.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.path, c.expected);
    EXPECT_EQ(NSFileManager::paths(), std::vector<std::string>{caches});
    EXPECT_EQ(cachesDirectoryPaths(), std::vector<std::string>{caches});
    EXPECT_FALSE(files.fileExists(NSFileManager::sdkCachePath())) << "computing a path creates nothing";
}

TEST_F(SdkFolders, AssetsCacheFollowsTheLoadedEditor) {
    std::optional<LoadedEditorFolder> editor;
    struct Loaded final : LoadedEditor {
        explicit Loaded(const std::optional<LoadedEditorFolder>& editor) : editor(editor) {}
        std::optional<LoadedEditorFolder> folder() override { return editor; }
        // A reference to the test's own variable, so each assignment to editor changes what the
        // service answers. That variable is declared before loaded and therefore outlives it.
        const std::optional<LoadedEditorFolder>& editor;
    };
    kestrevane::testing::ScopedService<LoadedEditor> loaded{std::make_shared<Loaded>(editor)};
    EXPECT_EQ(NSFileManager::assetsCachePath(), caches + "/AssetsPicker");

    editor = LoadedEditorFolder{"editor", "1.4"};
    EXPECT_EQ(NSFileManager::assetsCachePath(), caches + "/Kestrevane/LRUCache/editor/1.4/AssetsCache");
    EXPECT_EQ(NSFileManager::assetPatch("a.png"), caches + "/Kestrevane/LRUCache/editor/1.4/AssetsCache/a.png");

    // Names from outside never climb out of the cache folder.
    editor = LoadedEditorFolder{"..", "../../x"};
    std::string path = NSFileManager::assetsCachePath();
    // rfind with position 0 matches only at the start, which makes this a prefix test. Joined
    // unchanged, the two names would lead above the LRU cache folder, so they must have been
    // altered on the way.
    EXPECT_EQ(path.rfind(caches + "/Kestrevane/LRUCache/", 0), 0u);
    EXPECT_EQ(path.find(".."), std::string::npos) << path;

    editor.reset();
    // The folder is worked out anew on each call: once no editor is loaded, the answer returns to
    // AssetsPicker.
    EXPECT_EQ(NSFileManager::assetsCachePath(), caches + "/AssetsPicker");
}

TEST_F(SdkFolders, FoldersAreCreatedWithoutIntermediates) {
    std::string game = NSFileManager::gamesPath() + "/game";
    // createFolderIfNeeded makes the library's own folder and then just the last level of the
    // path. Games is missing here, so game cannot be made; callers have to create Games first, as
    // below.
    EXPECT_FALSE(NSFileManager::createFolderIfNeeded(game)) << "Games does not exist yet";
    EXPECT_TRUE(files.isDirectory(NSFileManager::sdkCachePath())) << "the library's folder was made first";
    EXPECT_FALSE(files.fileExists(game));

    EXPECT_TRUE(NSFileManager::createFolderIfNeeded(NSFileManager::gamesPath()));
    EXPECT_TRUE(NSFileManager::createFolderIfNeeded(game));
    EXPECT_TRUE(NSFileManager::createFolderIfNeeded(game)) << "an existing folder is fine";
    EXPECT_TRUE(NSFileManager::ensureFolder(NSFileManager::storyAssetsPath()));
    EXPECT_TRUE(NSFileManager::createCatcheIfNeeded());

    // A file where the library's folder belongs: it "exists", so creation is skipped, and the
    // folder inside it cannot be made.
    files.removeItem(NSFileManager::sdkCachePath());
    write(NSFileManager::sdkCachePath(), "not a folder");
    EXPECT_TRUE(NSFileManager::createCatcheIfNeeded());
    EXPECT_FALSE(NSFileManager::createFolderIfNeeded(NSFileManager::gamesPath()));
}

TEST_F(SdkFolders, ItemChecksCompareSizeAndLowerCaseSha1Exactly) {
    ASSERT_TRUE(NSFileManager::createCatcheIfNeeded());
    const std::string file = NSFileManager::sdkCachePath() + "/abc";
    const std::string digest = "a9993e364706816aba3e25717850c26c9cd0d89d";  // SHA-1 of "abc"
    write(file, "abc");
    write(file + "d", "abcd");
    struct Case {
        std::string path;
        std::optional<std::int64_t> size;
        std::string sha1;
        bool valid;
    };
    // A size, when given, must match exactly, and the digest is compared as text, so the
    // upper-case spelling of the right digest fails. A folder or a missing file counts as invalid
    // and not as an error.
    const std::vector<Case> cases = {
        {file, 3, digest, true},
        {file, std::nullopt, digest, true},
        {file, 2, digest, false},
        {file + "d", 3, digest, false},  // one byte longer
        {file, 3, "A9993E364706816ABA3E25717850C26C9CD0D89D", false},
        {file, std::nullopt, "A9993E364706816ABA3E25717850C26C9CD0D89D", false},
        {NSFileManager::sdkCachePath(), 0, digest, false},  // a folder
        {file + "-missing", std::nullopt, digest, false},
    };
    for (const auto& c : cases) {
        bool valid = c.size ? NSFileManager::isValidItem(c.path, *c.size, c.sha1)
                            : NSFileManager::isValidItem(c.path, c.sha1);
        EXPECT_EQ(valid, c.valid) << c.path << " " << c.sha1;
    }
}

TEST_F(SdkFolders, FolderSizeCountsAllocatedBlocksOfFiles) {
    std::string folder = NSFileManager::sdkCachePath();
    EXPECT_EQ(NSFileManager::folderSize(folder), 0) << "missing folder";
    ASSERT_TRUE(NSFileManager::createCatcheIfNeeded());
    EXPECT_EQ(NSFileManager::folderSize(folder), 0) << "empty folder";

    write(folder + "/one", "1");
    auto oneBlock = files.allocatedSize(folder + "/one").value();
    EXPECT_GT(oneBlock, 1u) << "one byte occupies a whole block";
    EXPECT_EQ(NSFileManager::folderSize(folder), static_cast<std::int64_t>(oneBlock));

    ASSERT_TRUE(files.createDirectory(folder + "/a/b", true));
    write(folder + "/a/b/.hidden", std::string(10000, 'x'));
    auto nested = files.allocatedSize(folder + "/a/b/.hidden").value();
    // The sum is exactly that of the two files: hidden and nested ones count, and the folders a
    // and b add nothing of their own. Blocks are summed, not the 10001 bytes written.
    EXPECT_EQ(NSFileManager::allocatedSize(folder), static_cast<std::int64_t>(oneBlock + nested));
}

TEST(DiskStatus, ReportsFreeBytesOfTheHomeFileSystemOrZeroWhenItCannotBeRead) {
    EXPECT_GT(DiskStatus::freeDiskSpaceInBytes(), 0);

    const char* saved = std::getenv("HOME");
    // Copied, because setenv may replace the storage that getenv points into.
    const std::string home = saved ? saved : "";
    ::setenv("HOME", "/nonexistent-kestrevane-home/below", 1);
    // Kept in a variable so that HOME is restored, or unset again, before the check; later tests
    // in this process then see the same environment as before.
    const auto unreadable = DiskStatus::freeDiskSpaceInBytes();
    if (saved) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    EXPECT_EQ(unreadable, 0);
}

TEST_F(SdkFolders, CallersRacingToCreateTheSameFolderAllSucceed) {
    ASSERT_TRUE(NSFileManager::createCatcheIfNeeded());
    for (int round = 0; round < 50; ++round) {
        std::string folder = NSFileManager::sdkCachePath() + "/race" + std::to_string(round);
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        std::atomic<int> ready{0};
        // The count must match the 6 in the waiting loop: with fewer threads, ready would never
        // reach it and the test would hang.
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                // Start together so the existence tests and creations interleave.
                ++ready;
                while (ready.load() < 6) std::this_thread::yield();
                // A thread that loses the race may find the folder made between its existence test
                // and its own creation. That must count as success, since the folder is there.
                if (!NSFileManager::createFolderIfNeeded(folder)) ++failures;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0) << "round " << round;
        EXPECT_TRUE(files.isDirectory(folder));
    }
}
