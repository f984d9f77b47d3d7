#include "testing/ProcessTree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <system_error>

namespace kestrevane::testing {

namespace {

// The numbered entries of a folder of /proc: processes, or a process's threads.
std::vector<pid_t> numberedEntries(const std::string& folder) {
    std::vector<pid_t> numbers;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return numbers;
}

} // namespace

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

std::vector<pid_t> processTreeOf(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const pid_t pid : numberedEntries("/proc")) children[parentOf(pid)].push_back(pid);
    std::vector<pid_t> tree;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree.push_back(pid);
        for (const pid_t child : children[pid]) pending.push_back(child);
    }
    return tree;
}

std::vector<pid_t> threadsOf(pid_t pid) { return numberedEntries("/proc/" + std::to_string(pid) + "/task"); }

} // namespace kestrevane::testing
