#pragma once
// The JSON types models read and write, declared without the JSON library's definitions:
// enough for headers that only name them. Code that builds, reads or parses values includes
// JSONDecoding.h (or <nlohmann/json.hpp>).
#include <nlohmann/json_fwd.hpp>

namespace kestrevane {

/// Parsed JSON as models read it.
using JSON = nlohmann::json;
/// JSON as models write it: keys keep the order in which they were written.
using OrderedJSON = nlohmann::ordered_json;

} // namespace kestrevane
