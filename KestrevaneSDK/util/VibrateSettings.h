#pragma once
// A vibration request from a page or game script: a pattern of vibrations and pauses, an
// optional feedback style for devices without haptic patterns, and whether the system
// vibration may be used as the last fallback. Any thread.
//
// JSON: "pattern" (array of integers, required), "fallbackStyle" (string, optional; null or
// absent is none; written only when present), "enableVibrateFallback" (boolean, required).
// Decoding fails with a description on a missing required key, a value of the wrong type, a
// pattern entry that is not a whole number or one that is negative.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

struct VibrateSettings {
    /// Durations in milliseconds: entries at even positions vibrate, entries at odd positions
    /// pause.
    std::vector<std::int64_t> pattern;
    std::optional<std::string> fallbackStyle;
    bool enableVibrateFallback = false;

    static Result<VibrateSettings, std::string> decode(const nlohmann::json& json);
    nlohmann::ordered_json encode() const;

    friend bool operator==(const VibrateSettings&, const VibrateSettings&) = default;
};

} // namespace kestrevane
