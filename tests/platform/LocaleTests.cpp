/*
 * Checks how languages and region are worked out from environment variables, how an identifier
 * yields a language code and a writing direction, and how dates are written from patterns.
 * ScopedEnvironment changes the variables and restores them when its scope ends. The languages and
 * region fixed through Locale's setters win over the environment, so they have to be cleared
 * before the variables can be tested.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/DateFormatter.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"

using namespace kestrevane::platform;

namespace {
// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // A null value removes the variable. The old value is copied before the change, because the
    // pointer from getenv may not survive a setenv.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        // The newest change is undone first. When TZ is set twice, the second entry holds the
        // first test value and the first entry holds the original, so the original has to be
        // written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    // No value means that the variable was not set, which is kept apart from one set to an empty
    // text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
} // namespace

TEST(Locale, LanguagesAndRegionComeFromTheEnvironmentUnlessFixed) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        std::vector<std::string> languages;
        std::optional<std::string> region;
    };
    // LC_ALL wins over LANG. LANGUAGE replaces the list of languages but not the region: with
    // "fr:de_AT:en" and a LANG of de_DE, the region is DE. With nothing set the answer is en-US,
    // and "he" names no region, so none is made up.
    const std::vector<Case> cases = {
        {nullptr, nullptr, "pt_BR.UTF-8", {"pt-BR"}, "BR"},
        {"fr:de_AT:en", nullptr, "de_DE.UTF-8", {"fr", "de-AT", "en"}, "DE"},
        {nullptr, "ar_EG.UTF-8", "en_US.UTF-8", {"ar-EG"}, "EG"},
        {"fr", "C.UTF-8", "de_DE", {"en-US"}, "US"},  // the C locale ignores $LANGUAGE
        {nullptr, nullptr, nullptr, {"en-US"}, "US"},
        {nullptr, nullptr, "he", {"he"}, std::nullopt},
    };
    Locale::setPreferredLanguages(std::nullopt);
    Locale::setCurrentRegionCode(std::nullopt);
    for (const auto& c : cases) {
        // Declared inside the loop, so that each case's variables are put back before the next
        // case sets its own.
        ScopedEnvironment environment;
        environment.set("LANGUAGE", c.language);
        environment.set("LC_ALL", c.lcAll);
        // Removed so that a value on the machine running the tests cannot take the place of LANG.
        environment.set("LC_MESSAGES", nullptr);
        environment.set("LANG", c.lang);
        EXPECT_EQ(Locale::preferredLanguages(), c.languages) << (c.lang ? c.lang : "-");
        EXPECT_EQ(Locale::currentRegionCode(), c.region) << (c.lang ? c.lang : "-");
    }
    // Fixed values are used as given, whatever the environment says; the identifier below joins
    // language and region with an underscore.
    Locale::setPreferredLanguages(std::vector<std::string>{"ru-RU", "en"});
    Locale::setCurrentRegionCode("RU");
    EXPECT_EQ(Locale::preferredLanguages().front(), "ru-RU");
    EXPECT_EQ(Locale::currentIdentifier(), "ru_RU");
}

TEST(Locale, LanguageCodesAndWritingDirection) {
    struct Case {
        std::string identifier;
        std::optional<std::string> code;
        Locale::LanguageDirection direction;
    };
    using D = Locale::LanguageDirection;
    // The code is the leading language part in lower case, without script, region or encoding, so
    // "EN_us.UTF-8" gives "en". Digits or a single letter are no language, and then the direction
    // is unknown.
    const std::vector<Case> cases = {
        {"ar", "ar", D::rightToLeft},          {"ar-SA", "ar", D::rightToLeft},
        {"he_IL", "he", D::rightToLeft},       {"fa", "fa", D::rightToLeft},
        {"ur-PK", "ur", D::rightToLeft},       {"yi", "yi", D::rightToLeft},
        {"EN_us.UTF-8", "en", D::leftToRight}, {"zh-Hant-TW", "zh", D::leftToRight},
        {"ru", "ru", D::leftToRight},          {"", std::nullopt, D::unknown},
        {"1234", std::nullopt, D::unknown},    {"x", std::nullopt, D::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Locale::languageCode(c.identifier), c.code) << c.identifier;
        EXPECT_EQ(Locale::characterDirection(c.identifier), c.direction) << c.identifier;
    }
}

TEST(DateFormatter, FormatsPosixPatternsInTheLocalTimeZone) {
    const double date = 1772443800.451;  // 2026-03-02 09:30:00.451 UTC, a Monday
    struct Case {
        std::string pattern;
        std::string expected;
    };
    // These results need the process to run in UTC. The count of S sets the digits of the fraction
    // and cuts without rounding: .451 gives 4 for one and 451000 for six. Inside quoted text a
    // doubled quote stands for one.
    const std::vector<Case> cases = {
        {"HH:mm:ss.SSS", "09:30:00.451"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2026-03-02T09:30:00Z"},
        {"EEE, d MMM yy h:mm a", "Mon, 2 Mar 26 9:30 AM"},
        {"EEEE dd MMMM yyyy Z", "Monday 02 March 2026 +0000"},
        {"'o''clock' S SSSSSS", "o'clock 4 451000"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateFormatter(c.pattern).string(date), c.expected) << c.pattern;

    ScopedEnvironment environment;
    // Changing the variable is not enough, as the C library takes up the new zone on tzset. The
    // offset of 5:30 moves 09:30 to 15:00.
    environment.set("TZ", "Asia/Kolkata");
    ::tzset();
    EXPECT_EQ(DateFormatter("HH:mm:ss.SSS ZZZZZ").string(date), "15:00:00.451 +05:30");
    DateFormatter utc("HH:mm");
    // This formatter must ignore the zone that is still in force, so it shows 09:30 and not 15:00.
    utc.setUsesUTC(true);
    EXPECT_EQ(utc.string(date), "09:30");
    environment.set("TZ", "UTC");
    ::tzset();
    // Half a second before 1970 belongs to the last second of the day before. The seconds have to
    // be rounded down to -1, leaving a fraction of .500; rounding towards zero would give
    // 00:00:00.
    EXPECT_EQ(DateFormatter("HH:mm:ss.SSS").string(-0.5), "23:59:59.500") << "before 1970";
}
