#pragma once
// How story readers are presented (zoom adds the list's zoom transition).
// Conversion from an integer accepts exactly the listed raw values.
#include <optional>

namespace kestrevane {

enum class PresentationStyle : int { crossDissolve = 0, modal = 1, zoom = 2 };

inline int rawValue(PresentationStyle value) { return static_cast<int>(value); }
inline std::optional<PresentationStyle> fromRawPresentationStyle(int raw) {
    switch (raw) {
    case 0: return PresentationStyle::crossDissolve;
    case 1: return PresentationStyle::modal;
    case 2: return PresentationStyle::zoom;
    default: return std::nullopt;
    }
}

} // namespace kestrevane
