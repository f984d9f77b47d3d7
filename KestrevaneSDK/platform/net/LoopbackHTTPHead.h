#pragma once
// What the loopback media server reads of a request and says of a status: the request line and
// header fields of a head, the one byte range it takes, and the reason phrase of a status.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrevane::platform {

/// ASCII letters compared without case.
bool sameLetters(std::string_view one, std::string_view other);

struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> fields;

    /// The first field of `name` (any case), or null.
    const std::string* field(std::string_view name) const;
    /// How many fields are named `name` (any case).
    std::size_t count(std::string_view name) const;
};

/// A request head (its text up to, not with, the empty line): the request line ("METHOD
/// TARGET HTTP/1.x", single spaces) and at most 100 "Name: value" fields, values trimmed;
/// nothing for anything else.
std::optional<RequestHead> parseHead(std::string_view text);

/// One range "bytes=<first>-" or "bytes=<first>-<last>" (the unit in any case, last not below
/// first); nothing for any other value (a suffix, several ranges, another unit), which the
/// server answers as if no range was asked.
struct AskedRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};
std::optional<AskedRange> parseRange(std::string_view value);

/// The reason phrase of the statuses the server answers ("Bad Gateway" for any other).
const char* reasonOf(int status);

} // namespace kestrevane::platform
