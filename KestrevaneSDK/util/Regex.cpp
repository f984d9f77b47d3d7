/*
 * Compiles patterns with PCRE2 and reports matches as byte offsets into UTF-8 subjects. compile
 * puts the result into a Code that copies of the Regex share. firstMatch, matchesWhole and
 * matchesAt go through matchFrom and differ only in offset and anchoring, while allMatches and
 * forEachMatch share the loop in forEachMatchSpan, which prefers a second compiled form for
 * well-formed subjects. Match data belongs to one call or one thread, so the only thing written to
 * a shared Code after compile is that second form, once.
 */
#include "KestrevaneSDK/util/Regex.h"

// Must come before the include: it makes the unsuffixed pcre2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
#include <type_traits>

#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

// forEachMatchSpan hands PCRE2's offset array to its callback as const std::size_t*, which needs
// the two types to be the same.
static_assert(std::is_same_v<PCRE2_SIZE, std::size_t>);

struct Regex::Code {
    pcre2_code* code = nullptr;
    // The same pattern for subjects known to be well-formed: matched without the per-call
    // look over the whole subject that the tolerant form makes, so that walking a long subject
    // match by match stays linear. Compiled on first use.
    std::string pattern;
    std::uint32_t flags = 0;
    // Threads sharing a const Code may ask for the second form at once; the flag lets one compile
    // while the others wait, hence mutable.
    mutable std::once_flag wellFormedOnce;
    mutable pcre2_code* wellFormed = nullptr;
    ~Code() {
        // Freeing null is harmless, so a second form that was never requested needs no test.
        pcre2_code_free(code);
        pcre2_code_free(wellFormed);
    }
    const pcre2_code* wellFormedCode() const {
        std::call_once(wellFormedOnce, [this] {
            int errorCode = 0;
            PCRE2_SIZE errorOffset = 0;
            // A failed compile leaves null and is not tried again; forEachMatchSpan then stays
            // with the tolerant form.
            wellFormed = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       flags & ~static_cast<std::uint32_t>(PCRE2_MATCH_INVALID_UTF), &errorCode,
                                       &errorOffset, nullptr);
        });
        return wellFormed;
    }
};

namespace {
struct MatchData {
    // Sized from the pattern, so there is a pair of offsets for the whole match and for each
    // group.
    explicit MatchData(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};
} // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, unsigned options) {
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & caseInsensitive) flags |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     flags, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) return std::nullopt;
    auto holder = std::make_shared<Code>();
    holder->code = code;
    // Copied because the caller's view may be gone by the time wellFormedCode compiles it again.
    holder->pattern = std::string(pattern);
    holder->flags = flags;
    return Regex(std::move(holder));
}

std::optional<Regex::Match> Regex::matchFrom(std::string_view subject, std::size_t offset,
                                             unsigned matchOptions) const {
    // An offset equal to the size is allowed, since an empty match can still lie at the very end.
    if (offset > subject.size()) return std::nullopt;
    MatchData match(code_->code);
    if (match.data == nullptr) return std::nullopt;
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, matchOptions, match.data, nullptr);
    // A negative result is either no match or a matching error; both answer nothing.
    if (rc <= 0) return std::nullopt;
    const std::uint32_t pairs = pcre2_get_ovector_count(match.data);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    Match result(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        PCRE2_SIZE start = ovector[2 * i];
        PCRE2_SIZE end = ovector[2 * i + 1];
        // A skipped group stays absent: (a)|(b) on "b" gives three pairs, with group 1 unset and
        // group 2 at location 0, length 1. The order test keeps the unsigned subtraction from
        // wrapping, as \K in a lookahead can put a start after its end.
        if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) continue;
        result[i] = Group{start, end - start};
    }
    return result;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view subject, std::size_t offset) const {
    return matchFrom(subject, offset, 0);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view subject) const {
    std::vector<Match> matches;
    // The offsets are copied into a Match because the next search overwrites the array.
    forEachMatchSpan(subject, [&](const std::size_t* ovector, std::uint32_t pairs) {
        Match match(pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            PCRE2_SIZE start = ovector[2 * i];
            PCRE2_SIZE end = ovector[2 * i + 1];
            if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) continue;
            match[i] = Group{start, end - start};
        }
        matches.push_back(std::move(match));
        return true;
    });
    return matches;
}

