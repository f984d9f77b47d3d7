#pragma once
// Values between the engine and the platform's types.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"

typedef struct _JSCValue JSCValue;

namespace kestrevane::platform {

/// JSON text as the engine writes it, with every escaped lone surrogate ("\ud800" not paired)
/// made U+FFFD ("\ufffd"), the text UTF-8 can carry of it.
std::string repairLoneSurrogates(std::string_view json);

/// JSON text as the engine's JSON writer makes it, read: lone surrogates as U+FFFD; null for
/// a text that is not JSON. A value nested deeper than `JSONReader::maximumDepth` becomes
/// arrays one level deeper than that, never the value itself.
nlohmann::json jsonOfText(std::string_view json);

/// A script value as JSON: what JSON.stringify makes of it, read as `jsonOfText` reads it;
/// null for undefined, functions and values JSON cannot hold.
nlohmann::json jsonOfScriptValue(JSCValue* value);

/// A script text as UTF-8, NUL and all; none for any other value, or a text UTF-8 cannot carry
/// (one with a lone surrogate).
std::optional<std::string> textOfScriptValue(JSCValue* value);

/// What the library's script world posts for a page's message (see WebKitBridgeScripts.h),
/// read from its text: the JSON text of the posting frame, and the body (a text as it is, or
/// what `jsonOfText` makes of a JSON text) or, for a body it did not hand over, its length
/// (more than `limit`). None for a text of any other shape.
struct PostedMessage {
    std::string frame;
    nlohmann::json body;
    std::optional<std::size_t> oversizedLength;
};
std::optional<PostedMessage> postedMessageOf(std::string text, std::size_t limit);

/// For a message read off the main thread: a text body that looks like the JSON text of an object
/// or an array (its first character other than white space opens one) read as `JSONReader::read`
/// reads it, for `ScriptMessage::bodyTextRead`; null for any other body. Any thread.
std::shared_ptr<const ScriptMessage::TextRead> readAheadOfTextBody(const nlohmann::json& body);

/// The frame a message comes from, from the JSON text the library's world took down: the frame
/// as the platform describes it, and its document's URL as the engine wrote it. A sub-frame with
/// nothing known of its document when the text says nothing.
struct PostingFrame {
    FrameInfo info{false};
    std::string url;
};
PostingFrame postingFrameOf(std::string_view json);

/// About the length of the JSON text of `value` (a text's own length for a text), as
/// `ScriptMessage::maximumBodyLength` counts; the count stops soon after `limit`, so it costs
/// at most that much work whatever the value holds.
std::size_t scriptValueLength(JSCValue* value, std::size_t limit);

/// The text of a content-rule pattern that matches `text` literally.
std::string ruleLiteral(std::string_view text);

/// The ways the engine writes the URL of the local file at `path` when a page names it: as
/// the platform's file URL of the path names it (already escaped), and as a page that names
/// the plain path does (only what the engine's URL parser escapes in a path is escaped).
/// One or two texts, without duplicates.
std::vector<std::string> engineFileURLSpellings(const std::string& path);

} // namespace kestrevane::platform
