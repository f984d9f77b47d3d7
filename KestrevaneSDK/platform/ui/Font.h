#pragma once
// A font description: family or face name, point size and weight. The system font has the
// name ".SFUI" + weight suffix; `lineHeight` is a fixed ratio of the size (1.2), which is
// what the headless text measurement uses.
#include <optional>
#include <string>

namespace kestrevane::platform {

struct Font {
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

    std::string name = ".SFUI-Regular";
    double pointSize = 17;
    Weight weight = Weight::regular;

    static Font systemFont(double size, Weight weight = Weight::regular);
    static Font boldSystemFont(double size) { return systemFont(size, Weight::bold); }
    /// A font by face name (registration is the media layer's business; any name is accepted).
    static Font named(std::string name, double size);
    /// The font of that name when one exists: a registered font's PostScript name or family
    /// name (the process's FontRegistry), or a system font name; nothing otherwise.
    static std::optional<Font> existing(const std::string& name, double size);

    Font withSize(double size) const {
        Font f = *this;
        f.pointSize = size;
        return f;
    }
    double lineHeight() const { return pointSize * 1.2; }
    bool isSystemFont() const { return name.rfind(".SFUI", 0) == 0; }

    bool operator==(const Font&) const = default;
};

} // namespace kestrevane::platform
