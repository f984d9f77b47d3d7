/*
 * Switches LC_NUMERIC to a locale with a decimal comma and puts the former one back on
 * destruction. Installed locales are tried by name first; failing those, a small one is compiled
 * into a temporary folder and loaded through LOCPATH. A candidate counts only once localeconv
 * confirms the comma.
 */
#include "testing/platform/foundation/DecimalCommaLocale.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "KestrevaneSDK/platform/foundation/FileManager.h"

namespace kestrevane::testing {

namespace {

bool numbersUseComma() {
    const std::lconv* conventions = std::localeconv();
    return conventions && conventions->decimal_point && std::strcmp(conventions->decimal_point, ",") == 0;
}

bool useInstalled() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) && numbersUseComma()) return true;
    }
    return false;
}

// A folder holding the locale "comma" that defines numbers only, removed when the process
// ends; nothing when it cannot be made.
struct MadeLocaleFolder {
    std::optional<std::string> path;
    ~MadeLocaleFolder() {
        std::error_code ignored;
        if (path) std::filesystem::remove_all(*path, ignored);
    }
};

const std::optional<std::string>& madeLocaleFolder() {
    // A failure is kept as well as a success, so the locale compiler isn't tried again in this
    // process.
    static const MadeLocaleFolder folder{[]() -> std::optional<std::string> {
        // The process id keeps test processes running side by side out of each other's folder.
        const std::string root =
            platform::FileManager::temporaryDirectory() + "/decimal-comma-" + std::to_string(::getpid());
        const std::string source = root + "/comma.def";
        std::error_code error;
        std::filesystem::create_directories(root, error);
        if (error) return std::nullopt;
        // The unnamed stream closes at the end of this statement, so the definition is on disk
        // before localedef reads it.
        std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
                                 "END LC_NUMERIC\n";
        // Warnings about the categories left out make the compiler answer 1; the files come all
        // the same, so only they are looked at.
        [[maybe_unused]] const int status =
            std::system(("localedef -c -i '" + source + "' -f UTF-8 '" + root + "/comma' >/dev/null 2>&1").c_str());
        if (!std::filesystem::exists(root + "/comma/LC_NUMERIC")) {
            // Removed here because the nullopt returned next leaves the destructor no path to
            // delete.
            std::filesystem::remove_all(root, error);
            return std::nullopt;
        }
        return root;
    }()};
    return folder.path;
}

bool useMade() {
    const auto& folder = madeLocaleFolder();
    if (!folder) return false;
    const char* before = std::getenv("LOCPATH");
    // Copied, since the setenv below may invalidate the pointer from getenv.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("LOCPATH", folder->c_str(), 1);
    // LOCPATH matters only while the locale is loaded, so it is put back straight after, whether
    // or not this worked.
    const bool set = std::setlocale(LC_NUMERIC, "comma") != nullptr && numbersUseComma();
    if (kept) {
        ::setenv("LOCPATH", kept->c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
    return set;
}

} // namespace

DecimalCommaLocale::DecimalCommaLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because later setlocale calls may overwrite the returned string.
    previous_ = current ? current : "C";
    active_ = useInstalled() || useMade();
    // A failed search can still have changed the locale, for instance to a name that loaded but
    // has no comma.
    if (!active_) std::setlocale(LC_NUMERIC, previous_.c_str());
}

DecimalCommaLocale::~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }

} // namespace kestrevane::testing
