/*
 * Converts between the platform enum and its raw text in both directions, so a new platform needs
 * an entry in both functions.
 */
#include "KestrevaneSDK/core/ExternalPlatforms.h"

namespace kestrevane {

std::string rawValue(ExternalPlatforms value) {
    switch (value) {
    case ExternalPlatforms::base: return "";
    case ExternalPlatforms::flutter: return "Flutter";
    case ExternalPlatforms::reactNative: return "ReactNative";
    case ExternalPlatforms::kmp: return "KMP";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which then reads
    // like base.
    return "";
}

std::optional<ExternalPlatforms> fromRawExternalPlatforms(const std::string& raw) {
    // Empty text is a real value here, while an unknown one such as "flutter" yields nothing.
    if (raw.empty()) return ExternalPlatforms::base;
    if (raw == "Flutter") return ExternalPlatforms::flutter;
    if (raw == "ReactNative") return ExternalPlatforms::reactNative;
    if (raw == "KMP") return ExternalPlatforms::kmp;
    return std::nullopt;
}

} // namespace kestrevane
