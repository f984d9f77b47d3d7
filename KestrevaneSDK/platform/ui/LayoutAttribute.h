#pragma once
// The attributes, relations and priorities of layout constraints.
#include <string>

namespace kestrevane::platform {

enum class LayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

/// Constraint priorities (1 to 1000; 1000 is required).
struct LayoutPriority {
    static constexpr float required = 1000;
    static constexpr float defaultHigh = 750;
    static constexpr float defaultLow = 250;
    static constexpr float fittingSizeLevel = 50;
};

/// True for the attributes of the horizontal axis (left, right, leading, trailing, width, centerX).
bool isHorizontal(LayoutAttribute attribute);
/// "leading", "width", ... (for messages and tests).
std::string attributeName(LayoutAttribute attribute);

} // namespace kestrevane::platform
