#pragma once
// Values between the engine and the platform's types.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/FrameInfo.h"

typedef struct _JSCValue JSCValue;

namespace kestrevane::platform {

/// JSON text as the engine writes it, with every escaped lone surrogate ("\ud800" not paired)
/// made U+FFFD ("\ufffd"), the text UTF-8 can carry of it.
std::string repairLoneSurrogates(std::string_view json);

/// A script value as JSON: what JSON.stringify makes of it (lone surrogates as U+FFFD); null
/// for undefined, functions and values JSON cannot hold. A value nested deeper than
/// `JSONReader::maximumDepth` becomes arrays one level deeper than that, never the value itself.
nlohmann::json jsonOfScriptValue(JSCValue* value);

/// The body of what the library's script world posts for a page's message (see
/// WebKitBridgeScripts.h): its "text" taken as UTF-8 as it is, or its "body" as
/// `jsonOfScriptValue` makes it. Null when it holds neither.
nlohmann::json scriptMessageBody(JSCValue* posted);

/// About the length of the JSON text of `value` (a text's own length for a text), as
/// `ScriptMessage::maximumBodyLength` counts; the count stops soon after `limit`, so it costs
/// at most that much work whatever the value holds.
std::size_t scriptValueLength(JSCValue* value, std::size_t limit);

/// The frame the library's script world describes in a script message (see
/// WebKitBridgeScripts.h): a sub-frame with nothing known of its document when it says nothing.
FrameInfo frameInfoOfScriptValue(JSCValue* frame);

/// The text of a content-rule pattern that matches `text` literally.
std::string ruleLiteral(std::string_view text);

/// The ways the engine writes the URL of the local file at `path` when a page names it: as
/// the platform's file URL of the path names it (already escaped), and as a page that names
/// the plain path does (only what the engine's URL parser escapes in a path is escaped).
/// One or two texts, without duplicates.
std::vector<std::string> engineFileURLSpellings(const std::string& path);

} // namespace kestrevane::platform
