#pragma once
// A request the local backend received, as it arrived.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrevane::testing {

struct RecordedRequest {
    std::string method;
    /// The path as sent (percent-encoded), without the query.
    std::string path;
    /// The query as sent, without "?"; empty when none.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The file holding the body, for routes whose bodies the backend saves (`body` is empty).
    std::optional<std::string> bodyFile;
    /// `platform::Clock::shared().now()` when it arrived (virtual in tests).
    double time = 0;

    /// A header's value by name, any letter case.
    std::optional<std::string> header(std::string_view name) const;
    /// The decoded value of the first "name=value" query item with this (decoded) name; ""
    /// for an item without "=".
    std::optional<std::string> queryValue(std::string_view name) const;
    /// path + "?" + query (no "?" when the query is empty).
    std::string target() const { return query.empty() ? path : path + "?" + query; }
};

} // namespace kestrevane::testing
