// Text in a drawing, set with Pango: fonts, runs, alignment, wrapping and truncation as the
// library's labels state them, at the widths the library's own text metrics gave the layout.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "KestrevaneSDK/platform/draw/cairo/CairoDrawing.h"
#include "KestrevaneSDK/platform/ui/TextMeasure.h"

namespace kestrevane::platform::cairodraw {

namespace {

// The word must be given in lower case, as only the name is lowered. The unsigned char parameter
// matters because tolower is undefined for negative values, which UTF-8 bytes can be in a plain
// char.
bool nameHas(const std::string& name, const char* word) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

// The order of the tests counts: "semibold" and "extrabold" contain "bold", so they must be tried
// before it. A named face with none of these words keeps the font's own weight.
PangoWeight pangoWeight(const Font& font) {
    Font::Weight weight = font.weight;
    if (!font.isSystemFont()) {
        // A named face says its weight in its name ("Roboto-Bold").
        if (nameHas(font.name, "semibold") || nameHas(font.name, "demibold")) weight = Font::Weight::semibold;
        else if (nameHas(font.name, "extrabold") || nameHas(font.name, "heavy")) weight = Font::Weight::heavy;
        else if (nameHas(font.name, "black")) weight = Font::Weight::black;
        else if (nameHas(font.name, "bold")) weight = Font::Weight::bold;
        else if (nameHas(font.name, "medium")) weight = Font::Weight::medium;
        else if (nameHas(font.name, "light")) weight = Font::Weight::light;
        else if (nameHas(font.name, "thin")) weight = Font::Weight::thin;
    }
    switch (weight) {
    case Font::Weight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
    case Font::Weight::thin: return PANGO_WEIGHT_THIN;
    case Font::Weight::light: return PANGO_WEIGHT_LIGHT;
    case Font::Weight::regular: return PANGO_WEIGHT_NORMAL;
    case Font::Weight::medium: return PANGO_WEIGHT_MEDIUM;
    case Font::Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case Font::Weight::bold: return PANGO_WEIGHT_BOLD;
    case Font::Weight::heavy: return PANGO_WEIGHT_ULTRABOLD;
    case Font::Weight::black: return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

// The system font is the machine's sans-serif face; a named face is asked for by its family
// (the part before a dash), with the sans-serif face behind it.
PangoFontDescription* fontDescription(const Font& font, double sizeFactor) {
    PangoFontDescription* description = pango_font_description_new();
    std::string family = "Sans";
    if (!font.isSystemFont() && !font.name.empty()) {
        // "Roboto-Bold" becomes "Roboto,Sans". A name without a dash is used whole, since substr
        // with npos takes everything.
        family = font.name.substr(0, font.name.find('-')) + ",Sans";
    }
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_weight(description, pangoWeight(font));
    if (!font.isSystemFont() && (nameHas(font.name, "italic") || nameHas(font.name, "oblique"))) {
        pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    }
    // An absolute size is in device units rather than points, so no screen resolution is applied.
    // The clamp keeps a zero or enormous size from reaching Pango.
    const double size = std::clamp(font.pointSize * sizeFactor, 0.5, 4096.0);
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    return description;
}

// Pango colors run from 0 to 65535. Values outside 0 to 1 are clamped first, so they cannot wrap
// in 16 bits; 0.5 becomes 32768.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The range is in UTF-8 bytes, not characters, and end is exclusive. The list takes ownership of
// the attribute, so callers do not free it.
void addAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end) {
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attribute);
}

// Justified text starts from the left here, and drawText turns on the stretching separately.
// Natural alignment is treated as left, whatever the script.
PangoAlignment pangoAlignment(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::center: return PANGO_ALIGN_CENTER;
    case TextAlignment::right: return PANGO_ALIGN_RIGHT;
    case TextAlignment::left:
    case TextAlignment::justified:
    case TextAlignment::natural: return PANGO_ALIGN_LEFT;
    }
    return PANGO_ALIGN_LEFT;
}

bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::byTruncatingHead || mode == LineBreakMode::byTruncatingTail ||
           mode == LineBreakMode::byTruncatingMiddle;
}

PangoEllipsizeMode ellipsizeMode(LineBreakMode mode) {
    switch (mode) {
    case LineBreakMode::byTruncatingHead: return PANGO_ELLIPSIZE_START;
    case LineBreakMode::byTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::byTruncatingTail: return PANGO_ELLIPSIZE_END;
    default: return PANGO_ELLIPSIZE_NONE;
    }
}

} // namespace

