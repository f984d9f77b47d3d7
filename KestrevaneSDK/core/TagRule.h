#pragma once
// The tag rule: a tag begins with a letter of any script, a digit or "_" and continues with
// at most 49 letters, digits, "_" or "-" (1 to 50 characters in all).
#include <string>
#include <vector>

namespace kestrevane {

struct TagRule {
    /// The expression every valid tag matches as a whole.
    static constexpr const char* pattern = "^[\\p{L}_\\d][\\p{L}_\\d\\-]{0,49}$";
    /// The warning written when a filter dropped at least one tag.
    static constexpr const char* droppedWarning =
        "Tag has to begin with a letter or number and contains only letters, numbers, symbols _ or -";

    static bool isValid(const std::string& tag);
    /// The valid tags in their order (duplicates kept). Writes nothing.
    static std::vector<std::string> validTags(const std::vector<std::string>& tags);
};

} // namespace kestrevane
