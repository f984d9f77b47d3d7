#pragma once
// Literal text substitution.
#include <string>
#include <string_view>

namespace kestrevane {

/// `text` with every non-overlapping occurrence of `target`, found left to right, replaced by
/// `replacement`. Inserted text is never searched again, so a replacement that contains the
/// target cannot loop. An empty `target` matches nothing: the text comes back unchanged.
std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement);

} // namespace kestrevane
