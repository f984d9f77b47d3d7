/*
 * Turns a JSON vibration request into a settings value and back. Decoding checks the pattern, then
 * the fallback style, then the fallback flag, and returns at the first fault, so a caller gets one
 * description and no half-filled value.
 */
#include "KestrevaneSDK/util/VibrateSettings.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace kestrevane {

namespace {

using Decoded = Result<VibrateSettings, std::string>;

// Accepts 100 and 100.0, but gives nullopt for 100.5, "100" or true, which lets the caller name
// the position of the bad entry.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // Unsigned values count as integers too, so one above the signed 64-bit maximum must be
        // turned away before the signed read below could wrap it to a negative number.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole numbers written as decimals (100.0) within the 64-bit range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9.2e18 && number <= 9.2e18) {
            // The limits of 9.2e18 lie just inside the signed range (about 9.223e18), so this cast
            // cannot overflow.
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

} // namespace

Decoded VibrateSettings::decode(const nlohmann::json& json) {
    if (!json.is_object()) return Decoded::failure("typeMismatch: expected an object");
    VibrateSettings settings;

    auto pattern = json.find("pattern");
    if (pattern == json.end()) return Decoded::failure("keyNotFound: \"pattern\"");
    if (!pattern->is_array()) return Decoded::failure("typeMismatch: \"pattern\" is not an array");
    // An empty array skips the loop and is accepted as an empty pattern.
    for (std::size_t i = 0; i < pattern->size(); ++i) {
        auto entry = wholeNumber((*pattern)[i]);
        if (!entry) {
            return Decoded::failure("typeMismatch: \"pattern\"[" + std::to_string(i) + "] is not an integer");
        }
        if (*entry < 0) {
            return Decoded::failure("dataCorrupted: \"pattern\"[" + std::to_string(i) + "] is negative");
        }
        settings.pattern.push_back(*entry);
    }

    auto style = json.find("fallbackStyle");
    if (style != json.end() && !style->is_null()) {
        if (!style->is_string()) return Decoded::failure("typeMismatch: \"fallbackStyle\" is not a string");
        settings.fallbackStyle = style->get<std::string>();
    }

    auto fallback = json.find("enableVibrateFallback");
    if (fallback == json.end()) return Decoded::failure("keyNotFound: \"enableVibrateFallback\"");
    if (!fallback->is_boolean()) {
        return Decoded::failure("typeMismatch: \"enableVibrateFallback\" is not a boolean");
    }
    settings.enableVibrateFallback = fallback->get<bool>();
    return Decoded::success(std::move(settings));
}

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the keys in the output.
nlohmann::ordered_json VibrateSettings::encode() const {
    nlohmann::ordered_json json;
    json["pattern"] = pattern;
    if (fallbackStyle) json["fallbackStyle"] = *fallbackStyle;
    json["enableVibrateFallback"] = enableVibrateFallback;
    return json;
}

} // namespace kestrevane
