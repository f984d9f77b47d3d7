/*
 * Maps a file-name extension to a MIME type by folding it to lower case and looking it up in a
 * fixed in-memory table, without opening any file.
 */
#include "KestrevaneSDK/platform/foundation/UTType.h"

#include <cctype>
#include <map>

namespace kestrevane::platform {

std::optional<std::string> UTType::preferredMIMEType(const std::string& filenameExtension) {
    // Built once, on the first call, and never destroyed, so static objects that still ask while
    // the process exits find it intact. Keys must be lower case, or the folded key below never
    // matches them.
    static const auto& types = *new std::map<std::string, std::string>{
        {"aac", "audio/aac"},        {"avi", "video/avi"},
        {"bmp", "image/bmp"},        {"css", "text/css"},
        {"csv", "text/csv"},         {"gif", "image/gif"},
        {"gz", "application/x-gzip"}, {"heic", "image/heic"},
        {"heif", "image/heif"},      {"htm", "text/html"},
        {"html", "text/html"},       {"ico", "image/vnd.microsoft.icon"},
        {"jpeg", "image/jpeg"},      {"jpg", "image/jpeg"},
        {"js", "text/javascript"},   {"json", "application/json"},
        {"m4a", "audio/x-m4a"},      {"m4v", "video/x-m4v"},
        {"mov", "video/quicktime"},  {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},        {"mpeg", "video/mpeg"},
        {"mpg", "video/mpeg"},       {"oga", "audio/ogg"},
        {"ogg", "audio/ogg"},        {"otf", "font/otf"},
        {"pdf", "application/pdf"},  {"png", "image/png"},
        {"svg", "image/svg+xml"},    {"tif", "image/tiff"},
        {"tiff", "image/tiff"},      {"ttf", "font/ttf"},
        {"txt", "text/plain"},       {"wav", "audio/vnd.wave"},
        {"webm", "video/webm"},      {"webp", "image/webp"},
        {"woff", "font/woff"},       {"woff2", "font/woff2"},
        {"xml", "application/xml"},  {"zip", "application/zip"},
        {"3gp", "video/3gpp"},
    };
    std::string key;
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    for (char c : filenameExtension) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = types.find(key);
    // Nothing is trimmed beforehand, so ".png" misses although "PNG" becomes "png" and matches.
    if (it == types.end()) return std::nullopt;
    return it->second;
}

} // namespace kestrevane::platform