void drawText(Canvas& canvas, const AttributedString& text, const TextStyle& style, const Rect& box) {
    if (text.empty() || box.width() <= 0 || box.height() <= 0) return;
    cairo_t* cr = canvas.cr();
    const bool singleLine = style.numberOfLines == 1;

    // The text and its runs; one line shows its paragraphs side by side.
    std::string plain;
    double lineHeight = style.font.lineHeight();
    for (const auto& run : text.runs) {
        plain += run.text;
        if (run.font) lineHeight = std::max(lineHeight, run.font->lineHeight());
    }
    // A newline and a space are both one byte, so the run offsets computed later from the original
    // text still fit.
    if (singleLine) std::replace(plain.begin(), plain.end(), '\n', ' ');

    // A single line that may shrink to fit does so as far as its minimum scale allows.
    double sizeFactor = 1;
    if (singleLine && style.adjustsFontSizeToFitWidth) {
        const double width = TextMeasure::measure(text, style.font, 0, 1).width;
        // Text 100 wide in a box of 80 gives 0.8; with a minimum scale of 0.9 it stays at 0.9 and
        // is left to truncation or clipping. The 0.05 floor keeps the factor above zero.
        if (width > box.width()) sizeFactor = std::max(std::max(style.minimumScaleFactor, 0.05), box.width() / width);
    }
    lineHeight *= sizeFactor;

    PangoLayout* layout = pango_layout_new(canvas.text());
    pango_layout_set_text(layout, plain.c_str(), static_cast<int>(plain.size()));
    PangoFontDescription* base = fontDescription(style.font, sizeFactor);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);

    PangoAttrList* attributes = pango_attr_list_new();
#if PANGO_VERSION_CHECK(1, 50, 0)
    // Sets each line to the height used below to count lines and size the block; otherwise the
    // machine font's own spacing would disagree with that count.
    addAttribute(attributes, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(lineHeight * PANGO_SCALE))),
                 0, plain.size());
