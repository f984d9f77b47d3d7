/*
 * Gathers the names of the cache files a content's page may use, then turns them into file URLs.
 * The names come from the resources and placeholders of the slides and from the current default
 * and local placeholder tables. They meet in a set, so a file used by several slides is listed
 * once and the result is in name order.
 */
#include "KestrevaneSDK/models/ContentPageFiles.h"

#include <set>
#include <string>

#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"

namespace kestrevane {

std::vector<platform::URL> contentPageFiles(const ContentProtocol& content) {
    const std::string folder = NSFileManager::lruCacheFolderPath();
    std::set<std::string> names;
    for (const auto& slide : content.slides()) {
        for (const auto* list : {&slide.resources, &slide.imagesPlaceholders}) {
            for (const auto& resource : *list) {
                if (!resource) continue;
                const auto file = resource->cacheFile(folder);
                if (file->usableName) names.insert(file->fileName);
            }
        }
    }
    // Kept in a local, because the loop below walks pointers into it.
    const auto tables = PlaceholderTables::current();
    for (const auto* table : {&tables.defaultImagesPlaceholders, &tables.localImagesPlaceholders}) {
        for (const auto& [name, urlText] : *table) {
            auto fileName = imagePlaceholderFileName(urlText);
            if (isSafeCacheFileName(fileName)) names.insert(std::move(fileName));
        }
    }
    std::vector<platform::URL> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back(platform::URL::fileURL(appendingPathComponent(folder, name)));
    return files;
}

} // namespace kestrevane
