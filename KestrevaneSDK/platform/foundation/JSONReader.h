#pragma once
// Reading JSON that comes from outside the process (server answers, page script messages,
// files on disk): the one way such text becomes a value.
//
// Arrays and objects may hold one another at most `maximumDepth` levels deep ("[]" is one
// level, "[[]]" two, a lone number or text none). Deeper text is refused while it is read,
// before any value deeper than the limit is built, so that no copy, comparison, writing or
// destruction of a value that came in this way ever recurses further than that. The limit is
// far beyond what real content holds (a few levels, a few dozen at most).
//
// Otherwise the rules are the JSON library's strict ones: one value and nothing after it but
// white space, no comments, UTF-8 texts, numbers that fit a double; a key repeated in an object
// keeps its last value.
//
// `nestsDeeperThan` measures a value built elsewhere (by a web engine from a script's value)
// without recursing, so that it can be refused before anything copies it.
//
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

/// Why a text was refused.
struct JSONReadError {
    enum class Kind {
        /// Not one well-formed JSON value.
        malformed,
        /// Arrays and objects nested deeper than `JSONReader::maximumDepth`.
        tooDeep,
    };
    Kind kind = Kind::malformed;
    /// The byte offset at which reading stopped.
    std::size_t position = 0;
    /// What is wrong, in a sentence.
    std::string message;

    friend bool operator==(const JSONReadError&, const JSONReadError&) = default;
};

struct JSONReader {
    JSONReader() = delete;

    /// Levels of arrays and objects inside one another that outside JSON may have.
    static constexpr std::size_t maximumDepth = 512;

    /// The value the text holds, or why there is none.
    static Result<nlohmann::json, JSONReadError> read(std::string_view text);
    static Result<nlohmann::ordered_json, JSONReadError> readOrdered(std::string_view text);
    static Result<nlohmann::json, JSONReadError> read(const Data& bytes) { return read(view(bytes)); }

    /// As `read`, with a discarded value (`is_discarded()`) in place of the error: the form of
    /// callers that only ask whether the text held what they want.
    static nlohmann::json parse(std::string_view text);
    static nlohmann::ordered_json parseOrdered(std::string_view text);
    static nlohmann::json parse(const Data& bytes) { return parse(view(bytes)); }

    /// True when arrays and objects in `value` nest deeper than `depth`. No recursion.
    static bool nestsDeeperThan(const nlohmann::json& value, std::size_t depth = maximumDepth);

private:
    static std::string_view view(const Data& bytes) {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

} // namespace kestrevane::platform
