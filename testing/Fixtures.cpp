#include "testing/Fixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane::testing {

std::string fixturesDirectory() {
    // The source tree's absolute path comes from the build (a compiler cache may shorten
    // __FILE__ to a relative one).
    return (std::filesystem::path(KESTREVANE_SOURCE_DIR) / "testing" / "fixtures").string();
}

std::string fixtureText(const std::string& name, const std::string& backendBaseURL) {
    const auto path = std::filesystem::path(fixturesDirectory()) / name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read fixture " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    if (backendBaseURL.empty()) return text.str();
    return replacingOccurrences(text.str(), "{{backend}}", backendBaseURL);
}

} // namespace kestrevane::testing
