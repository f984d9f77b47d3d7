// Content pages: a story, message or banner page written as an HTML file into the cache
// folder, with the session's shared assets pointed at the "story-asset" scheme.
#include <cstdint>
#include <functional>
#include <utility>

#include "KestrevaneSDK/network/NetworkHooks.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/TextReplace.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

using PathResult = Result<std::string, NetworkError>;

constexpr const char* kAssetScheme = "story-asset://";

std::string pointingAssetsAtScheme(std::string html) {
    const auto& assets = NetworkHooks::shared().storyAssets;
    if (!assets) return html;
    for (const auto& asset : assets()) {
        // An empty key names nothing (and would match everywhere).
        if (asset.key.empty()) continue;
        html = replacingOccurrences(html, asset.key, kAssetScheme + asset.filename);
    }
    return html;
}

// The cache-index slots, taken when the page is handed over.
struct CacheRecords {
    std::function<void(const std::string&, const std::string&, const std::string&, std::int64_t)> add;
    std::function<void(const std::string&)> touch;
};

// Runs on the utility queue; answers what the caller is told.
PathResult storePage(const CacheRecords& records, const std::string& recordName, const std::string& fileName,
                     const std::string& html) {
    auto& files = platform::FileManager::defaultManager();
    const std::string folder = NSFileManager::lruCacheFolderPath();
    if (!NSFileManager::createFolderIfNeeded(folder)) return PathResult::failure(NetworkError::file());

    const std::string path = appendingPathComponent(folder, fileName);
    if (files.fileExists(path)) {
        // The page on disk is kept as it is; using it counts as a use of its record.
        if (records.touch) records.touch(recordName);
        return PathResult::success(path);
    }
    if (!utf8::isValid(html)) return PathResult::failure(NetworkError::file());
    if (!files.writeData(Data(html.begin(), html.end()), path, true)) return PathResult::failure(NetworkError::file());
    if (records.add) records.add(recordName, recordName, fileName, 0);
    return PathResult::success(path);
}

} // namespace

void NetworkService::writeContentHTML(const std::string& html, const std::string& name, TextCompletion complete) {
    std::string page = pointingAssetsAtScheme(html);
    const std::string recordName = name + ".html";
    // Content ids come from the server: a name that is not one plain file name never
    // becomes a path.
    std::string fileName = isSafePathComponent(recordName) ? recordName : MD5(name) + ".html";
    const auto& hooks = NetworkHooks::shared();
    CacheRecords records{hooks.addCachedFile, hooks.touchCachedFile};

    platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility)
        .async([records = std::move(records), recordName, fileName = std::move(fileName), page = std::move(page),
                complete = std::move(complete)]() mutable {
            PathResult result = storePage(records, recordName, fileName, page);
            platform::MainQueue::shared().async([complete = std::move(complete), result = std::move(result)]() mutable {
                if (complete) complete(std::move(result));
            });
        });
}

} // namespace kestrevane
