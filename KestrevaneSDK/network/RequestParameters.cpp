/*
 * Flattens JSON parameter values into escaped key and value pairs and joins them into a query. The
 * recursion carries the growing bracketed key down to each leaf, where the text is made and
 * escaped.
 */
#include "KestrevaneSDK/network/RequestParameters.h"

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

namespace {

const platform::URLCharacterSet& queryComponentAllowed() {
    // Built once. Removing the delimiters keeps an "&" or "=" inside a value from being read as a
    // separator.
    static const platform::URLCharacterSet set =
        platform::URLCharacterSet::urlQueryAllowed().removing(":#[]@!$&'()*+,;=");
    return set;
}

void appendComponents(const std::string& key, const nlohmann::ordered_json& value,
                      std::vector<std::pair<std::string, std::string>>& out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Key "f" with {"a":[1,true]} becomes "f[a]", then "f[a][]", giving the pair
            // f%5Ba%5D%5B%5D and 1 twice.
            appendComponents(key + "[" + it.key() + "]", it.value(), out);
        }
        return;
    }
    if (value.is_array()) {
        for (const auto& element : value) appendComponents(key + "[]", element, out);
        return;
    }
    std::string text = value.is_boolean() ? (value.get<bool>() ? "1" : "0") : parameterText(value);
    // The key is still raw here; escaping it at each level would encode the "%" of earlier escapes
    // again.
    out.emplace_back(escapeQueryComponent(key), escapeQueryComponent(text));
}

} // namespace

std::string parameterText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    try {
        // dump() throws on a string with invalid UTF-8 nested in a list or map; the whole value
        // then becomes empty text.
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return "";
    }
}

std::string escapeQueryComponent(const std::string& text) {
    auto encoded = platform::addingPercentEncoding(text, queryComponentAllowed());
    return encoded ? *encoded : text;
}

std::vector<std::pair<std::string, std::string>> queryComponents(const std::string& key,
                                                                 const nlohmann::ordered_json& value) {
    std::vector<std::pair<std::string, std::string>> out;
    appendComponents(key, value, out);
    return out;
}

std::string queryString(const RequestParameters& parameters) {
    std::string query;
    // std::map iterates its keys in ascending byte order.
    for (const auto& [key, value] : parameters) {
        // An empty list or map yields no pairs, so its key is missing from the query.
        for (const auto& [name, text] : queryComponents(key, value)) {
            if (!query.empty()) query += '&';
            query += name;
            query += '=';
            query += text;
        }
    }
    return query;
}

} // namespace kestrevane
