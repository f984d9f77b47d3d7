#pragma once
// The host's platform, part of the library's User-Agent text. Raw texts: "" (base),
// "Flutter", "ReactNative", "KMP"; conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class ExternalPlatforms { base, flutter, reactNative, kmp };

std::string rawValue(ExternalPlatforms value);
std::optional<ExternalPlatforms> fromRawExternalPlatforms(const std::string& raw);

} // namespace kestrevane
