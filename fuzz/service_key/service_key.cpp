// The host a service key may carry: whatever the key, the base URL is one of the two fixed
// ones or "https://<host>/v2/" naming a plain host (no user, path, query or blanks), so the
// key (sent as the bearer token) never goes anywhere else. And standard base64 decodes only
// its canonical form: what decodes encodes back to the same text.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrevane::fuzz::privateHome();
    kestrevane::Kestrevane::shared().isLoggingEnabled = false; // refusals are logged; not needed here
    const std::string key(kestrevane::fuzz::text(data, size));
    using kestrevane::NetworkService;
    const std::string base = NetworkService::shared().baseURL(key);
    if (base != NetworkService::prodURL && base != NetworkService::devURL) {
        const auto url = kestrevane::platform::URL::make(base);
        FUZZ_CHECK(url.has_value(), "the base URL does not parse: " + base);
        FUZZ_CHECK(url->scheme() == "https" && url->host() && !url->host()->empty(), "no https host: " + base);
        FUZZ_CHECK(!url->user() && !url->password(), "the base URL carries a user: " + base);
        FUZZ_CHECK(url->percentEncodedPath() == "/v2/" && !url->query() && !url->fragment(),
                   "the base URL is not the API root: " + base);
        FUZZ_CHECK(base.find_first_of(" \t\r\n%\\") == std::string::npos, "odd characters in " + base);
    }

    if (const auto decoded = kestrevane::platform::base64Decode(key)) {
        FUZZ_CHECK(kestrevane::platform::base64Encode(*decoded) == key, "non-canonical base64 accepted: " + key);
    }
    return 0;
}
