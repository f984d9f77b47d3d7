/*
 * Answers questions about URLs and derives new ones through the platform's URL types instead of
 * cutting text by hand. The query functions work on their own URLComponents object, so the URL
 * passed in stays as it was.
 */
#include "KestrevaneSDK/util/URLHelpers.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UTType.h"

namespace kestrevane {

std::string mimeTypeForPath(const platform::URL& url) {
    // Rebuilding a file URL from the path alone keeps the query and fragment out of the extension.
    std::string extension = platform::URL::fileURL(url.path()).pathExtension();
    return platform::UTType::preferredMIMEType(extension).value_or("application/octet-stream");
}

std::optional<std::int64_t> fileSize(const platform::URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    auto size = platform::FileManager::defaultManager().allocatedSize(url.path());
    if (!size) return std::nullopt;
    return static_cast<std::int64_t>(*size);
}

std::optional<std::string> percentEncodedPathSegment(const std::string& text) {
    static const platform::URLCharacterSet allowed = platform::URLCharacterSet::urlPathAllowed().removing("/;");
    // Dots are legal path characters that the encoder would leave alone, so the two dot segments
    // are handled before it.
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return platform::addingPercentEncoding(text, allowed);
}

std::optional<std::map<std::string, std::string>> queryParameters(const platform::URL& url) {
    auto items = platform::URLComponents(url).queryItems();
    if (!items) return std::nullopt;
    std::map<std::string, std::string> parameters;
    for (const auto& item : *items) {
        // Order matters: "a=1&a&b=2" first sets a, then erases it, and ends with only b = 2.
        if (item.value) parameters[item.name] = *item.value;
        else parameters.erase(item.name);
    }
    return parameters;
}

std::optional<platform::URL> removeQueryParameters(const platform::URL& url) {
    platform::URLComponents components(url);
    components.setQuery(std::nullopt);
    return components.url();
}

std::optional<std::string> absoluteStringByTrimmingQuery(const platform::URL& url) {
    platform::URLComponents components(url);
    components.setQuery(std::nullopt);
    return components.string();
}

} // namespace kestrevane
