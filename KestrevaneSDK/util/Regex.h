#pragma once
// A compiled Unicode regular expression over UTF-8 text.
//
// Patterns are always compiled in UTF mode with Unicode character properties (`\s`, `\w`,
// `\d`, POSIX classes and case folding follow Unicode, as on the platform's own regular
// expressions). Subjects may hold malformed UTF-8: such bytes never match anything, and
// nothing fails because of them. A compiled expression may be shared by any number of
// threads at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane {

class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
    };

    /// One capture group of a match: byte offsets into the subject; absent when the group
    /// took no part in the match.
    struct Group {
        std::size_t location = 0;
        std::size_t length = 0;
    };
    /// Group 0 is the whole match.
    using Match = std::vector<std::optional<Group>>;

    /// The compiled expression, or nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, unsigned options = none);

    /// Every non-overlapping match, in subject order. Linear in the subject's length however
    /// many matches it holds.
    std::vector<Match> allMatches(std::string_view subject) const;
    /// The whole match of each non-overlapping match, in subject order, as byte offset and
    /// length, until `each` answers false. Allocates nothing per match.
    void forEachMatch(std::string_view subject,
                      const std::function<bool(std::size_t location, std::size_t length)>& each) const;
    /// The first match starting at or after `offset`, if any.
    std::optional<Match> firstMatch(std::string_view subject, std::size_t offset = 0) const;
    /// True when the expression matches anywhere in the subject. Cheaper than `firstMatch`
    /// where the groups do not matter (it allocates nothing after a thread's first call).
    bool hasMatch(std::string_view subject) const;
    /// True when the whole subject, from its first byte to its last, is one match.
    bool matchesWhole(std::string_view subject) const;
    /// True when a match begins exactly at `offset`.
    bool matchesAt(std::string_view subject, std::size_t offset) const;

    /// The text of group `index` of `match` in `subject`; empty when the group is absent.
    static std::string groupText(std::string_view subject, const Match& match, std::size_t index);

private:
    struct Code;
    explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::optional<Match> matchFrom(std::string_view subject, std::size_t offset,
                                   unsigned matchOptions) const;
    void forEachMatchSpan(std::string_view subject,
                          const std::function<bool(const std::size_t* ovector, std::uint32_t pairs)>& each) const;

    std::shared_ptr<const Code> code_;
};

} // namespace kestrevane
