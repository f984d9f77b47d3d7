#pragma once
// What the demo hosts share: the local backend started as the host's server, and a
// connection monitor that reports the machine as connected. Public header only.
#include <KestrevaneSDK/KestrevaneSDK.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace kestrevane::demo {

// The server runs on this machine: the host tells the SDK it is connected rather than have it
// ask the routing table (a sandbox may have no default route).
class ConnectedMonitor final : public platform::ReachabilityMonitor {
public:
    Connection connection() const override { return Connection::wifi; }

protected:
    bool startWatching() override {
        report(Connection::wifi);
        return true;
    }
    void stopWatching() override {}
};

// The server: the local backend started as a child process. It prints its host, CA bundle
// and a service key carrying its host, then "ready"; it stops when its input closes.
struct Server {
    pid_t pid = -1;
    int input = -1;
    std::map<std::string, std::string> info;

    /// `option`, when given, is handed to the program as its one argument.
    bool start(const std::string& program, const char* option = nullptr) {
        int toChild[2], fromChild[2];
        // Closed on exec: a process the host starts later (a web engine's) must not hold the
        // server's input open, or the server never sees it close.
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(program.c_str(), program.c_str(), option, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input = toChild[1];
        FILE* output = ::fdopen(fromChild[0], "r");
        char line[4096];
        while (output && std::fgets(line, sizeof line, output)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (text == "ready") return true;
            auto space = text.find(' ');
            if (space != std::string::npos) info[text.substr(0, space)] = text.substr(space + 1);
        }
        return false;
    }

    ~Server() {
        if (input >= 0) ::close(input);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

} // namespace kestrevane::demo