void Regex::forEachMatch(std::string_view subject,
                         const std::function<bool(std::size_t location, std::size_t length)>& each) const {
    forEachMatchSpan(subject, [&](const std::size_t* ovector, std::uint32_t) {
        return each(ovector[0], ovector[1] - ovector[0]);
    });
}

void Regex::forEachMatchSpan(
    std::string_view subject,
    const std::function<bool(const std::size_t* ovector, std::uint32_t pairs)>& each) const {
    // A well-formed subject is checked once here rather than at every match.
    const pcre2_code* code = code_->code;
    std::uint32_t options = 0;
    if (utf8::isValid(subject)) {
        if (const pcre2_code* wellFormed = code_->wellFormedCode()) {
            code = wellFormed;
            // Allowed only because the whole subject has just passed utf8::isValid; PCRE2's
            // behaviour on malformed text is undefined with this option.
            options = PCRE2_NO_UTF_CHECK;
        }
    }
    MatchData match(code);
    if (match.data == nullptr) return;
    std::size_t offset = 0;
    // The bound includes the end: a* on "baa" gives an empty match at 0, then 1 to 3, then an
    // empty match at 3; the next offset, 4, ends the loop.
    while (offset <= subject.size()) {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                                   options, match.data, nullptr);
        if (rc <= 0) break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
        if (ovector[0] == PCRE2_UNSET || ovector[1] == PCRE2_UNSET || ovector[1] < ovector[0]) break;
        const std::size_t location = ovector[0];
        const std::size_t length = ovector[1] - ovector[0];
        if (!each(ovector, pcre2_get_ovector_count(match.data))) return;
        std::size_t next = location + length;
        if (length == 0) {
            // Step over one whole character so that an empty match cannot repeat for ever.
            next = location + 1;
            // Continuation bytes have the form 10xxxxxx. After an empty match before "é" (C3 A9),
            // next moves from 1 past A9 to 2, a character boundary.
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) {
                ++next;
            }
        }
        offset = next;
    }
}

bool Regex::hasMatch(std::string_view subject) const {
    // One pair of offsets is enough to learn whether there is a match (pcre2_match then
    // answers 0 for a match with more groups than pairs); kept per thread.
    // Each thread's own, freed when that thread ends (only that thread reads it).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wexit-time-destructors"
#endif
    // One pair fits any pattern, so every Regex used on this thread can share the block.
    thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    if (!data) return firstMatch(subject).has_value();
    // Zero counts as a match here, unlike in matchFrom, whose block has room for every group.
    return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                       nullptr) >= 0;
}

bool Regex::matchesWhole(std::string_view subject) const {
    // Anchoring the end inside the search makes PCRE2 try other alternatives: a|ab on "ab" would
    // otherwise stop at "a" and fail the length test.
    auto match = matchFrom(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    return match && (*match)[0] && (*match)[0]->length == subject.size();
}

bool Regex::matchesAt(std::string_view subject, std::size_t offset) const {
    // The full subject is passed, not a tail, so a lookbehind can still see the text before
    // offset.
    return matchFrom(subject, offset, PCRE2_ANCHORED).has_value();
}

std::string Regex::groupText(std::string_view subject, const Match& match, std::size_t index) {
    if (index >= match.size() || !match[index]) return {};
    const Group& group = *match[index];
    // Guards against a match taken from another subject. Subtracting avoids overflow in location +
    // length: location 3 and length 5 in 6 bytes compares 5 with 3 and gives empty text.
    if (group.location > subject.size() || group.length > subject.size() - group.location) return {};
    return std::string(subject.substr(group.location, group.length));
}

} // namespace kestrevane
