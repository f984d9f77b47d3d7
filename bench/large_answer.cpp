// large_answer_memory: how much the client's resident memory grows at its peak while a 50 MB
// answer travels from the socket to a request's completion (through the request log's
// "AppendResponse"), ÷ 50 MB. The backend runs in a child process, so that only the client's
// memory counts.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr std::size_t kAnswerBytes = 50u * 1000 * 1000;

struct Backend {
    std::string host;
    std::string caBundlePath;
};
Backend backend;

// Forks the backend's process (before this process has any other thread) and reads where it
// listens. The child serves until this process ends and its end of the pipe closes.
void startBackendProcess() {
    int toParent[2];
    int fromParent[2];
    if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child < 0) std::exit(1);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(fromParent[1]);
        testing::LocalBackend server;
        const std::string base = server.baseURL();
        server.route("POST", "/v2/session/open",
                     testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        server.route("GET", "/v2/feed/large",
                     testing::BackendAnswer::jsonText("\"" + std::string(kAnswerBytes - 2, 'x') + "\""));
        const std::string where = server.host() + "\n" + server.caBundlePath() + "\n";
        if (::write(toParent[1], where.data(), where.size()) != static_cast<ssize_t>(where.size())) ::_exit(1);
        char byte;
        while (::read(fromParent[0], &byte, 1) > 0) {
        }
        server.stop();
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]); // left open until this process ends
    std::string text;
    char buffer[512];
    while (std::count(text.begin(), text.end(), '\n') < 2) {
        const ssize_t n = ::read(toParent[0], buffer, sizeof buffer);
        if (n <= 0) std::exit(1);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto newline = text.find('\n');
    backend.host = text.substr(0, newline);
    backend.caBundlePath = text.substr(newline + 1, text.find('\n', newline + 1) - newline - 1);
}

void prepare() {
    static const bool prepared = [] {
        prepareHost("large-answer");
        pointAt(backend.host, backend.caBundlePath, "bench-user");
        openSession();
        return true;
    }();
    (void)prepared;
}

void LargeAnswer(benchmark::State& state) {
    prepare();
    // The request log is followed, as a host following the traffic would.
    std::size_t logged = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken token(center, center.addObserver(RequestLogNames::AppendResponse, [&](const platform::Notification& n) {
        if (auto data = platform::userInfoValue<std::shared_ptr<const Data>>(n.userInfo, "data"); data && *data) {
            logged = (*data)->size();
        }
    }));
    for (auto _ : state) {
        ::malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        if (!resetPeakResidentSize() || before < 0) {
            failFigure(state, "large_answer_memory: the peak resident size cannot be measured here");
            return;
        }
        std::size_t received = 0;
        bool ok = false;
        const double seconds = secondsOf([&] {
            ok = completes([&](auto complete) {
                NetworkService::shared().getFeed("large", {}, false, [&, complete](NetworkResult result) {
                    if (result.isSuccess()) received = result.value().size();
                    complete(std::move(result));
                });
            });
        });
        const long long peak = statusBytes("VmHWM");
        if (!ok || received != kAnswerBytes || logged != kAnswerBytes) {
            failFigure(state, "large_answer_memory: the answer did not arrive whole");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("large_answer_memory", static_cast<double>(peak - before) / kAnswerBytes,
                              "peak resident growth over the answer's 50 MB", 1.3);
    }
}
BENCHMARK(LargeAnswer)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::startBackendProcess();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
