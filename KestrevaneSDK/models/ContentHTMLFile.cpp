/*
 * Builds the key of a cached content page and turns a key back into a file URL. The index gives
 * the recorded file name for a key, the name is checked before it becomes a path, and the page
 * must also exist on disk. A lookup changes the cache as well: it can delete a page under the
 * older key and pages of other versions.
 */
#include "KestrevaneSDK/models/ContentHTMLFile.h"

#include <algorithm>
#include <cctype>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// The path of a recorded file name, or nothing for a name that is not one safe component.
std::optional<std::string> cachedFilePath(const std::string& fileName) {
    if (!isSafePathComponent(fileName)) return std::nullopt;
    return appendingPathComponent(NSFileManager::lruCacheFolderPath(), fileName);
}

// Accepts an optional minus, as versions are signed, and then at least one digit: "17" and "-17"
// pass, while "", "-" and "17a" do not.
bool isVersionText(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// True for prefix + id + "_" + version + ".html" of this content (any version).
bool isPageOfContent(const std::string& fileName, const std::string& stem) {
    static const auto& suffix = *new std::string(".html");
    // Keeps the stem and the suffix from overlapping, and the subtraction in the last line from
    // wrapping below zero.
    if (fileName.size() < stem.size() + suffix.size()) return false;
    if (fileName.compare(0, stem.size(), stem) != 0) return false;
    if (fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    // For the stem "12_", "12_1700.html" leaves "1700" and matches; "12_5_1700.html", a page of id
    // "12_5", leaves "5_1700" and does not.
    return isVersionText(std::string_view(fileName).substr(stem.size(), fileName.size() - stem.size() - suffix.size()));
}

} // namespace

std::string htmlFilePrefix(StoryType type) {
    switch (type) {
    case StoryType::story: return "";
    case StoryType::storyUGC: return "ugc_";
    case StoryType::iam: return "iam_";
    case StoryType::banner: return "bn_";
    }
    return "";
}

// For an in-app message "42" at version 1700 this gives "iam_42_1700.html".
std::string htmlFileKey(StoryType type, const std::string& serverID, std::int64_t updatedAt) {
    return htmlFilePrefix(type) + serverID + "_" + std::to_string(updatedAt) + ".html";
}

std::optional<platform::URL> cachedHTMLFileURL(StoryType type, const std::string& serverID,
                                               std::int64_t updatedAt) {
    auto index = AreaService<FileCacheIndex>::get();
    auto& files = platform::FileManager::defaultManager();

    // A page of the older naming.
    const std::string legacyKey = serverID + ".html";
    if (auto legacyName = index->fileName(legacyKey)) {
        auto path = cachedFilePath(*legacyName);
        if (path && files.fileExists(*path)) {
            files.removeItem(*path);
            index->forget(legacyKey);
        }
    }

    auto fileName = index->fileName(htmlFileKey(type, serverID, updatedAt));
    if (!fileName) {
        const std::string stem = htmlFilePrefix(type) + serverID + "_";
        // The current version is not recorded at this point, so the pages matched here belong to
        // other versions.
        index->removeFiles([&](const std::string& name) { return isPageOfContent(name, stem); });
        return std::nullopt;
    }
    auto path = cachedFilePath(*fileName);
    if (!path || !files.fileExists(*path)) return std::nullopt;
    return platform::URL::fileURL(*path);
}

} // namespace kestrevane
