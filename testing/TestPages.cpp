/*
 * Reads test pages from the source tree, whose root is fixed at compile time, in binary mode so
 * that their bytes stay unchanged.
 */
#include "testing/TestPages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrevane::testing {

std::string testPagesDirectory() { return std::string(KESTREVANE_SOURCE_DIR) + "/testing/pages"; }

std::string testPageText(const std::string& name) {
    std::ifstream file(testPagesDirectory() + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("no test page " + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace kestrevane::testing
