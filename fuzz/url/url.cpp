// URLs from outside (links in pages and stories, resource and asset addresses): parsing,
// resolving against a base, removing dot segments and percent-encoding. A URL's text parses
// back to the same URL; a web address always has a host; editing a path never changes the
// host; decoding undoes encoding.
//
// Input: the first line is the reference, the second (optional) a base to resolve it against.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

namespace {

using kestrevane::platform::URL;

bool isWeb(const URL& url) {
    std::string scheme = url.scheme().value_or("");
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

// What every URL the type hands out must keep.
void checkURL(const URL& url, const char* where) {
    const std::string& text = url.absoluteString();
    // The empty reference (what is left of "#x" without its fragment) names the current
    // document; URL::make refuses empty text by contract.
    if (text.empty()) return;
    const auto again = URL::make(text);
    FUZZ_CHECK(again.has_value(), std::string(where) + ": its text does not parse: " + text);
    FUZZ_CHECK(again->host() == url.host(), std::string(where) + ": its text names another host: " + text);
    FUZZ_CHECK(again->path() == url.path(), std::string(where) + ": its text names another path: " + text);
    FUZZ_CHECK(again->query() == url.query(), std::string(where) + ": its text names another query: " + text);
    if (isWeb(url)) FUZZ_CHECK(url.host().has_value(), std::string(where) + ": web address without a host: " + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(kestrevane::fuzz::text(data, size));
    const auto newline = input.find('\n');
    const std::string reference = input.substr(0, newline);
    const std::string baseText = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    if (const auto url = URL::make(reference)) {
        checkURL(*url, "parsed");
        const URL standardized = url->standardized();
        checkURL(standardized, "standardized");
        FUZZ_CHECK(standardized.host() == url->host(), "standardizing changed the host of " + reference);
        checkURL(url->deletingLastPathComponent(), "parent");
        checkURL(url->removingQueryAndFragment(), "without query");
        (void)url->pathComponents();
        (void)url->pathExtension();
        (void)url->port();
        if (const auto components = kestrevane::platform::URLComponents::make(reference)) {
            (void)components->queryItems();
            if (const auto rebuilt = components->url()) checkURL(*rebuilt, "components");
        }
        if (const auto base = URL::make(baseText)) {
            if (const auto resolved = URL::make(reference, *base)) {
                checkURL(*resolved, "resolved");
                if (!url->isAbsolute() && !reference.starts_with("//")) {
                    FUZZ_CHECK(resolved->host() == base->host(),
                               "a relative reference left its base's host: " + reference + " against " + baseText);
                }
            }
        }
    }

    const auto allowed = kestrevane::platform::URLCharacterSet::urlPathAllowed();
    if (const auto encoded = kestrevane::platform::addingPercentEncoding(input, allowed)) {
        const auto decoded = kestrevane::platform::removingPercentEncoding(*encoded);
        FUZZ_CHECK(decoded && *decoded == input, "decoding does not undo encoding");
    }
    (void)kestrevane::platform::removingPercentEncoding(input);
    return 0;
}
