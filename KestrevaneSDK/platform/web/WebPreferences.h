#pragma once
// A web view's preferences, as named boolean values. Besides the named accessors, any key can
// be set and read by name (as the platform's key-value coding allows, e.g.
// "allowFileAccessFromFileURLs").
#include <map>
#include <optional>
#include <string>

namespace kestrevane::platform {

class WebPreferences {
public:
    /// True unless set otherwise.
    bool javaScriptEnabled() const;
    void setJavaScriptEnabled(bool enabled) { setValue(enabled, "javaScriptEnabled"); }
    /// False unless set otherwise.
    bool javaScriptCanOpenWindowsAutomatically() const;
    void setJavaScriptCanOpenWindowsAutomatically(bool allowed) {
        setValue(allowed, "javaScriptCanOpenWindowsAutomatically");
    }

    void setValue(bool value, const std::string& key);
    /// The value set for `key`, if any.
    std::optional<bool> value(const std::string& key) const;
    const std::map<std::string, bool>& values() const { return values_; }

    friend bool operator==(const WebPreferences&, const WebPreferences&) = default;

private:
    std::map<std::string, bool> values_;
};

} // namespace kestrevane::platform
