#pragma once
// Why a font was not registered or unregistered.
#include <string>

namespace kestrevane::platform {

struct FontError {
    enum class Kind {
        /// The bytes are not a scalable font (or carry no PostScript name).
        notAFont,
        /// A font with the same PostScript name is registered already.
        alreadyRegistered,
        /// No font of that name is registered.
        notRegistered,
    };

    Kind kind = Kind::notAFont;
    std::string message;

    friend bool operator==(const FontError&, const FontError&) = default;
};

} // namespace kestrevane::platform
