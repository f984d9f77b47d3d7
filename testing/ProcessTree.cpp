#include "testing/ProcessTree.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kestrevane::testing {

pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may hold any character: the state and the
    // parent follow its last closing one.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

} // namespace kestrevane::testing
