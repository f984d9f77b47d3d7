/*
 * Answers the user's languages, region and locale identifier from the POSIX locale variables,
 * unless the process has set its own values. The two setters store overrides under one mutex. The
 * getters copy an override out under that lock, and without one they read the environment afresh
 * on each call, after releasing it. The identifier joins the first preferred language with the
 * region, so either override changes it.
 */
#include "KestrevaneSDK/platform/foundation/Locale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

namespace kestrevane::platform {

namespace {

std::mutex& localeMutex() {
    static std::mutex mutex;
    return mutex;
}
// Read and written only with localeMutex() held. Allocated once and not freed, so it outlives
// static destruction and stays readable while the process ends.
std::optional<std::vector<std::string>>& languagesOverride() {
    static auto* const languages = new std::optional<std::vector<std::string>>;
    return *languages;
}
// The outer optional says whether an override is set, the inner one is the region to answer.
std::optional<std::optional<std::string>>& regionOverride() {
    static auto* const region = new std::optional<std::optional<std::string>>;
    return *region;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isLetters(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isalpha(c); });
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct PosixLocale {
    std::string language;
    std::optional<std::string> region;
};

// "pt_BR.UTF-8@euro" -> {pt, BR}; nullopt for "C", "POSIX" or malformed text.
std::optional<PosixLocale> parsePosix(std::string text) {
    // Cuts the encoding and modifier; without either, find_first_of gives npos and the whole text
    // stays.
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    auto separator = text.find_first_of("_-");
    std::string language = text.substr(0, separator);
    if (!isLetters(language) || language.size() < 2 || language.size() > 8) return std::nullopt;
    PosixLocale locale{lower(language), std::nullopt};
    if (separator != std::string::npos) {
        std::string region = text.substr(separator + 1);
        // Two letters or three digits make a region, as in "es_419". Any other form is dropped and
        // the language kept: "en_USA" gives just "en".
        if ((region.size() == 2 && isLetters(region)) ||
            (region.size() == 3 && std::all_of(region.begin(), region.end(), ::isdigit)))
            locale.region = upper(region);
    }
    return locale;
}

// The locale that names messages: $LC_ALL, then $LC_MESSAGES, then $LANG.
std::optional<PosixLocale> messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environment(name);
        // The first variable that isn't empty decides, even when it parses to nothing: LC_ALL=C
        // hides LANG=de_DE.
        if (!value.empty()) return parsePosix(value);
    }
    return std::nullopt;
}

std::string tag(const PosixLocale& locale) {
    return locale.region ? locale.language + "-" + *locale.region : locale.language;
}

std::vector<std::string> environmentLanguages() {
    std::vector<std::string> languages;
    auto main = messagesLocale();
    // $LANGUAGE is a priority list, honoured unless the locale is "C" (as gettext does).
    if (main) {
        std::string list = environment("LANGUAGE");
        std::size_t start = 0;
        // A trailing colon yields one last empty item, which parsePosix turns down. "de:fr_CA:de"
        // gives de, fr-CA.
        while (start <= list.size() && !list.empty()) {
            auto end = list.find(':', start);
            std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (auto parsed = parsePosix(item)) {
                std::string name = tag(*parsed);
                // Compared after parsing, so "pt_BR" and "pt_BR.UTF-8" count as one language.
                if (std::find(languages.begin(), languages.end(), name) == languages.end())
                    languages.push_back(name);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The locale's own language steps in only when the list gave none.
        if (languages.empty()) languages.push_back(tag(*main));
    }
    // Keeps the result from being empty, which currentIdentifier needs for its front().
    if (languages.empty()) languages.push_back("en-US");
    return languages;
}

} // namespace

std::vector<std::string> Locale::preferredLanguages() {
    {
        std::lock_guard lock(localeMutex());
        // An empty override list counts as none, so callers still get at least one language.
        if (languagesOverride() && !languagesOverride()->empty()) return *languagesOverride();
    }
    return environmentLanguages();
}

std::optional<std::string> Locale::currentRegionCode() {
    {
        std::lock_guard lock(localeMutex());
        if (regionOverride()) return *regionOverride();
    }
    auto main = messagesLocale();
    // Matches the "en-US" fallback. A locale that parses but names no region, such as "de", gives
    // nullopt instead.
    if (!main) return std::string("US");
    return main->region;
}

std::string Locale::currentIdentifier() {
    // Only the language part is taken: "pt-BR" with region "PT" gives "pt_PT".
    std::string language = languageCode(preferredLanguages().front()).value_or("en");
    auto region = currentRegionCode();
    return region ? language + "_" + *region : language;
}

std::optional<std::string> Locale::languageCode(const std::string& identifier) {
    std::string first = identifier.substr(0, identifier.find_first_of("-_.@"));
    if (!isLetters(first) || first.size() < 2 || first.size() > 8) return std::nullopt;
    return lower(first);
}

Locale::LanguageDirection Locale::characterDirection(const std::string& languageCode) {
    // Accepts a full identifier too, as "ar-EG" becomes "ar". The parameter hides the method's
    // name, hence the qualified call.
    auto code = Locale::languageCode(languageCode);
    if (!code) return LanguageDirection::unknown;
    // Languages whose usual script runs right to left.
    static const auto& rightToLeft = *new std::set<std::string>{
        "ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "lrc", "mzn", "nqo",
        "pnb", "ps", "sd", "syr", "ug", "ur", "yi", "ji"};
    return rightToLeft.count(*code) ? LanguageDirection::rightToLeft : LanguageDirection::leftToRight;
}

void Locale::setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    std::lock_guard lock(localeMutex());
    languagesOverride() = std::move(languages);
}

void Locale::setCurrentRegionCode(std::optional<std::string> region) {
    std::lock_guard lock(localeMutex());
    // Assigning an empty `region` directly would set the outer optional and force "no region"; the
    // reset lets the environment decide again.
    if (region) regionOverride() = std::optional<std::string>(std::move(*region));
    else regionOverride().reset();
}

} // namespace kestrevane::platform
