/*
 * Converts log categories to their console names and back, with the switch as the single source of
 * the spellings.
 */
#include "KestrevaneSDK/core/KSVLogLevel.h"

namespace kestrevane {

std::string caseName(KSVLogLevel level) {
    // No default case, so compilers can warn when a new level lacks a name.
    switch (level) {
    case KSVLogLevel::all: return "all";
    case KSVLogLevel::initializ: return "initializ";
    case KSVLogLevel::network: return "network";
    case KSVLogLevel::reader: return "reader";
    case KSVLogLevel::iam: return "iam";
    case KSVLogLevel::banner: return "banner";
    case KSVLogLevel::js: return "js";
    case KSVLogLevel::profiling: return "profiling";
    case KSVLogLevel::cache: return "cache";
    }
    // Reached only by a value outside the enumerators.
    return "all";
}

std::optional<KSVLogLevel> logLevelFromCaseName(const std::string& name) {
    // A level left out of this list has a name but cannot be looked up.
    for (KSVLogLevel level : {KSVLogLevel::all, KSVLogLevel::initializ, KSVLogLevel::network,
                              KSVLogLevel::reader, KSVLogLevel::iam, KSVLogLevel::banner,
                              KSVLogLevel::js, KSVLogLevel::profiling, KSVLogLevel::cache}) {
        if (caseName(level) == name) return level;
    }
    return std::nullopt;
}

} // namespace kestrevane
