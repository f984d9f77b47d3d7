#pragma once
// The user's language and region, and facts about languages.
//
// By default they come from the POSIX locale environment ($LANGUAGE, $LC_ALL, $LC_MESSAGES,
// $LANG); "C"/"POSIX" or nothing reads as English in the United States. Tests and hosts may
// fix them. Safe from any thread.
#include <optional>
#include <string>
#include <vector>

namespace kestrevane::platform {

class Locale {
public:
    enum class LanguageDirection { unknown, leftToRight, rightToLeft };

    /// The user's languages, most preferred first, as BCP 47 tags ("en-US", "fr"); never empty.
    static std::vector<std::string> preferredLanguages();
    /// The current locale's identifier, language and region joined by '_' ("en_US").
    static std::string currentIdentifier();
    /// The current region as an upper-case code ("US"); nullopt when the locale names none.
    static std::optional<std::string> currentRegionCode();

    /// The language subtag of an identifier or tag ("pt-BR", "zh_Hant_TW", "en_US.UTF-8"),
    /// lower-cased; nullopt when the identifier does not start with 2 to 8 letters.
    static std::optional<std::string> languageCode(const std::string& identifier);
    /// How a language is written: right to left for Arabic, Hebrew, Persian, Urdu and the
    /// other right-to-left scripts' languages; left to right for any other language code;
    /// unknown for a text that is no language code.
    static LanguageDirection characterDirection(const std::string& languageCode);

    // ---- fixing the values (hosts, tests); nullopt returns to the environment's values ----
    static void setPreferredLanguages(std::optional<std::vector<std::string>> languages);
    static void setCurrentRegionCode(std::optional<std::string> region);
};

} // namespace kestrevane::platform
