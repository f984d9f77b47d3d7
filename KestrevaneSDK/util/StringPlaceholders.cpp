#include "KestrevaneSDK/util/StringPlaceholders.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

PlaceholderTables::Table merged(const PlaceholderTables::Table& defaults,
                                const PlaceholderTables::Table& local) {
    PlaceholderTables::Table table = defaults;
    for (const auto& [name, value] : local) table[name] = value;
    return table;
}

// The image pass over `text` with the image tables of `tables`.
std::string imagesReplace(std::string_view text, const PlaceholderTables& tables) {
    const auto table = merged(tables.defaultImagesPlaceholders, tables.localImagesPlaceholders);
    std::string result(text);
    if (table.empty()) return result;
    const std::string folder = NSFileManager::LRUCachePath();
    for (const auto& [name, urlText] : table) {
        const std::string token = "{{@placeholder:" + name + "}}";
        if (result.find(token) == std::string::npos) continue;
        // The extension is decoded from the URL: "%2F" or "%00" in it names no cached file.
        const std::string fileName = imagePlaceholderFileName(urlText);
        if (!isSafePathComponent(fileName)) continue;
        const std::string file = appendingPathComponent(folder, fileName);
        if (!platform::FileManager::defaultManager().fileExists(file)) continue;
        result = replacingOccurrences(result, token, file);
    }
    return result;
}

} // namespace

std::string imagePlaceholderFileName(std::string_view urlText) {
    // Parsed as the resource downloads parse it, so that both name the same file.
    const auto url = platform::URL::make(urlText);
    const std::string extension = url ? url->pathExtension() : std::string();
    return "{{@placeholder:" + MD5(urlText) + "}}." + extension;
}

std::string placehoildersReplace(std::string_view text) {
    const PlaceholderTables tables = PlaceholderTables::current();
    const auto table = merged(tables.defaultPlaceholders, tables.localPlaceholders);
    if (table.empty()) return std::string(text);
    std::string result(text);
    for (const auto& [name, value] : table) {
        result = replacingOccurrences(result, "%" + name + "%", value);
    }
    return imagesReplace(result, tables);
}

std::string imagesReplace(std::string_view text) { return imagesReplace(text, PlaceholderTables::current()); }

} // namespace kestrevane
