#pragma once
// One entry of the byte-range media cache's index: a range file, where its media comes from,
// its content type and the closed byte ranges the file holds.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

struct FFCacheObject {
    /// The resource's file name: identity of the entry and name of its range file.
    std::string key;
    /// The media's absolute remote address when the entry was made; "" when it did not parse.
    std::string baseURL;
    /// The resource's content type when the entry was made.
    std::string contentType;
    /// The byte ranges present in the file, each [first, last] with both ends included, in
    /// the order they were recorded (never merged or sorted).
    std::vector<std::array<std::int64_t, 2>> ranges;
    /// The whole media's length in bytes, once a network answer stated it.
    std::optional<std::int64_t> length;

    friend bool operator==(const FFCacheObject&, const FFCacheObject&) = default;
};

} // namespace kestrevane
