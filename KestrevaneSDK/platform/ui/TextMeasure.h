#pragma once
// The headless text metrics: every character (Unicode code point) is half its font's point
// size wide; a line is the font's line height (1.2 × size) tall. Text wraps at spaces (a word
// longer than the width breaks between characters); "\n" starts a new line. Deterministic,
// so layouts built on labels are testable.
#include <string>

#include "KestrevaneSDK/platform/ui/AttributedString.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

struct TextMeasure {
    /// `maxWidth` <= 0: no wrapping; `numberOfLines` 0: unlimited. Runs without a font use
    /// `defaultFont`.
    static Size measure(const AttributedString& text, const Font& defaultFont, double maxWidth, int numberOfLines);
    static Size measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines);
    /// Number of Unicode code points in UTF-8 text.
    static std::size_t characterCount(const std::string& utf8);
};

} // namespace kestrevane::platform
