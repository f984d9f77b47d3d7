/*
 * Asks the platform file manager for the free space at the home folder and converts the unsigned
 * answer to a signed count.
 */
#include "KestrevaneSDK/util/DiskStatus.h"

#include <limits>

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane {

// A result of 0 can mean a full disk or a failed query; freeDiskSpace() keeps the two apart.
std::int64_t DiskStatus::freeDiskSpaceInBytes() { return freeDiskSpace().value_or(0); }

std::optional<std::int64_t> DiskStatus::freeDiskSpace() {
    auto& files = platform::FileManager::defaultManager();
    auto bytes = files.freeDiskSpace(platform::FileManager::homeDirectory());
    if (!bytes) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Clamping comes before the cast, so a count above the signed maximum does not turn negative.
    return static_cast<std::int64_t>(*bytes > max ? max : *bytes);
}

} // namespace kestrevane
