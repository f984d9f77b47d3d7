#pragma once
// A JSON value written straight into script source as the contents of a quoted literal: the
// text equals javaScriptString(value.dump()) (compact JSON, UTF-8 as it is), made in one pass
// over the value without the JSON text or the escaped copy in between. Malformed UTF-8 in a
// text comes out as U+FFFD. Pure; safe from any thread.
#include <string>

#include <nlohmann/json.hpp>

namespace kestrevane {

void appendJavaScriptJSON(std::string& out, const nlohmann::ordered_json& value);

} // namespace kestrevane
