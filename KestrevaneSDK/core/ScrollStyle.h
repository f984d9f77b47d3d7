#pragma once
// The transition between stories while the reader pages horizontally.
// Conversion from an integer accepts exactly the listed raw values.
#include <optional>

namespace kestrevane {

enum class ScrollStyle : int { flat = 0, depth = 1, cube = 2, depthFade = 3 };

inline int rawValue(ScrollStyle value) { return static_cast<int>(value); }
inline std::optional<ScrollStyle> fromRawScrollStyle(int raw) {
    switch (raw) {
    case 0: return ScrollStyle::flat;
    case 1: return ScrollStyle::depth;
    case 2: return ScrollStyle::cube;
    case 3: return ScrollStyle::depthFade;
    default: return std::nullopt;
    }
}

} // namespace kestrevane
