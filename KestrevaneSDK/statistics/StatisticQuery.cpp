/*
 * Builds URL query text from a JSON object of texts, giving up at the first entry that is not text
 * or cannot be encoded. The separators are added after each key and value went through
 * queryPair(), so they cannot be confused with an "&" or "=" inside a text. With "b" left out,
 * {"a": "x y", "b": "1", "c": "2"} gives "a=x%20y&c=2".
 */
#include "KestrevaneSDK/statistics/StatisticQuery.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kestrevane {

const platform::URLCharacterSet& statisticQueryAllowed() {
    static const platform::URLCharacterSet allowed =
        platform::URLCharacterSet::alphanumerics().inserting("-._~!'()*");
    return allowed;
}

std::optional<std::string> queryPair(const std::string& key, const std::string& value,
                                     const platform::URLCharacterSet& allowed) {
    auto encodedKey = platform::addingPercentEncoding(key, allowed);
    auto encodedValue = platform::addingPercentEncoding(value, allowed);
    if (!encodedKey || !encodedValue) return std::nullopt;
    return *encodedKey + "=" + *encodedValue;
}

std::optional<std::string> payloadQuery(const nlohmann::ordered_json& payload,
                                        std::initializer_list<std::string_view> leftOut) {
    if (!payload.is_object()) return std::nullopt;
    std::string query;
    for (const auto& [key, value] : payload.items()) {
        if (!value.is_string()) return std::nullopt;
        auto pair = queryPair(key, value.get_ref<const std::string&>(), statisticQueryAllowed());
        if (!pair) return std::nullopt;
        if (std::find(leftOut.begin(), leftOut.end(), key) != leftOut.end()) continue;
        // Tests the text, not the position, so a left-out first entry leaves no leading "&".
        if (!query.empty()) query += "&";
        query += *pair;
    }
    return query;
}

} // namespace kestrevane
