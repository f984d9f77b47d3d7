#pragma once
// Where the reader's close button sits relative to the slide timeline.
// Conversion from an integer accepts exactly the listed raw values.
#include <optional>

namespace kestrevane {

enum class ClosePosition : int { left = 4, right = 5, bottomLeft = 6, bottomRight = 7 };

inline int rawValue(ClosePosition value) { return static_cast<int>(value); }
inline std::optional<ClosePosition> fromRawClosePosition(int raw) {
    switch (raw) {
    case 4: return ClosePosition::left;
    case 5: return ClosePosition::right;
    case 6: return ClosePosition::bottomLeft;
    case 7: return ClosePosition::bottomRight;
    default: return std::nullopt;
    }
}

} // namespace kestrevane
