/*
 * Gives a fuzz process its own home folder and one way to stop, an abort, which is also how a
 * failure to make that folder ends.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrevane::fuzz {

const std::string& privateHome() {
    static const std::string home = [] {
        // mkdtemp writes the final name into this buffer, so the pattern must be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrevane-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string path = made;
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path + "/.cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
        return path;
    }();
    return home;
}

void fail(const char* promise, const std::string& detail) {
    std::fprintf(stderr, "broken promise: %s\n  %s\n", promise, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace kestrevane::fuzz
