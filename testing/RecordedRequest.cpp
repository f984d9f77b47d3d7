/*
 * Looks up a recorded request's headers and query items by scanning them in order, so the first
 * match wins.
 */
#include "testing/RecordedRequest.h"

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::testing {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (platform::HTTPHeaders::namesEqual(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    platform::URLComponents components;
    components.setPercentEncodedQuery(query);
    const auto items = components.queryItems();
    if (!items) return std::nullopt;
    // For "a=1&a=2" the name "a" gives "1"; an item without a value gives "", while an absent name
    // gives nullopt.
    for (const auto& item : *items) {
        if (item.name == name) return item.value.value_or(std::string());
    }
    return std::nullopt;
}

} // namespace kestrevane::testing
