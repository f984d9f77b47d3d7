/*
 * Gives the transfer tests a clean start and end, and records the request and progress
 * notifications seen in between. Setup and teardown both reset the download service, the cache
 * manager, the fonts and the folders on disk, because these are shared and would carry files from
 * one test into the next. The log lives from the end of setup until teardown has drained the
 * cache's pending posts.
 */
#include "tests/network/TransferTestSupport.h"

#include <fstream>
#include <sstream>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/media/FontRegistry.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/ugc/UGCInstall.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "testing/ugc/EditorDownloadServiceTestAccess.h"

namespace kestrevane::testing {

std::string pngBytes() {
    // Decoded on the first call and kept; each call returns a copy.
    static const std::string bytes = [] {
        auto data = platform::base64Decode(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
        return std::string(data->begin(), data->end());
    }();
    return bytes;
}

std::string fileBytes(const std::string& path) {
    // Binary mode keeps the bytes exact. A file that cannot be opened yields an empty string, the
    // same as an empty file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

void clearFolders() {
    auto& files = platform::FileManager::defaultManager();
    for (const auto& folder : {NSFileManager::sdkCachePath(), NetworkService::fontsFolderPath()}) {
        // A folder may not exist yet, for example before the first download, so it is removed only
        // if present.
        if (files.fileExists(folder)) files.removeItem(folder);
    }
}

} // namespace

void TransferTest::SetUp() {
    NetworkBackendTest::SetUp();
    installUGCServices();
    EditorDownloadServiceTestAccess::reset(EditorDownloadService::shared());
    CacheManagerTestAccess::reset(CacheManager::shared());
    LRUCacheManager::shared().removeAllEntries();
    platform::FontRegistry::shared().unregisterAll();
    clearFolders();
    // Created after the resets, so nothing they might post ends up in a test's entries.
    transferLog = std::make_unique<NotificationLog>(
        std::vector<std::string>{RequestLogNames::CreateRequest, RequestLogNames::AppendResponse,
                                 RequestLogNames::CreateCacheRequest, RequestLogNames::AppendCacheResponse,
                                 "editorZipDownloadProgress", "EditorUnzipProgress"},
        &transferEvents);
}

void TransferTest::TearDown() {
    // Pairs of cached files are posted from the cache's own queue: let them land before the
    // log that records them goes.
    CacheManagerTestAccess::drainRequestLog();
    transferLog.reset();
    // This time-out and the rename hook below are static overrides that would otherwise outlast
    // the test that set them.
    NetworkServiceTestAccess::setWebViewRequestTimeout(std::nullopt);
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    EditorDownloadServiceTestAccess::reset(EditorDownloadService::shared());
    CacheManagerTestAccess::reset(CacheManager::shared());
    NetworkBackendTest::TearDown();
    platform::FontRegistry::shared().unregisterAll();
    clearFolders();
}

// The session is given after the start because a change of user drops the one in place.
void TransferTest::startWithSession() {
    start(user("user-1"));
    giveSession("sess-page");
}

std::vector<std::string> TransferTest::logNames() const {
    std::vector<std::string> names;
    // Cuts the entry after its first colon, so "post:CreateRequest" gives "CreateRequest". Without
    // a colon, npos + 1 wraps to 0 and the whole entry is kept.
    for (const auto& entry : transferEvents.entries()) names.push_back(entry.substr(entry.find(':') + 1));
    return names;
}

std::string TransferTest::lruFolder() { return NSFileManager::lruCacheFolderPath(); }

bool TransferTest::exists(const std::string& path) { return platform::FileManager::defaultManager().fileExists(path); }

} // namespace kestrevane::testing
