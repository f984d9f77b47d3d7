#pragma once
// A position in a sectioned list: section and item (row).
#include <compare>
#include <string>

namespace kestrevane::platform {

struct IndexPath {
    int section = 0;
    int item = 0;

    static constexpr IndexPath make(int item, int section) { return {section, item}; }
    int row() const { return item; }
    std::string description() const { return "{" + std::to_string(section) + ", " + std::to_string(item) + "}"; }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace kestrevane::platform
