#pragma once
// How a story was left.
// Raw values equal the case names (the case `auto_` has the raw value "auto", a C++
// keyword otherwise); conversion from text is exact and case-sensitive.
#include <optional>
#include <string>

namespace kestrevane {

enum class CloseStoryAction { swipe, click, auto_, custom };

std::string rawValue(CloseStoryAction value);
std::optional<CloseStoryAction> fromRawCloseStoryAction(const std::string& raw);

} // namespace kestrevane
