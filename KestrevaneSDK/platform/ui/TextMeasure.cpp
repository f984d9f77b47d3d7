/*
 * Computes text size from simple fixed metrics instead of real glyph shapes. Text is flattened
 * into glyphs carrying a width, a line height and a kind; layout then packs them greedily into
 * lines and adds the lines up. Both measure overloads end in that one path, the plain string as an
 * attributed string.
 */
#include "KestrevaneSDK/platform/ui/TextMeasure.h"

#include <algorithm>
#include <vector>

namespace kestrevane::platform {

namespace {

struct Glyph {
    double width;
    double lineHeight;
    char kind;  // ' ' space, '\n' newline, 'c' other
};

void appendGlyphs(const std::string& text, const Font& font, std::vector<Glyph>& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Skipping these leaves one glyph per code point: "é" stored as two bytes counts once.
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        const char kind = c == '\n' ? '\n' : (c == ' ' ? ' ' : 'c');
        out.push_back({kind == '\n' ? 0 : font.pointSize / 2, font.lineHeight(), kind});
    }
}

// With 8-wide glyphs and maxWidth 30, "ab cd" reaches 24 after the space, and 24 + 16 is over 30,
// so "cd" wraps. The first line then counts 24 - 8 = 16, giving a size of 16 by two lines.
Size layout(const std::vector<Glyph>& glyphs, double defaultLineHeight, double maxWidth, int maxLines) {
    if (glyphs.empty()) return {};
    struct Line {
        double width = 0;
        double height = 0;
        double trailing = 0;  // width of the spaces at the end
    };
    std::vector<Line> lines(1);
    std::size_t i = 0;
    auto currentHeight = [&](const Glyph& g) { lines.back().height = std::max(lines.back().height, g.lineHeight); };
    while (i < glyphs.size()) {
        const Glyph& g = glyphs[i];
        if (g.kind == '\n') {
            // An empty line has no glyph to give it a height, so it takes that of its newline.
            if (lines.back().height == 0) lines.back().height = g.lineHeight;
            lines.push_back({});
            ++i;
            continue;
        }
        // The next word (or space run) as one unit.
        std::size_t end = i;
        double width = 0;
        while (end < glyphs.size() && glyphs[end].kind == g.kind) width += glyphs[end++].width;
        if (g.kind == ' ') {
            if (maxWidth > 0 && lines.back().width + width > maxWidth) {  // spaces at a break vanish
                lines.push_back({});
            } else {
                lines.back().width += width;
                lines.back().trailing += width;
                currentHeight(g);
            }
            i = end;
            continue;
        }
        if (maxWidth > 0 && lines.back().width > 0 && lines.back().width + width > maxWidth) lines.push_back({});
        // A word after the spaces makes them inner ones. If the word has just wrapped, the line
        // above keeps its own trailing width, to be subtracted below.
        lines.back().trailing = 0;
        for (std::size_t k = i; k < end; ++k) {
            // Breaks a word longer than a line. The width > 0 test lets a glyph wider than
            // maxWidth stand alone instead of leaving an empty line before it.
            if (maxWidth > 0 && lines.back().width > 0 && lines.back().width + glyphs[k].width > maxWidth)
                lines.push_back({});
            lines.back().width += glyphs[k].width;
            currentHeight(glyphs[k]);
        }
        i = end;
    }
    if (lines.back().width == 0 && lines.back().height == 0 && lines.size() > 1) lines.back().height = defaultLineHeight;
    // Cut before summing, so dropped lines add neither width nor height.
    if (maxLines > 0 && int(lines.size()) > maxLines) lines.resize(std::size_t(maxLines));
    Size size;
    for (auto& l : lines) {
        // Trailing spaces of a wrapped line do not count.
        const double width = maxWidth > 0 ? l.width - l.trailing : l.width;
        size.width = std::max(size.width, maxWidth > 0 ? std::min(width, maxWidth) : width);
        size.height += l.height > 0 ? l.height : defaultLineHeight;
    }
    return size;
}

} // namespace

Size TextMeasure::measure(const AttributedString& text, const Font& defaultFont, double maxWidth, int numberOfLines) {
    std::vector<Glyph> glyphs;
    // All runs share one glyph list, so a word may continue across runs, and a line is as tall as
    // its tallest font.
    for (const auto& run : text.runs) appendGlyphs(run.text, run.font.value_or(defaultFont), glyphs);
    return layout(glyphs, defaultFont.lineHeight(), maxWidth, numberOfLines);
}

Size TextMeasure::measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines) {
    return measure(AttributedString(text), font, maxWidth, numberOfLines);
}

std::size_t TextMeasure::characterCount(const std::string& utf8) {
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace kestrevane::platform
