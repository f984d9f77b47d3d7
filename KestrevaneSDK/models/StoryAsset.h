#pragma once
// One shared file of the server session (a web font, for instance) that slide, message and
// banner pages load through the "story-asset" scheme. Carried by the session answer under
// "cache".
//
// JSON keys are the field names exactly ("mimeType", not "mime_type"). The first eight keys
// are required: a key that is absent, null or of another JSON type fails the decoding (and
// with it the list and the answer that hold it); "size" must be an integer number, never a
// text of digits. The last four are optional: absent or null gives no value. Other keys are
// ignored. Encoding writes the eight required keys in this order, then each optional key
// that holds a value.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct StoryAsset {
    /// Where the file is downloaded from.
    std::string url;
    /// Kind of asset; "font-face" marks a font.
    std::string type;
    std::string format;
    /// File size in bytes as the server states it.
    std::int64_t size = 0;
    /// Sent as the "Content-Type" of the served file.
    std::string mimeType;
    /// SHA-1 of the file's bytes, lower-case hexadecimal; a stored file is valid only when
    /// its digest equals this text exactly.
    std::string sha1;
    std::string key;
    /// Name of the file in the story assets folder.
    std::string filename;
    std::optional<std::string> weight;
    std::optional<std::string> style;
    std::optional<std::string> title;
    std::optional<std::string> family;

    /// Throws DecodingError (see above).
    static StoryAsset decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
