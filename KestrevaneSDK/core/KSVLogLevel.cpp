#include "KestrevaneSDK/core/KSVLogLevel.h"

namespace kestrevane {

std::string caseName(KSVLogLevel level) {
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
    return "all";
}

} // namespace kestrevane
