/*
 * Parses a link and checks its scheme before anything reaches the application. Both public
 * functions go through openableURL, so checking a link and opening it reach the same verdict with
 * the same warning. The caller's function and line serve only that log record.
 */
#include "KestrevaneSDK/core/ExternalLink.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cctype>
#include <string_view>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/Application.h"

namespace kestrevane {

namespace {

// Entries must be lowercase, because the scheme is lowercased before the comparison: "JavaScript"
// becomes "javascript" and matches.
constexpr std::array<std::string_view, 4> kRefusedSchemes = {"javascript", "data", "file", "vbscript"};

std::string lowercased(std::string text) {
    // The unsigned char parameter is needed because std::tolower is undefined for most negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<platform::URL> openableURL(const std::string& link, const std::string& function, int line) {
    auto url = platform::URL::make(link);
    if (!url) {
        logWarning(KSVLogLevel::reader, "The link is not a valid URL and is not opened", function, line);
        return std::nullopt;
    }
    // A URL without a scheme gives "", which matches no refused entry and passes.
    const std::string scheme = lowercased(url->scheme().value_or(""));
    if (std::find(kRefusedSchemes.begin(), kRefusedSchemes.end(), scheme) != kRefusedSchemes.end()) {
        logWarning(KSVLogLevel::reader, "Links with the scheme \"" + scheme + "\" are not opened", function, line);
        return std::nullopt;
    }
    return url;
}

} // namespace

bool openExternalLink(const std::string& link, const std::string& function, int line) {
    const auto url = openableURL(link, function, line);
    if (!url) return false;
    platform::Application::shared().open(url->absoluteString());
    return true;
}

bool isOpenableLink(const std::string& link, const std::string& function, int line) {
    return openableURL(link, function, line).has_value();
}

} // namespace kestrevane