#endif
    // Attributes for the whole text go in before those of the runs, because where two of a kind
    // overlap Pango lets the later one win.
    addAttribute(attributes,
                 pango_attr_foreground_new(channel(style.color.r), channel(style.color.g), channel(style.color.b)), 0,
                 plain.size());
    if (style.color.a < 1) {
        // Pango's renderer takes an alpha of 0 as not set and would draw the text opaque, so a
        // fully clear color is sent as 1 of 65535.
        addAttribute(attributes, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(style.color.a))), 0,
                     plain.size());
    }
    std::size_t offset = 0;
    for (const auto& run : text.runs) {
        const std::size_t end = offset + run.text.size();
        if (run.font) {
            PangoFontDescription* description = fontDescription(*run.font, sizeFactor);
            addAttribute(attributes, pango_attr_font_desc_new(description), offset, end);
            pango_font_description_free(description);
        }
        if (const auto& c = run.foregroundColor) {
            addAttribute(attributes, pango_attr_foreground_new(channel(c->r), channel(c->g), channel(c->b)), offset, end);
            // A run's alpha is set even when it is opaque, or the run would inherit a translucent
            // alpha from the style.
            addAttribute(attributes, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c->a))), offset, end);
        }
        if (const auto& c = run.backgroundColor) {
            addAttribute(attributes, pango_attr_background_new(channel(c->r), channel(c->g), channel(c->b)), offset, end);
            addAttribute(attributes, pango_attr_background_alpha_new(std::max<guint16>(1, channel(c->a))), offset, end);
        }
        if (run.underline) addAttribute(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), offset, end);
        if (run.strikethrough) addAttribute(attributes, pango_attr_strikethrough_new(TRUE), offset, end);
        if (run.kern && std::isfinite(*run.kern)) {
            // The clamp bounds the value at 102,400 Pango units, so the conversion to int cannot
            // overflow.
            addAttribute(attributes,
                         pango_attr_letter_spacing_new(static_cast<int>(std::lround(std::clamp(*run.kern, -100.0, 100.0) *
                                                                                    PANGO_SCALE))),
                         offset, end);
        }
        offset = end;
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    // Where the machine's font sets the text wider than the library's metrics, the text is
    // narrowed to the metrics' width, so it breaks and truncates where the layout expects.
    AttributedString measured = text;
    for (auto& run : measured.runs) {
        // The measured copy gets the same newline replacement and font scaling as the layout;
        // otherwise the two widths compared below would describe different texts.
        if (singleLine) std::replace(run.text.begin(), run.text.end(), '\n', ' ');
    }
    Font measuredFont = style.font.withSize(style.font.pointSize * sizeFactor);
    if (sizeFactor != 1) {
        for (auto& run : measured.runs) {
            if (run.font) run.font = run.font->withSize(run.font->pointSize * sizeFactor);
        }
    }
    const double metricsWidth = TextMeasure::measure(measured, measuredFont, 0, 0).width;
    // Must come before the width is set: the layout is still unwrapped here, so its size is the
    // natural width. The update matches it to the context's transform and font options first.
    pango_cairo_update_layout(cr, layout);
    int naturalWidth = 0, naturalHeight = 0;
    pango_layout_get_size(layout, &naturalWidth, &naturalHeight);
    const double natural = static_cast<double>(naturalWidth) / PANGO_SCALE;
    // With metrics of 100 and a natural width of 125, squeeze is 0.8. Differences within 0.1% are
    // ignored, and text narrower than the metrics is never stretched.
    const double squeeze = metricsWidth > 0 && natural > metricsWidth * 1.001 ? metricsWidth / natural : 1;
    // A text the metrics fit exactly must not be cut by rounding.
    const double layoutWidth = (box.width() + 0.01) / squeeze;

    const LineBreakMode mode = style.lineBreakMode;
    // The small allowance keeps an exact fit from losing a line: 40 high with lines of 20 gives 2.
    // At least one line is shown even in a box too low for it.
    const int fitLines = std::max(1, static_cast<int>(std::floor((box.height() + 0.01) / lineHeight)));
    const int shownLines = style.numberOfLines > 0 ? std::min(style.numberOfLines, fitLines) : fitLines;
    pango_layout_set_alignment(layout, pangoAlignment(style.alignment));
    pango_layout_set_justify(layout, style.alignment == TextAlignment::justified);
    const bool wraps = !(singleLine && mode == LineBreakMode::byClipping);
    if (wraps) {
        pango_layout_set_width(layout, static_cast<int>(std::ceil(layoutWidth * PANGO_SCALE)));
        pango_layout_set_wrap(layout, mode == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    if (truncates(mode)) {
        pango_layout_set_ellipsize(layout, ellipsizeMode(mode));
        // Pango reads a negative height as a number of lines per paragraph, so -1 means one line,
        // and a positive one as a limit in Pango units. The extra 0.25 keeps rounding from costing
        // the last line.
        pango_layout_set_height(layout, singleLine ? -1 : static_cast<int>(std::lround((shownLines * lineHeight + 0.25) * PANGO_SCALE)));
    }

    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    // Without truncation the layout may hold more lines than are shown, so the block is capped for
    // centering and for the clip.
    const double blockHeight = std::min(static_cast<double>(height) / PANGO_SCALE, shownLines * lineHeight);
    double x = box.minX();
    if (!wraps) {
        // One unwrapped line: placed by its alignment, cut at the box's edges.
        const double lineWidth = static_cast<double>(width) / PANGO_SCALE * squeeze;
        // With no layout width Pango has no box to align within, so the offset is worked out here
        // from the narrowed line width. Text wider than the box gets a negative offset and is cut
        // by the clip.
        if (style.alignment == TextAlignment::center) x += (box.width() - lineWidth) / 2;
        else if (style.alignment == TextAlignment::right) x += box.width() - lineWidth;
    }
    const double y = style.vertical == TextStyle::Vertical::center ? box.minY() + (box.height() - blockHeight) / 2
                                                                   : box.minY();

    cairo_save(cr);
    // Lines beyond those shown are cut; glyphs may reach a little past their line.
    const double slack = lineHeight * 0.1;
    // The clip is set before translating and squeezing, so it stays in the box's own coordinates.
    // With lines of 20 the slack is 2 above and below.
    cairo_rectangle(cr, box.minX() - 1, y - slack, box.width() + 2, blockHeight + 2 * slack);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // The layout keeps the glyph positions it was set with; the narrowing only scales them.
    cairo_scale(cr, squeeze, 1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

} // namespace kestrevane::platform::cairodraw
