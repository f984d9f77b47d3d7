/*
 * Builds font descriptions from a size and weight or from a bare name, and looks up whether a name
 * is known. System names are composed in one place, so the lookup recognizes them by composing
 * each weight's name again and comparing.
 */
#include "KestrevaneSDK/platform/ui/Font.h"

#include "KestrevaneSDK/platform/media/FontRegistry.h"

namespace kestrevane::platform {

namespace {
const char* suffix(Font::Weight w) {
    switch (w) {
    case Font::Weight::ultraLight: return "Ultralight";
    case Font::Weight::thin: return "Thin";
    case Font::Weight::light: return "Light";
    case Font::Weight::regular: return "Regular";
    case Font::Weight::medium: return "Medium";
    case Font::Weight::semibold: return "Semibold";
    case Font::Weight::bold: return "Bold";
    case Font::Weight::heavy: return "Heavy";
    case Font::Weight::black: return "Black";
    }
    // Reached only by a value outside the enumerators.
    return "Regular";
}
} // namespace

Font Font::systemFont(double size, Weight weight) {
    return Font{std::string(".SFUI-") + suffix(weight), size, weight};
}

Font Font::named(std::string name, double size) {
    return Font{std::move(name), size, Weight::regular};
}

std::optional<Font> Font::existing(const std::string& name, double size) {
    for (auto weight : {Weight::ultraLight, Weight::thin, Weight::light, Weight::regular, Weight::medium,
                        Weight::semibold, Weight::bold, Weight::heavy, Weight::black}) {
        // Going through systemFont recovers the weight from the name: ".SFUI-Bold" gives
        // Weight::bold, whereas named() would report regular.
        if (name == systemFont(size, weight).name) return systemFont(size, weight);
    }
    auto& registry = FontRegistry::shared();
    if (registry.font(name) || !registry.fonts(name).empty()) return named(name, size);
    return std::nullopt;
}

} // namespace kestrevane::platform
