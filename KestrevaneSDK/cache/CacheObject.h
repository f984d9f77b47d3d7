#pragma once
// One entry of the least-recently-used file cache: a file inside the cache folder, its group
// and when it was last used. Entries are the same entry when their keys are equal.
#include <cstdint>
#include <string>

namespace kestrevane {

struct CacheObject {
    /// Identity of the entry; lookups compare it exactly.
    std::string key;
    /// Group of the entry; removing a group removes every entry with the same link key.
    std::string linkKey;
    /// Name of the file inside the cache folder (one path component).
    std::string fileName;
    /// Size given by the writer; kept, never consulted.
    std::int64_t size = 0;
    /// When the entry was last put on top (seconds since 1970); informational.
    double date = 0;

    friend bool operator==(const CacheObject& a, const CacheObject& b) { return a.key == b.key; }
};

} // namespace kestrevane
