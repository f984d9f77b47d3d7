#pragma once
// Which cover image of a story the lists show: medium takes type "m", high type "h".
// Conversion from an integer accepts exactly the listed raw values.
#include <optional>

namespace kestrevane {

enum class Quality : int { medium = 0, high = 1 };

inline int rawValue(Quality value) { return static_cast<int>(value); }
inline std::optional<Quality> fromRawQuality(int raw) {
    switch (raw) {
    case 0: return Quality::medium;
    case 1: return Quality::high;
    default: return std::nullopt;
    }
}

} // namespace kestrevane
