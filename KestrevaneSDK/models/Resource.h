#pragma once
// One file a slide needs (an image, a video or an image placeholder): named in the slide's
// HTML by `key`, fetched from `url`, kept in the least-recently-used cache.
//
// Shared by reference (std::shared_ptr): a change made by one holder, such as the URL an
// image placeholder resolves to, is seen by every slide list that holds the resource. Two
// resources are equal when their URLs are equal.
//
// Decoding: every key is optional; absent or null keeps the default; a value of another JSON
// type, or a "purpose" other than "static" and "vod", throws DecodingError. Encoding always
// writes all nine keys in declaration order, "purpose" as its raw value.
//
// Cache names. For a resource of kind `imagePlaceholder` the cache key is "{{@placeholder:" +
// MD5(url) + "}}" (MD5 text as util/Digests gives it); for every other type text (known or
// not) it is `key`. The file name is the cache key + "." + the path extension of `url` (the
// extension of the last component of its path; "" when `url` does not parse or has none), so
// a URL without extension gives a name ending in ".". A file name that is not one safe path
// component (for instance a key holding "/"), or that is the name of a cache index, names no
// cached file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/PurposeType.h"

namespace kestrevane {

class Resource {
public:
    /// Position of the slide this resource belongs to in the list of slides ("slide_index").
    std::int64_t index = 0;
    /// The kind as text ("type"), read through ResourceKind.
    std::string type;
    /// "content_type".
    std::string contentType;
    /// The token the slide HTML uses for the resource ("key").
    std::string key;
    /// Where the file is downloaded from ("url").
    std::string url;
    /// "filename".
    std::string fileName;
    /// "purpose".
    PurposeType purpose = PurposeType::static_;
    /// First and last byte of the range to fetch ("range_start", "range_end").
    std::int64_t startRange = 0;
    std::int64_t endRange = 0;

    /// A resource with every field at its default.
    Resource() = default;

    /// Throws DecodingError (see above).
    static std::shared_ptr<Resource> decode(const JSON& value);
    OrderedJSON encode() const;

    /// The key under which the least-recently-used cache records the file.
    std::string cacheKey() const;
    /// The name of the file inside the least-recently-used cache folder.
    std::string cacheFileName() const;
    /// The file URL of the cached file when a file is at that name, else nothing.
    std::optional<platform::URL> cachedFileURL() const;
    /// True when the cache has an entry for `cacheKey()` (which counts as a use of it) and
    /// the file exists.
    bool isCached() const;
    /// The names of this resource's file, made once for the current `type`, `key` and `url` and
    /// the folder asked about (a URL parse, a digest for a placeholder, a file URL): for callers
    /// that go through many resources against one cache folder (`cacheFolder`, the
    /// least-recently-used cache folder as the caller read it once).
    struct CacheFile {
        std::string cacheKey;
        std::string fileName;
        /// False when `fileName` names no cached file (see above).
        bool usableName = false;
        /// The file URL's text of `fileName` inside `cacheFolder`.
        std::string fileURL;
    };
    std::shared_ptr<const CacheFile> cacheFile(const std::string& cacheFolder) const;

    friend bool operator==(const Resource& a, const Resource& b) { return a.url == b.url; }

private:
    // What `cacheFile` made last, with what it was made from. A copy of the resource starts
    // without it.
    struct Made {
        std::string type;
        std::string key;
        std::string url;
        std::string folder;
        std::shared_ptr<const CacheFile> file;
    };
    struct MadeSlot {
        MadeSlot() = default;
        MadeSlot(const MadeSlot&) {}
        MadeSlot& operator=(const MadeSlot&) { return *this; }
        std::mutex mutex;
        std::optional<Made> made;
    };
    mutable MadeSlot made_;
};

} // namespace kestrevane
