#pragma once
// Colours from hexadecimal text and a brightness test. None of these touch a view: they may
// run on any thread. Every component is an 8-bit channel value divided by 255.
//
// The two parsers follow different rules on purpose:
// - `colorWithHexString(text, alpha)` reads one hexadecimal number after any leading "#"
//   characters (white space is NOT skipped) and uses its low 24 bits as RRGGBB with the given
//   alpha: "" is white, text without a readable digit is black, "#ABC" is 0x000ABC.
// - `colorWithRGBA(text)` needs a leading "#": "#" + exactly 8 characters is RRGGBBAA (leading
//   white space skipped), "#" + any other length is `colorWithHexString(text, 1.0)`; "",
//   text without "#" and unreadable 8-character text are white.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/Color.h"

namespace kestrevane {

class UIColor {
public:
    /// "#RRGGBBAA" or "#RRGGBB" (see above); never fails.
    static platform::Color colorWithRGBA(const std::string& hex);
    /// RRGGBB from the low 24 bits of the text's hexadecimal number, with `alpha`.
    static platform::Color colorWithHexString(const std::string& hexString, double alpha);
    /// The hexadecimal number at the start of the text after any "#" characters (an optional
    /// "0x" prefix is accepted; reading stops at the first non-digit). 0 when no digit can be
    /// read; a number too large for 64 bits reads as the largest 64-bit value.
    static std::uint64_t intFromHexString(const std::string& hexStr);
};

/// Whether the colour's perceived brightness (299 R + 587 G + 114 B) / 1000 is strictly
/// greater than `threshold`; nullopt when the colour has no RGB form (never for
/// platform::Color, which is always RGB).
std::optional<bool> isLight(const platform::Color& color, float threshold);

} // namespace kestrevane
