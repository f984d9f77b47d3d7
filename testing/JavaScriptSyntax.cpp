/*
 * Checks a script text by handing it to Node as a child process and reading the verdict off its
 * exit status. The check finds the program, writes the text to a temporary file, starts `node
 * --check` with its output on a pipe, drains the pipe, reaps the child and deletes the file, in
 * that order. A step that fails before Node runs gives `unavailable` with the reason, and each
 * return after the file exists removes it first.
 */
#include "testing/JavaScriptSyntax.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"

extern char** environ;

namespace kestrevane::testing {

namespace {

bool javaScriptSyntaxIsExecutable(const std::string& path) {
    struct stat info {};
    // A folder usually has its execute bit set too, so the regular-file test is what rules out a
    // folder called "node"; stat follows links, so a link to the program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string javaScriptSyntaxFindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry means the current folder to a shell; here it is passed over.
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        if (javaScriptSyntaxIsExecutable(candidate)) return candidate;
    }
    return {};
}

bool javaScriptSyntaxWriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // One write may take only part of the text, so the loop goes on from what was written.
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string describe(JavaScriptSyntax::Verdict verdict) {
    switch (verdict) {
    case JavaScriptSyntax::Verdict::valid: return "valid";
    case JavaScriptSyntax::Verdict::invalid: return "invalid";
    case JavaScriptSyntax::Verdict::unavailable: return "unavailable";
    }
    return "unavailable";
}

std::string JavaScriptSyntax::nodeProgram() {
    std::string found = javaScriptSyntaxFindOnPath("node");
    if (found.empty()) found = javaScriptSyntaxFindOnPath("nodejs");
    return found;
}

JavaScriptSyntax::Outcome JavaScriptSyntax::check(const std::string& text) {
    const std::string node = nodeProgram();
    if (node.empty()) {
        return {Verdict::unavailable,
                "JavaScript syntax check: no \"node\" program on the PATH (scripts/install-deps.sh installs nodejs)"};
    }

    std::string pattern = platform::FileManager::temporaryDirectory() + "/kestrevane-script-XXXXXX.js";
    // The 3 is the length of ".js", which stays behind the replaced X's; the real name is written
    // back into `pattern`.
    int fd = ::mkstemps(pattern.data(), 3);
    if (fd < 0) {
        return {Verdict::unavailable, "JavaScript syntax check: cannot create a temporary file: " +
                                          std::string(std::strerror(errno))};
    }
    const std::string scriptPath = pattern;
    const bool written = javaScriptSyntaxWriteAll(fd, text);
    ::close(fd);
    if (!written) {
        ::unlink(scriptPath.c_str());
        return {Verdict::unavailable, "JavaScript syntax check: cannot write the temporary file"};
    }

    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of Node; the copies made by dup2 as its
    // output and error stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::unlink(scriptPath.c_str());
        return {Verdict::unavailable, "JavaScript syntax check: cannot make a pipe"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

    std::vector<std::string> arguments{node, "--check", scriptPath};
    // These pointers lead into `arguments`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, node.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        ::unlink(scriptPath.c_str());
        // posix_spawn returns its error number, so the message uses that and not errno.
        return {Verdict::unavailable, "JavaScript syntax check: cannot start " + node + ": " + std::strerror(spawned)};
    }

    std::string output;
    char buffer[4096];
    // Reading to the end comes before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(scriptPath.c_str());

    // Exit 0 is valid and 1 is a refusal; another status or a signal says nothing about the text.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {Verdict::valid, output};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return {Verdict::invalid, output};
    return {Verdict::unavailable, "JavaScript syntax check: " + node + " ended abnormally: " + output};
}

} // namespace kestrevane::testing
