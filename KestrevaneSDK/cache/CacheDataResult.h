#pragma once
// What a byte-range read of the media cache hands over: its bytes, where they came from, their
// content type and, when known, the whole media's length; or why it failed.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/web/WebError.h"

namespace kestrevane {

struct CacheDataResult {
    /// The bytes of the requested range.
    Data data;
    /// True when read from the range file, false when received from the network.
    bool isCache = false;
    /// The content type for the bytes ("" when none is known).
    std::string type;
    /// The whole media's length in bytes, when the network's answer stated it (or, for bytes
    /// read from the range file, when the index recorded it).
    std::optional<std::int64_t> completeLength;

    friend bool operator==(const CacheDataResult&, const CacheDataResult&) = default;
};

/// The failure of a range read, in declaration order: resource (no address to fetch from),
/// file (the range file or the requested range), data (the network's answer), storage (the
/// media cache has no folder: the library was not started).
struct FFCacheError {
    enum class Kind { resource, file, data, storage };

    Kind kind = Kind::data;
    /// Set for every kind but `storage`.
    std::string message;

    static FFCacheError resource(std::string message) { return {Kind::resource, std::move(message)}; }
    static FFCacheError file(std::string message) { return {Kind::file, std::move(message)}; }
    static FFCacheError data(std::string message) { return {Kind::data, std::move(message)}; }
    static FFCacheError storage() { return {Kind::storage, {}}; }

    /// The error a URL-scheme task of a web view fails with: domain
    /// "KestrevaneSDK.FFCacheError", the kind's position as code (resource 0, file 1, data 2,
    /// storage 3) and the message ("The media cache is not set up" for storage).
    platform::WebError webError() const {
        return platform::WebError::bridged("KestrevaneSDK.FFCacheError", static_cast<long>(kind),
                                           kind == Kind::storage ? "The media cache is not set up" : message);
    }

    friend bool operator==(const FFCacheError&, const FFCacheError&) = default;
};

using FFCacheResult = Result<CacheDataResult, FFCacheError>;

} // namespace kestrevane
