#pragma once
// How a slide resource is fetched: whole (`static_`, raw value "static") or by byte ranges of
// a streamed video (`vod`, raw value "vod"). Conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class PurposeType { static_, vod };

std::string rawValue(PurposeType value);
std::optional<PurposeType> fromRawPurposeType(const std::string& raw);

} // namespace kestrevane
