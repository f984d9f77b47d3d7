/*
 * Builds a new string by copying the stretches between matches and putting the replacement in each
 * gap.
 */
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

std::string replacingOccurrences(std::string_view text, std::string_view target,
                                 std::string_view replacement) {
    // For an empty target find returns the start position itself, so the loop below would never
    // advance.
    if (target.empty()) return std::string(text);
    std::string result;
    std::size_t from = 0;
    std::size_t found = text.find(target);
    if (found == std::string_view::npos) return std::string(text);
    result.reserve(text.size());
    while (found != std::string_view::npos) {
        result.append(text.substr(from, found - from));
        result.append(replacement);
        from = found + target.size();
        found = text.find(target, from);
    }
    result.append(text.substr(from));
    return result;
}

} // namespace kestrevane
