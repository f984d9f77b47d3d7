/*
 * Stores preferences in one map by name; a named accessor's default applies while its key is
 * unset, so a stored false still overrides a default of true.
 */
#include "KestrevaneSDK/platform/web/WebPreferences.h"

namespace kestrevane::platform {

bool WebPreferences::javaScriptEnabled() const { return value("javaScriptEnabled").value_or(true); }

bool WebPreferences::javaScriptCanOpenWindowsAutomatically() const {
    return value("javaScriptCanOpenWindowsAutomatically").value_or(false);
}

std::optional<bool> WebPreferences::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void WebPreferences::setValue(bool value, const std::string& key) { values_[key] = value; }

} // namespace kestrevane::platform
