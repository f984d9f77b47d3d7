#pragma once
// A hash for unordered containers keyed by std::string that also takes std::string_view and
// C strings, so that a lookup needs no std::string made for it. Use with std::equal_to<>:
//
//     std::unordered_set<std::string, TextHash, std::equal_to<>> names;
//     names.find(std::string_view(...));
#include <cstddef>
#include <functional>
#include <string_view>

namespace kestrevane::platform {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

} // namespace kestrevane::platform
