#include "testing/Fixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane::testing {

std::string fixturesDirectory() {
    return (std::filesystem::path(__FILE__).parent_path() / "fixtures").string();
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
