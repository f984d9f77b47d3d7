/*
 * Parses test JSON and gives each cache test a private folder on disk. SetUp points FileManager at
 * a random directory under the system's temporary path, the helpers write files there and add
 * entries to the shared LRUCacheManager, and TearDown undoes both. Files and registry entries are
 * separate state, so a test can create one without the other.
 */
#include "tests/stories/StoriesTestSupport.h"

#include <fstream>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheInstall.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane::testing {

JSON json(const std::string& text) { return kestrevane::platform::JSONReader::parse(text); }

std::vector<std::string> keysOf(const OrderedJSON& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

void CacheFolderTest::SetUp() {
    installCacheServices();
    static std::mt19937_64 random(std::random_device{}());
    // Must be read before setCachesRoot below replaces it, because TearDown puts this value back.
    savedCachesRoot = platform::FileManager::cachesDirectory();
    root = std::filesystem::temp_directory_path() / ("kestrevane-stories-" + std::to_string(random()));
    std::filesystem::create_directories(root);
    platform::FileManager::setCachesRoot(root.string());
    LRUCacheManager::shared().removeAllEntries();
}

void CacheFolderTest::TearDown() {
    LRUCacheManager::shared().removeAllEntries();
    platform::FileManager::setCachesRoot(savedCachesRoot);
    // With an error code remove_all reports a failed deletion instead of throwing, so a leftover
    // folder does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string CacheFolderTest::cacheFolder() { return NSFileManager::lruCacheFolderPath(); }

void CacheFolderTest::writeCacheFile(const std::string& fileName, const std::string& contents) {
    std::filesystem::create_directories(cacheFolder());
    std::ofstream(std::filesystem::path(cacheFolder()) / fileName, std::ios::binary) << contents;
}

void CacheFolderTest::cacheFile(const std::string& key, const std::string& fileName, const std::string& linkKey) {
    writeCacheFile(fileName);
    recordOnly(key, fileName, linkKey);
}

void CacheFolderTest::recordOnly(const std::string& key, const std::string& fileName, const std::string& linkKey) {
    CacheObject object;
    object.key = key;
    // Without a link key the entry links to itself: recordOnly("e1", "e1.png") stores "e1" in both
    // fields.
    object.linkKey = linkKey.empty() ? key : linkKey;
    object.fileName = fileName;
    LRUCacheManager::shared().add(object);
}

bool CacheFolderTest::cacheFileExists(const std::string& fileName) {
    return std::filesystem::exists(std::filesystem::path(cacheFolder()) / fileName);
}

std::vector<std::string> CacheFolderTest::registryKeys() {
    std::vector<std::string> keys;
    for (const auto& entry : LRUCacheManager::shared().entries()) keys.push_back(entry.key);
    return keys;
}

} // namespace kestrevane::testing
