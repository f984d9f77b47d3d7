#pragma once
// Gives each test a byte-range media cache of its own.
#include <optional>
#include <string>

namespace kestrevane {

struct FFCacheManagerTestAccess {
    /// Makes a new shared media cache rooted at `cachePath` (nothing: one that was never set
    /// up); the one before stays alive for work that still holds it.
    static void resetShared(std::optional<std::string> cachePath);
};

} // namespace kestrevane
