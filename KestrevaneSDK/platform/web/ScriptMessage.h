#pragma once
// A message a page script posts to a named handler
// (`window.webkit.messageHandlers.<name>.postMessage(body)`). The body is the posted value as
// JSON: a string, number, boolean, null, object or array.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"

namespace kestrevane::platform {

struct ScriptMessage {
    /// The longest body a page hands over, in UTF-16 code units as the page counts them: a
    /// text's length, or about the length of the JSON text of any other value (counted in
    /// the page's own process). A longer body arrives as null with
    /// `oversizedBodyLength` set, so that it is never converted at all. 16 Mi units: the
    /// largest body pages legitimately post is a game's share of a full-screen picture (a PNG
    /// of 2,000 × 4,000 pixels, about 10.5 MB, is about 14 Mi characters of Base64 in the
    /// share's JSON text), with room for its other keys. A body that long is read off the main
    /// thread (the engine's side says how).
    static constexpr std::size_t maximumBodyLength = std::size_t{16} << 20;
    /// What reading a text body as JSON made of it (see `bodyTextRead`).
    using TextRead = Result<nlohmann::json, JSONReadError>;

    ScriptMessage() = default;
    ScriptMessage(std::string name, nlohmann::json body, FrameInfo frameInfo = {})
        : name(std::move(name)), body(std::move(body)), frameInfo(std::move(frameInfo)) {}

    std::string name;
    nlohmann::json body;
    FrameInfo frameInfo;
    /// Set when the posted body was longer than `maximumBodyLength`: its length as measured,
    /// more than the limit (the count stops soon after it). `body` is null then.
    std::optional<std::size_t> oversizedBodyLength;
    /// For a text body the engine read off the main thread: the text read as JSON by
    /// `JSONReader::read` (a value or why there is none) when it looked like the JSON text of
    /// an object or an array, so that whoever reads the text as JSON does not read it again
    /// on the main thread. Null otherwise. What it holds follows from `body`: it takes no part
    /// in comparing messages.
    std::shared_ptr<const TextRead> bodyTextRead;

    friend bool operator==(const ScriptMessage& one, const ScriptMessage& other) {
        return one.name == other.name && one.body == other.body && one.frameInfo == other.frameInfo &&
               one.oversizedBodyLength == other.oversizedBodyLength;
    }
};

} // namespace kestrevane::platform
