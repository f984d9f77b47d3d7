#pragma once
// How a story came on screen.
// Raw values equal the case names (the case `auto_` has the raw value "auto", a C++
// keyword otherwise); conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class ShowStoryAction { open, tap, swipe, auto_, custom };

std::string rawValue(ShowStoryAction value);
std::optional<ShowStoryAction> fromRawShowStoryAction(const std::string& raw);

} // namespace kestrevane
