#pragma once
// The language of the entry object's current settings, for the layout-direction helpers;
// registered by the core at start-up.
//
// Not registered: no language (the layout direction stays unspecified).
#include <memory>
#include <optional>
#include <string>

namespace kestrevane {

class SettingsLanguage {
public:
    virtual ~SettingsLanguage() = default;
    /// The language identifier of the current settings; nullopt without settings or language.
    /// Any thread.
    virtual std::optional<std::string> language() = 0;

    static std::shared_ptr<SettingsLanguage> fallback();
};

} // namespace kestrevane
