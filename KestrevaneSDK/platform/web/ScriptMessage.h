#pragma once
// A message a page script posts to a named handler
// (`window.webkit.messageHandlers.<name>.postMessage(body)`). The body is the posted value as
// JSON: a string, number, boolean, null, object or array.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/FrameInfo.h"

namespace kestrevane::platform {

struct ScriptMessage {
    /// The longest body a page hands over, in UTF-16 code units as the page counts them: a
    /// text's length, or about the length of the JSON text of any other value (counted in
    /// the page's own process). A longer body arrives as null with
    /// `oversizedBodyLength` set, so that it is never converted on the main thread. 4 Mi
    /// units: four times the largest bodies pages post legitimately (1 MB), while the main
    /// queue converts a body of this size in tens of milliseconds.
    static constexpr std::size_t maximumBodyLength = std::size_t{4} << 20;

    ScriptMessage() = default;
    ScriptMessage(std::string name, nlohmann::json body, FrameInfo frameInfo = {})
        : name(std::move(name)), body(std::move(body)), frameInfo(std::move(frameInfo)) {}

    std::string name;
    nlohmann::json body;
    FrameInfo frameInfo;
    /// Set when the posted body was longer than `maximumBodyLength`: its length as measured,
    /// more than the limit (the count stops soon after it). `body` is null then.
    std::optional<std::size_t> oversizedBodyLength;

    friend bool operator==(const ScriptMessage&, const ScriptMessage&) = default;
};

} // namespace kestrevane::platform
