#pragma once
// What the font registry knows of a registered font.
#include <string>

namespace kestrevane::platform {

struct FontDescriptor {
    /// The unique name the font is registered and looked up under.
    std::string postScriptName;
    std::string familyName;
    /// "Regular", "Bold", … as the font names it.
    std::string styleName;
    int glyphCount = 0;

    friend bool operator==(const FontDescriptor&, const FontDescriptor&) = default;
};

} // namespace kestrevane::platform
