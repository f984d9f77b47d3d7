#include "KestrevaneSDK/util/StringPlaceholders.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

PlaceholderTables::Table merged(const PlaceholderTables::Table& defaults,
                                const PlaceholderTables::Table& local) {
    PlaceholderTables::Table table = defaults;
    for (const auto& [name, value] : local) table[name] = value;
    return table;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Characters a URL text may hold as it is (RFC 3986 unreserved, reserved and "%").
bool isURLCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    return kAllowed.find(c) != std::string_view::npos;
}

// The percent-decoded path of a URL text; nothing when the text is no URL.
std::optional<std::string> urlPath(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i])) return std::nullopt;
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return std::nullopt;
        }
    }
    std::string_view rest = text;
    // Scheme: a letter followed by letters, digits, "+", "-" or ".", then ":".
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        bool isScheme = std::isalpha(static_cast<unsigned char>(rest[0])) != 0;
        for (std::size_t i = 1; i < colon && isScheme; ++i) {
            const char c = rest[i];
            isScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }
        if (isScheme) rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t authorityEnd = rest.find_first_of("/?#");
        rest.remove_prefix(authorityEnd == std::string_view::npos ? rest.size() : authorityEnd);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(component.substr(dot + 1));
}

} // namespace

std::string imagePlaceholderFileName(std::string_view urlText) {
    const std::optional<std::string> path = urlPath(urlText);
    const std::string extension = path ? pathExtension(*path) : std::string();
    return "{{@placeholder:" + MD5(urlText) + "}}." + extension;
}

std::string placehoildersReplace(std::string_view text) {
    const PlaceholderTables tables = PlaceholderTables::current();
    const auto table = merged(tables.defaultPlaceholders, tables.localPlaceholders);
    if (table.empty()) return std::string(text);
    std::string result(text);
    for (const auto& [name, value] : table) {
        result = replacingOccurrences(result, "%" + name + "%", value);
    }
    return imagesReplace(result);
}

std::string imagesReplace(std::string_view text) {
    const PlaceholderTables tables = PlaceholderTables::current();
    const auto table = merged(tables.defaultImagesPlaceholders, tables.localImagesPlaceholders);
    std::string result(text);
    if (table.empty()) return result;
    const std::filesystem::path folder = NSFileManager::LRUCachePath();
    for (const auto& [name, urlText] : table) {
        const std::string token = "{{@placeholder:" + name + "}}";
        if (result.find(token) == std::string::npos) continue;
        const std::string fileName = imagePlaceholderFileName(urlText);
        // A path extension that decodes to a NUL byte names no file that can exist.
        if (fileName.find('\0') != std::string::npos) continue;
        const std::filesystem::path file = folder / fileName;
        if (!platform::FileManager::defaultManager().fileExists(file.string())) continue;
        result = replacingOccurrences(result, token, file.string());
    }
    return result;
}

} // namespace kestrevane
