#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {
namespace {

using Keys = std::vector<std::string>;

class LRUCacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::mt19937_64 random(std::random_device{}());
        savedRoot = platform::FileManager::cachesDirectory();
        root = std::filesystem::temp_directory_path() / ("kestrevane-lru-" + std::to_string(random()));
        std::filesystem::create_directories(root);
        platform::FileManager::setCachesRoot(root.string());
        std::filesystem::create_directories(NSFileManager::lruCacheFolderPath());
    }
    void TearDown() override {
        platform::FileManager::setCachesRoot(savedRoot);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static CacheObject entry(const std::string& key, const std::string& linkKey, const std::string& fileName,
                             std::int64_t size = 0) {
        return CacheObject{key, linkKey, fileName, size, 0};
    }
    static std::filesystem::path file(const std::string& name) {
        return std::filesystem::path(NSFileManager::lruCacheFolderPath()) / name;
    }
    void write(const CacheObject& object) {
        std::ofstream(file(object.fileName)) << "data";
        manager.add(object);
    }
    Keys keys() const {
        Keys result;
        for (const auto& object : manager.entries()) result.push_back(object.key);
        return result;
    }

    LRUCacheManager manager;
    std::filesystem::path root;
    std::string savedRoot;
};

TEST_F(LRUCacheManagerTest, AddPutsOnTopAndReplacesTheSameKey) {
    write(entry("a", "g1", "a.png", 1));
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

TEST_F(LRUCacheManagerTest, LookupAnswersThePreviousEntryAndMovesItUp) {
    write(entry("a", "a", "a.png"));
    const double added = platform::Clock::shared().now();
    write(entry("b", "b", "b.png"));
    platform::MainQueue::shared().advance(10);

    auto found = manager.object("a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->date, added);
    EXPECT_EQ(keys(), (Keys{"a", "b"}));
    EXPECT_EQ(manager.entries().front().date, added + 10);

    EXPECT_FALSE(manager.object("missing"));
    EXPECT_EQ(keys(), (Keys{"a", "b"}));
}

TEST_F(LRUCacheManagerTest, RemovalsByNameGroupAndEntry) {
    write(entry("s1", "slide0", "s1.png"));
    write(entry("s2", "slide0", "s2.png"));
    write(entry("t1", "slide1", "t1.png"));
    manager.add(entry("gone", "slide1", "gone_1.png"));  // recorded, no file

    manager.removeObjects("_1");
    EXPECT_EQ(keys(), (Keys{"gone", "t1", "s2", "s1"}));  // a missing file keeps its entry

    manager.remove(entry("t1", "x", "t1.png"), true);
    EXPECT_EQ(keys(), (Keys{"gone", "s2", "s1"}));
    EXPECT_TRUE(std::filesystem::exists(file("t1.png")));

    manager.remove(entry("any", "slide0", ""), false);
    EXPECT_EQ(keys(), (Keys{"gone"}));
    EXPECT_FALSE(std::filesystem::exists(file("s1.png")));
    EXPECT_FALSE(std::filesystem::exists(file("s2.png")));
}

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
