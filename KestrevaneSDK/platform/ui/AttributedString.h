/*
 * Plain value types for text split into styled runs, with no measuring or drawing of their own.
 * The font, colours, paragraph style, kerning and link of a run are optionals, so one that was not
 * given stays distinct from one given with a default value. The string wrapper keeps its runs in
 * order and derives the plain text from them when asked.
 */
#pragma once
// Styled text as runs: each run is a stretch of text with optional font, colours, paragraph
// style, kerning and underline. Equality compares every run.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Font.h"

namespace kestrevane::platform {

enum class TextAlignment { left, center, right, justified, natural };

enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail,
                           byTruncatingMiddle };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    double lineSpacing = 0;
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double paragraphSpacing = 0;
    LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
    bool operator==(const ParagraphStyle&) const = default;
};

struct TextRun {
    TextRun() = default;
    TextRun(std::string t) : text(std::move(t)) {}

    std::string text;
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<double> kern;
    bool underline = false;
    bool strikethrough = false;
    std::optional<std::string> link;
    bool operator==(const TextRun&) const = default;
};

struct AttributedString {
    std::vector<TextRun> runs;

    AttributedString() = default;
    explicit AttributedString(std::string text) { runs.push_back(TextRun(std::move(text))); }
    AttributedString(std::vector<TextRun> r) : runs(std::move(r)) {}

    /// The plain text of all runs.
    std::string string() const {
        std::string s;
        for (const auto& r : runs) s += r.text;
        return s;
    }
    void append(TextRun run) { runs.push_back(std::move(run)); }
    // Judged by the text, not by the number of runs: a string holding one run with no characters
    // is empty.
    bool empty() const { return string().empty(); }
    // The split into runs counts: one run "ab" differs from the runs "a" and "b", though string()
    // gives "ab" for both.
    bool operator==(const AttributedString&) const = default;
};

} // namespace kestrevane::platform
