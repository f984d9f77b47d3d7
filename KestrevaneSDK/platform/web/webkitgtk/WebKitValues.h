#pragma once
// Values between the engine and the platform's types.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct _JSCValue JSCValue;

namespace kestrevane::platform {

/// JSON text as the engine writes it, with every escaped lone surrogate ("\ud800" not paired)
/// made U+FFFD ("\ufffd"), the text UTF-8 can carry of it.
std::string repairLoneSurrogates(std::string_view json);

/// A script value as JSON: what JSON.stringify makes of it (lone surrogates as U+FFFD); null
/// for undefined, functions and values JSON cannot hold.
nlohmann::json jsonOfScriptValue(JSCValue* value);

/// The text of a content-rule pattern that matches `text` literally.
std::string ruleLiteral(std::string_view text);

} // namespace kestrevane::platform
