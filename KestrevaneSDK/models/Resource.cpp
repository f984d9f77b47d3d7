/*
 * Reads and writes slide resources as JSON and works out where each one sits in the cache. The
 * names build on each other: type, key and url give the cache key, the key and url give the file
 * name, and the folder and that name give the path. A file counts as cached only when the cache
 * index and the disk agree.
 */
#include "KestrevaneSDK/models/Resource.h"

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

std::shared_ptr<Resource> Resource::decode(const JSON& value) {
    requireObject(value, "resource");
    auto resource = std::make_shared<Resource>();
    resource->index = decodeIfPresent<std::int64_t>(value, "slide_index", 0);
    resource->type = decodeIfPresent<std::string>(value, "type", "");
    resource->contentType = decodeIfPresent<std::string>(value, "content_type", "");
    resource->key = decodeIfPresent<std::string>(value, "key", "");
    resource->url = decodeIfPresent<std::string>(value, "url", "");
    resource->fileName = decodeIfPresent<std::string>(value, "filename", "");
    if (auto purpose = decodeIfPresent<std::string>(value, "purpose")) {
        auto parsed = fromRawPurposeType(*purpose);
        // An unknown purpose fails the decoding, while an unknown type text is kept as it is and
        // simply has no kind.
        if (!parsed) {
            throw DecodingError(DecodingError::Kind::typeMismatch, "purpose",
                                "Cannot initialize PurposeType from invalid String value " + *purpose + ".");
        }
        resource->purpose = *parsed;
    }
    resource->startRange = decodeIfPresent<std::int64_t>(value, "range_start", 0);
    resource->endRange = decodeIfPresent<std::int64_t>(value, "range_end", 0);
    return resource;
}

OrderedJSON Resource::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["slide_index"] = index;
    result["type"] = type;
    result["content_type"] = contentType;
    result["key"] = key;
    result["url"] = url;
    result["filename"] = fileName;
    result["purpose"] = rawValue(purpose);
    result["range_start"] = startRange;
    result["range_end"] = endRange;
    return result;
}

std::string Resource::cacheKey() const {
    // An unknown type gives nullopt here, which equals no kind, so it falls through to the plain
    // key.
    if (fromRawResourceKind(type) == ResourceKind::imagePlaceholder) {
        return "{{@placeholder:" + MD5(url) + "}}";
    }
    return key;
}

namespace {

// The file name for a given cache key: the key, a dot, the extension of the url's path.
std::string resourceFileNameFor(const std::string& cacheKey, const std::string& url) {
    // Key "k1" with a url path ending in "/a/b.png" gives "k1.png"; a url that does not parse
    // gives "k1.".
    const auto parsed = platform::URL::make(url);
    return cacheKey + "." + (parsed ? parsed->pathExtension() : std::string());
}

// The path of `name` inside `folder` when it is a usable cache file name and a file is there.
std::optional<std::string> existingResourceFile(const std::string& folder, const std::string& name) {
    // Checked before the path is joined, because the name is built from decoded text and a refused
    // name must not reach the file system.
    if (!isSafeCacheFileName(name)) return std::nullopt;
    std::string path = appendingPathComponent(folder, name);
    if (!platform::FileManager::defaultManager().fileExists(path)) return std::nullopt;
    return path;
}

} // namespace

std::string Resource::cacheFileName() const { return resourceFileNameFor(cacheKey(), url); }

std::optional<platform::URL> Resource::cachedFileURL() const {
    const auto path = existingResourceFile(NSFileManager::lruCacheFolderPath(), cacheFileName());
    if (!path) return std::nullopt;
    return platform::URL::fileURL(*path);
}

// Keeps the last result and returns it while its inputs are unchanged. The lock is held while a
// new one is made, so threads asking at once for the same folder share one result. The returned
// pointer stays valid after a later call replaces the kept one.
std::shared_ptr<const Resource::CacheFile> Resource::cacheFile(const std::string& cacheFolder) const {
    std::lock_guard lock(made_.mutex);
    auto& made = made_.made;
    // The fields are public and can be reassigned, so the inputs are compared on each call. One
    // result is kept, so switching between two folders makes it anew each time.
    if (made && made->type == type && made->key == key && made->url == url && made->folder == cacheFolder) {
        return made->file;
    }
    auto file = std::make_shared<CacheFile>();
    file->cacheKey = cacheKey();
    file->fileName = resourceFileNameFor(file->cacheKey, url);
    file->usableName = isSafeCacheFileName(file->fileName);
    if (file->usableName) {
        file->fileURL = platform::URL::fileURL(appendingPathComponent(cacheFolder, file->fileName)).absoluteString();
    }
    made = Made{type, key, url, cacheFolder, file};
    return file;
}

bool Resource::isCached() const {
    const std::string folder = NSFileManager::lruCacheFolderPath();
    const auto file = cacheFile(folder);
    // The index is asked first, so a file on disk without an entry is not cached, and an entry
    // counts as used even when its file turns out to be gone.
    if (!AreaService<FileCacheIndex>::get()->fileName(file->cacheKey)) return false;
    return existingResourceFile(folder, file->fileName).has_value();
}

} // namespace kestrevane
