// Content pages: a story, message or banner page written as an HTML file into the cache
// folder, with the session's shared assets pointed at the "story-asset" scheme.
#include <cstdint>
#include <functional>
#include <utility>

#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/TextReplace.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

namespace {

using PathResult = Result<std::string, NetworkError>;

constexpr const char* kAssetScheme = "story-asset://";

std::string pointingAssetsAtScheme(std::string html) {
    for (const auto& asset : AreaService<StoryAssets>::get()->assets()) {
        // An empty key names nothing (and would match everywhere).
        if (asset.key.empty()) continue;
        html = replacingOccurrences(html, asset.key, kAssetScheme + asset.filename);
    }
    return html;
}

// Runs on the utility queue; answers what the caller is told. `records` is the cache index
// taken when the page was handed over.
PathResult storePage(FileCacheIndex& records, const std::string& recordName, const std::string& fileName,
                     const std::string& html) {
    auto& files = platform::FileManager::defaultManager();
    const std::string folder = NSFileManager::lruCacheFolderPath();
    if (!NSFileManager::createFolderIfNeeded(folder)) return PathResult::failure(NetworkError::file());

    const std::string path = appendingPathComponent(folder, fileName);
    // A page already on disk is kept as it is. It is recorded all the same: its record may
    // never have reached the index (a process that ended before the index was saved), and
    // readers find pages through their records only.
    if (!files.fileExists(path)) {
        if (!utf8::isValid(html)) return PathResult::failure(NetworkError::file());
        if (!files.writeData(Data(html.begin(), html.end()), path, true)) return PathResult::failure(NetworkError::file());
    }
    records.add(recordName, recordName, fileName, 0);
    return PathResult::success(path);
}

} // namespace

void NetworkService::writeContentHTML(const std::string& html, const std::string& name, TextCompletion complete) {
    std::string page = pointingAssetsAtScheme(html);
    const std::string recordName = name + ".html";
    // Content ids come from the server: a name that is not one plain file name never
    // becomes a path.
    std::string fileName = isSafePathComponent(recordName) ? recordName : MD5(name) + ".html";
    auto records = AreaService<FileCacheIndex>::get();

    platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility)
        .async([records = std::move(records), recordName, fileName = std::move(fileName), page = std::move(page),
                complete = std::move(complete)]() mutable {
            PathResult result = storePage(*records, recordName, fileName, page);
            platform::MainQueue::shared().async([complete = std::move(complete), result = std::move(result)]() mutable {
                if (complete) complete(std::move(result));
            });
        });
}

} // namespace kestrevane
