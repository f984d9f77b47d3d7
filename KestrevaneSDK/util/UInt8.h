/*
 * Gives byte scanners compile-time names for ASCII white space and punctuation, and builds a white
 * space test from the same constants.
 */
#pragma once
// Named ASCII byte values, for code that scans bytes.
#include <cstdint>

namespace kestrevane {

// Serves as a scope for constants and has no per-object state. Digits and letters have no names
// here, which is why the values jump from 47 to 58, from 64 to 91 and from 96 to 123. Every value
// is below 128, so in well-formed UTF-8 a match is a whole character and not a piece of a longer
// sequence, whose bytes are all 128 or more.
struct UInt8 {
    static constexpr std::uint8_t horizontalTab = 9;
    static constexpr std::uint8_t newLine = 10;
    static constexpr std::uint8_t carriageReturn = 13;
    static constexpr std::uint8_t space = 32;
    static constexpr std::uint8_t exclamation = 33;
    static constexpr std::uint8_t quote = 34;
    static constexpr std::uint8_t numberSign = 35;
    static constexpr std::uint8_t dollar = 36;
    static constexpr std::uint8_t percent = 37;
    static constexpr std::uint8_t ampersand = 38;
    static constexpr std::uint8_t apostrophe = 39;
    static constexpr std::uint8_t leftParenthesis = 40;
    static constexpr std::uint8_t rightParenthesis = 41;
    static constexpr std::uint8_t asterisk = 42;
    static constexpr std::uint8_t plus = 43;
    static constexpr std::uint8_t comma = 44;
    static constexpr std::uint8_t hyphen = 45;
    static constexpr std::uint8_t period = 46;
    static constexpr std::uint8_t forwardSlash = 47;
    static constexpr std::uint8_t colon = 58;
    static constexpr std::uint8_t semicolon = 59;
    static constexpr std::uint8_t lessThan = 60;
    static constexpr std::uint8_t equals = 61;
    static constexpr std::uint8_t greaterThan = 62;
    static constexpr std::uint8_t questionMark = 63;
    static constexpr std::uint8_t at = 64;
    static constexpr std::uint8_t leftSquareBracket = 91;
    static constexpr std::uint8_t backSlash = 92;
    static constexpr std::uint8_t rightSquareBracket = 93;
    static constexpr std::uint8_t caret = 94;
    static constexpr std::uint8_t underscore = 95;
    static constexpr std::uint8_t backtick = 96;
    static constexpr std::uint8_t leftCurlyBracket = 123;
    static constexpr std::uint8_t pipe = 124;
    static constexpr std::uint8_t rightCurlyBracket = 125;
    static constexpr std::uint8_t tilde = 126;
};

/// True for exactly tab, line feed, carriage return and space.
constexpr bool isWhitespace(std::uint8_t byte) {
    // Narrower than std::isspace in the C locale: vertical tab (11) and form feed (12) give false
    // here.
    return byte == UInt8::horizontalTab || byte == UInt8::newLine ||
           byte == UInt8::carriageReturn || byte == UInt8::space;
}

} // namespace kestrevane
