/*
 * Maps the two purposes to their raw texts and back; a new purpose needs a line in both functions,
 * or its encoded text will not decode.
 */
#include "KestrevaneSDK/models/PurposeType.h"

namespace kestrevane {

std::string rawValue(PurposeType value) {
    switch (value) {
    case PurposeType::static_: return "static";
    case PurposeType::vod: return "vod";
    }
    return {};
}

std::optional<PurposeType> fromRawPurposeType(const std::string& raw) {
    if (raw == "static") return PurposeType::static_;
    if (raw == "vod") return PurposeType::vod;
    return std::nullopt;
}

} // namespace kestrevane
