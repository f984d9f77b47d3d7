/*
 * Filters log records and masks the service key in them before they reach the entry object's
 * logger. The switch and the level list are checked first, so an unwanted record costs no key
 * lookup and no text scan. Each of the four optional texts is then masked on its own, and absent
 * ones stay absent.
 */
#include "KestrevaneSDK/core/Log.h"

#include <algorithm>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

// A nine-character key "abcdefghi" becomes "****fghi"; with eight characters the last four would
// reveal half the key, so only "****" is given.
std::string maskedServiceKey(const std::string& key) {
    if (key.size() <= 8) return "****";
    return "****" + key.substr(key.size() - 4);
}

std::string redactingServiceKey(std::string text, const std::string& key) {
    if (key.empty()) return text;
    const std::string mask = maskedServiceKey(key);
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        text.replace(at, key.size(), mask);
        // Steps over the mask just written. With the key "*" the mask "****" contains the key, and
        // searching it again would never end.
        at += mask.size();
    }
    return text;
}

void logIfEnabled(KSVLogLevel level, std::optional<std::string> message,
                  std::optional<std::string> warning, std::optional<std::string> error,
                  std::optional<std::string> cURL, const std::string& function, int line) {
    Kestrevane& entry = Kestrevane::shared();
    if (!entry.isLoggingEnabled.load()) return;
    auto logger = entry.logger();
    if (!logger) return;
    auto levels = logger->level();
    bool wanted = std::find(levels.begin(), levels.end(), KSVLogLevel::all) != levels.end() ||
                  std::find(levels.begin(), levels.end(), level) != levels.end();
    if (!wanted) return;

    std::string key;
    key = AreaService<NetworkClient>::get()->serviceKey().value_or("");
    auto redact = [&](std::optional<std::string>& part) {
        if (part) *part = redactingServiceKey(std::move(*part), key);
    };
    redact(message);
    redact(warning);
    redact(error);
    redact(cURL);

    KSVLogObject object{std::move(message), std::move(warning), std::move(error), std::move(cURL),
                        KSVLogData{level, function, line}};
    logger->log(object);
}

} // namespace kestrevane
