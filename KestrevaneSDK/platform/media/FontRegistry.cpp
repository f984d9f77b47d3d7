/*
 * Reads the names of a font with FreeType and keeps a list of descriptors behind one mutex; the
 * font bytes themselves are not stored. Registration parses first, without the lock, and then
 * checks for a duplicate and appends while holding it. Lookups scan the list in order and return
 * copies, so a result stays valid when another thread changes the registry.
 */
#include "KestrevaneSDK/platform/media/FontRegistry.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace kestrevane::platform {

namespace {

using FontResult = Result<FontDescriptor, FontError>;

FontResult notAFont(std::string message) {
    return FontResult::failure(FontError{FontError::Kind::notAFont, std::move(message)});
}

// Owns a FreeType library and face for one call: FreeType objects are not shared between
// threads.
class FreeTypeFace {
public:
    // The face goes first because closing the library also destroys its faces, which would leave
    // face_ dangling. Either may be null after a failed open.
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // FreeType reads from the caller's memory and does not copy it, so `bytes` must outlive this
    // object.
    bool open(const Data& bytes) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                               &face_) != 0) {
            face_ = nullptr;
            return false;
        }
        return true;
    }
    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace

FontRegistry& FontRegistry::shared() {
    // Initialised once even when several threads arrive together. It is not destroyed at exit, so
    // late callers still find it.
    static FontRegistry* registry = new FontRegistry; // lives for the process
    return *registry;
}

Result<FontDescriptor, FontError> FontRegistry::describe(const Data& bytes) {
    if (bytes.empty()) return notAFont("no bytes");
    FreeTypeFace loaded;
    if (!loaded.open(bytes)) return notAFont("the bytes are not a font");
    FT_Face face = loaded.face();
    if (!FT_IS_SCALABLE(face)) return notAFont("the font is not scalable");
    if (face->num_glyphs <= 0) return notAFont("the font has no glyphs");
    const char* postScriptName = FT_Get_Postscript_Name(face);
    // The PostScript name is the key for duplicates and lookups, so a font without one could not
    // be found again.
    if (!postScriptName || !*postScriptName) return notAFont("the font has no PostScript name");
    FontDescriptor descriptor;
    descriptor.postScriptName = postScriptName;
    // FreeType may leave these names null, and building a std::string from null is undefined.
    // Copying also detaches the text from the face, which is released on return.
    descriptor.familyName = face->family_name ? face->family_name : "";
    descriptor.styleName = face->style_name ? face->style_name : "";
    descriptor.glyphCount = static_cast<int>(face->num_glyphs);
    return FontResult::success(std::move(descriptor));
}

Result<FontDescriptor, FontError> FontRegistry::registerFont(const Data& bytes) {
    auto described = describe(bytes);
    if (described.isFailure()) return described;
    // Locked only after parsing, so a large font does not hold up lookups. The duplicate check and
    // the append share this one lock; otherwise two threads could both add the same name.
    std::lock_guard lock(mutex_);
    const auto& name = described.value().postScriptName;
    const bool taken = std::any_of(fonts_.begin(), fonts_.end(),
                                   [&](const FontDescriptor& font) { return font.postScriptName == name; });
    if (taken) {
        return FontResult::failure(
            FontError{FontError::Kind::alreadyRegistered, "a font named " + name + " is already registered"});
    }
    fonts_.push_back(described.value());
    return described;
}

Result<FontDescriptor, FontError> FontRegistry::unregisterFont(const std::string& postScriptName) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const FontDescriptor& font) {
        return font.postScriptName == postScriptName;
    });
    if (it == fonts_.end()) {
        return FontResult::failure(
            FontError{FontError::Kind::notRegistered, "no font named " + postScriptName + " is registered"});
    }
    // Copied before the erase, which invalidates the iterator.
    FontDescriptor removed = *it;
    fonts_.erase(it);
    return FontResult::success(std::move(removed));
}

std::vector<FontDescriptor> FontRegistry::registeredFonts() const {
    std::lock_guard lock(mutex_);
    return fonts_;
}

std::optional<FontDescriptor> FontRegistry::font(const std::string& postScriptName) const {
    std::lock_guard lock(mutex_);
    for (const auto& each : fonts_) {
        if (each.postScriptName == postScriptName) return each;
    }
    return std::nullopt;
}

std::vector<FontDescriptor> FontRegistry::fonts(const std::string& familyName) const {
    std::lock_guard lock(mutex_);
    std::vector<FontDescriptor> found;
    for (const auto& each : fonts_) {
        if (each.familyName == familyName) found.push_back(each);
    }
    return found;
}

void FontRegistry::unregisterAll() {
    std::lock_guard lock(mutex_);
    fonts_.clear();
}

} // namespace kestrevane::platform
