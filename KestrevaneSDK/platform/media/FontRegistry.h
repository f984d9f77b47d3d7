#pragma once
// The process's registered fonts: what downloaded font files add so that text can use their
// families. Registration checks (with FreeType) that the bytes are a real scalable font (TrueType,
// OpenType, WOFF/WOFF2, Type 1 …; of a collection, the first face) and refuses a second font with
// the same PostScript name. Every member is thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/FontDescriptor.h"
#include "KestrevaneSDK/platform/media/FontError.h"

namespace kestrevane::platform {

class FontRegistry {
public:
    /// The process-wide registry.
    static FontRegistry& shared();
    /// A fresh, empty registry of its own.
    FontRegistry() = default;
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    /// Reads the font in `bytes` without registering it: its names, or `notAFont`.
    static Result<FontDescriptor, FontError> describe(const Data& bytes);

    /// Registers the font in `bytes`. Fails with `notAFont` or `alreadyRegistered`; a failure
    /// changes nothing.
    Result<FontDescriptor, FontError> registerFont(const Data& bytes);
    /// Removes the font registered under `postScriptName`; `notRegistered` when there is none.
    Result<FontDescriptor, FontError> unregisterFont(const std::string& postScriptName);

    /// The registered fonts, in registration order.
    std::vector<FontDescriptor> registeredFonts() const;
    /// The registered font of that PostScript name, if any.
    std::optional<FontDescriptor> font(const std::string& postScriptName) const;
    /// The registered fonts of a family, in registration order.
    std::vector<FontDescriptor> fonts(const std::string& familyName) const;

    /// Unregisters every font.
    void unregisterAll();

private:
    mutable std::mutex mutex_;
    std::vector<FontDescriptor> fonts_;
};

} // namespace kestrevane::platform
