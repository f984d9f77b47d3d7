#pragma once
// The parameters of a queued request (path values and query items) and their query text.
//
// Values are JSON values: texts, numbers, booleans, lists and maps (nested maps keep their own
// insertion order). The text form of a value is the text itself, a number in decimal (a
// fraction as printed, e.g. 1.5), "true"/"false" for a boolean and "" for null.
//
// Query text: keys sorted ascending (byte order), each value expanded by
// `queryComponents`: a map gives key[entry] for each entry in its order, a list gives key[]
// for each element, a boolean "1"/"0", a number its decimal text, anything else its text form.
// Keys and values are escaped only at the leaf, as a whole, leaving unencoded exactly ASCII
// letters, digits and "-._~/?"; pairs are joined as key=value with "&". Pure; any thread.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrevane {

using RequestParameters = std::map<std::string, nlohmann::ordered_json>;

/// The text form of a parameter value (see above).
std::string parameterText(const nlohmann::ordered_json& value);
/// Percent-encodes every byte outside letters, digits and "-._~/?"; text that is not valid
/// UTF-8 is returned as it is.
std::string escapeQueryComponent(const std::string& text);
/// The escaped (key, value) pairs one value expands to.
std::vector<std::pair<std::string, std::string>> queryComponents(const std::string& key,
                                                                 const nlohmann::ordered_json& value);
/// The query text of a parameter map, without the leading "?".
std::string queryString(const RequestParameters& parameters);

} // namespace kestrevane
