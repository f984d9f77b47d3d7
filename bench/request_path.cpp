// The request path against the local HTTPS backend (Nagle off, kept-alive connections):
//
// request_overhead          sequential feed requests through the client ÷ raw libcurl on a
//                           worker thread of its own that waits for a request, performs it on
//                           one kept easy handle and hands the result back to the waiting
//                           caller through a condition variable: the same two hand-offs as the
//                           client's (to the URL session's thread, back to the main queue).
// request_overhead_one_cpu  the same requests with every thread of the program (the backend's
//                           too) on one processor ÷ raw libcurl on the caller's thread.
// session_loss_request      the first feed request after the session was lost (it waits at the
//                           session gate, opens a session, then sends) ÷ the same steps run by
//                           hand: one gate delay, a session opening, then the request.
//
// NOTE lines add the unpinned client against raw libcurl on the caller's thread, and the
// client's request by steps, from a separate pass after the timed ones (medians):
//   build          the call until the request is handed to the URL session;
//   hand-off out   until the session's thread gives the transfer to curl;
//   exchange       until curl has the answer;
//   report         until the session's thread has handed the answer to the main queue and let
//                  the transfer go;
//   hand-off back  until the caller's completion runs on the main queue.
// The session thread's steps are taken where it calls into curl (this program's link wraps
// those calls, see CMakeLists.txt); the end of the build is the request log's "CreateRequest".
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequestsPerBatch = 200;
constexpr int kRepetitions = 9;
constexpr int kSplitRequests = 200;
constexpr double kGateDelay = 0.01; // the client's session gate

// ---- where the URL session's thread calls into curl --------------------------------------------

// Moments of the request in flight, taken on the session's thread while a split is recorded.
struct SessionMarks {
    std::atomic<bool> recording{false};
    std::atomic<long long> added{0};    // the transfer given to curl
    std::atomic<long long> answered{0}; // curl reports the transfer done
    std::atomic<long long> released{0}; // its handle taken back, the answer reported

    static long long now() { return Clock::now().time_since_epoch().count(); }
    void reset() {
        added = 0;
        answered = 0;
        released = 0;
    }
};

SessionMarks& marks() {
    static SessionMarks shared;
    return shared;
}

} // namespace
} // namespace kestrevane::bench

extern "C" {
CURLMcode __real_curl_multi_add_handle(CURLM* multi, CURL* easy);
CURLMsg* __real_curl_multi_info_read(CURLM* multi, int* queued);
void __real_curl_easy_reset(CURL* easy);

CURLMcode __wrap_curl_multi_add_handle(CURLM* multi, CURL* easy) {
    auto& marks = kestrevane::bench::marks();
    if (marks.recording.load() && marks.added.load() == 0) marks.added = marks.now();
    return __real_curl_multi_add_handle(multi, easy);
}

CURLMsg* __wrap_curl_multi_info_read(CURLM* multi, int* queued) {
    CURLMsg* message = __real_curl_multi_info_read(multi, queued);
    auto& marks = kestrevane::bench::marks();
    if (message != nullptr && message->msg == CURLMSG_DONE && marks.recording.load() && marks.answered.load() == 0) {
        marks.answered = marks.now();
    }
    return message;
}

void __wrap_curl_easy_reset(CURL* easy) {
    __real_curl_easy_reset(easy);
    auto& marks = kestrevane::bench::marks();
    if (marks.recording.load() && marks.answered.load() != 0 && marks.released.load() == 0) {
        marks.released = marks.now();
    }
}
}

namespace kestrevane::bench {
namespace {

// ---- the references -------------------------------------------------------------------------------

// Raw libcurl sending what the library sends, on one kept easy handle.
class RawFeed {
public:
    RawFeed(const std::string& url, curl_slist* headers, const std::string& caBundlePath) : easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy_, CURLOPT_CAINFO, caBundlePath.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
            static_cast<std::string*>(body)->append(data, size * count);
            return size * count;
        });
    }
    ~RawFeed() { curl_easy_cleanup(easy_); }
    RawFeed(const RawFeed&) = delete;
    RawFeed& operator=(const RawFeed&) = delete;

    /// One request; false on failure.
    bool perform() {
        body_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK) return false;
        long connects = 0;
        curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
        connections_ += connects;
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200 && !body_.empty();
    }
    long connections() const { return connections_; }

private:
    CURL* easy_;
    std::string body_;
    long connections_ = 0;
};

// Raw libcurl on a thread of its own: the caller hands it a request and sleeps on a condition
// variable until the result is handed back.
class RawWorker {
public:
    RawWorker(const std::string& url, curl_slist* headers, const std::string& caBundlePath)
        : feed_(url, headers, caBundlePath), thread_([this] { run(); }) {}
    ~RawWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        requested_.notify_one();
        thread_.join();
    }
    RawWorker(const RawWorker&) = delete;
    RawWorker& operator=(const RawWorker&) = delete;

    bool perform() {
        std::unique_lock lock(mutex_);
        pending_ = true;
        done_ = false;
        lock.unlock();
        requested_.notify_one();
        lock.lock();
        answered_.wait(lock, [this] { return done_; });
        return succeeded_;
    }
    long connections() const { return feed_.connections(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            requested_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            pending_ = false;
            lock.unlock();
            const bool succeeded = feed_.perform();
            lock.lock();
            succeeded_ = succeeded;
            done_ = true;
            lock.unlock();
            answered_.notify_one();
            lock.lock();
        }
    }

    RawFeed feed_;
    std::mutex mutex_;
    std::condition_variable requested_;
    std::condition_variable answered_;
    bool pending_ = false;
    bool done_ = false;
    bool succeeded_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// ---- one processor --------------------------------------------------------------------------------

std::vector<pid_t> threadsOfProcess() {
    std::vector<pid_t> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return threads;
}

// While alive, every thread of the program (those it starts meanwhile too) runs on the
// processor the caller was on; afterwards every thread gets the caller's former set back.
class OnOneProcessor {
public:
    OnOneProcessor() {
        CPU_ZERO(&former_);
        sched_getaffinity(0, sizeof former_, &former_);
        cpu_set_t one;
        CPU_ZERO(&one);
        processor_ = sched_getcpu();
        CPU_SET(processor_, &one);
        for (pid_t thread : threadsOfProcess()) {
            if (sched_setaffinity(thread, sizeof one, &one) != 0) pinned_ = false;
        }
    }
    ~OnOneProcessor() {
        for (pid_t thread : threadsOfProcess()) sched_setaffinity(thread, sizeof former_, &former_);
    }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;

    bool pinned() const { return pinned_; }
    int processor() const { return processor_; }

private:
    cpu_set_t former_;
    int processor_ = 0;
    bool pinned_ = true;
};

// ---- the backend, the library and the references ----------------------------------------------

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string microseconds(double seconds) { return std::to_string(static_cast<long>(seconds * 1e6 + 0.5)); }

// The backend, the library pointed at it with an open session, and raw libcurl clients that
// send what the library sends.
class RequestPath {
public:
    static RequestPath& shared() {
        static RequestPath* path = new RequestPath();
        return *path;
    }

    testing::LocalBackend backend{{true, testing::TestCertificates::KeyType::rsa,
                                   testing::TestCertificates::LeafKind::caSigned, false}};

    bool sdkFeed() {
        return completes([](auto complete) { NetworkService::shared().getFeed("bench", {}, false, std::move(complete)); });
    }
    bool sameThreadFeed() { return sameThread_->perform(); }
    bool workerFeed() { return worker_->perform(); }
    long rawConnections() const { return sameThread_->connections() + worker_->connections(); }

    // The client's requests by steps: seconds per step, medians over `count` requests.
    struct Split {
        double build = 0;
        double handOffOut = 0;
        double exchange = 0;
        double report = 0;
        double handOffBack = 0;
        int requests = 0;
    };
    std::optional<Split> split(int count) {
        auto& center = platform::NotificationCenter::defaultCenter();
        std::atomic<long long> handedOver{0};
        const auto token = center.addObserver(RequestLogNames::CreateRequest,
                                              [&](const platform::Notification&) { handedOver = SessionMarks::now(); });
        std::vector<double> build, out, exchange, report, back;
        auto& steps = marks();
        for (int i = 0; i < count; ++i) {
            steps.reset();
            handedOver = 0;
            steps.recording = true;
            long long completed = 0;
            const long long called = SessionMarks::now();
            bool done = false;
            bool succeeded = false;
            NetworkService::shared().getFeed("bench", {}, false, [&](NetworkResult result) {
                completed = SessionMarks::now();
                succeeded = result.isSuccess();
                done = true;
            });
            platform::MainQueue::shared().waitPumping([&] { return done; }, 30);
            // The session's thread lets the transfer go just after it handed the answer over.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (steps.released.load() == 0 && Clock::now() < deadline) std::this_thread::yield();
            steps.recording = false;
            const long long added = steps.added.load();
            const long long answered = steps.answered.load();
            const long long released = steps.released.load();
            if (!done || !succeeded || handedOver == 0 || added == 0 || answered == 0 || released == 0) {
                center.removeObserver(token);
                return std::nullopt;
            }
            auto seconds = [](long long from, long long to) {
                return std::chrono::duration<double>(Clock::duration(to - from)).count();
            };
            build.push_back(seconds(called, handedOver));
            out.push_back(seconds(handedOver, added));
            exchange.push_back(seconds(added, answered));
            report.push_back(seconds(answered, released));
            back.push_back(seconds(released, completed));
        }
        center.removeObserver(token);
        return Split{median(build), median(out), median(exchange), median(report), median(back), count};
    }

    static std::string splitText(const Split& split) {
        return "per request, medians of " + std::to_string(split.requests) + " (us): build " +
               microseconds(split.build) + ", hand-off out " + microseconds(split.handOffOut) + ", exchange " +
               microseconds(split.exchange) + ", report " + microseconds(split.report) + ", hand-off back " +
               microseconds(split.handOffBack);
    }

private:
    RequestPath() {
        const std::string base = backend.baseURL();
        backend.route("POST", "/v2/session/open", testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        backend.route("GET", "/v2/feed/bench", testing::BackendAnswer::jsonText(testing::fixtureText("feed.json", base)));
        prepareHost("request-path");
        pointAt(backend.host(), backend.caBundlePath(), "bench-user");
        openSession();

        // The references replay the library's own request: URL, query and header fields.
        backend.clearRequests();
        if (!sdkFeed() || backend.requests().empty()) {
            std::fprintf(stderr, "bench: the feed request failed\n");
            std::exit(1);
        }
        const testing::RecordedRequest sent = backend.requests().back();
        url_ = base + sent.path + (sent.query.empty() ? "" : "?" + sent.query);
        for (const auto& [name, value] : sent.headers) {
            if (name == "Host" || name == "Content-Length") continue;
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        }
        sameThread_ = std::make_unique<RawFeed>(url_, headers_, backend.caBundlePath());
        worker_ = std::make_unique<RawWorker>(url_, headers_, backend.caBundlePath());
        // Like the library's, the references' connections are open before the first timed
        // request (otherwise a handshake would be timed in the first run only).
        if (!sameThreadFeed() || !workerFeed()) {
            std::fprintf(stderr, "bench: the raw feed request failed\n");
            std::exit(1);
        }
    }

    std::string url_;
    curl_slist* headers_ = nullptr;
    std::unique_ptr<RawFeed> sameThread_;
    std::unique_ptr<RawWorker> worker_;
};

void noteConnections(RequestPath& path) {
    const auto counts = path.backend.connectionCounts();
    Figures::shared().note(
        "request_overhead",
        "connections opened by the client over the whole run (session opening included): " +
            std::to_string(counts.connections - static_cast<std::size_t>(path.rawConnections())) +
            "; TLS handshakes of the run, all clients: " + std::to_string(counts.handshakes) + " (" +
            std::to_string(counts.resumedHandshakes) + " resumed)");
}

void RequestOverhead(benchmark::State& state) {
    RequestPath& path = RequestPath::shared();
    // Each repetition is a call of its own; the notes come after the last.
    static std::vector<double> sameThreadRatios;
    static int repetition = 0;
    for (auto _ : state) {
        // One request of each in turn, so that all see the same moments of the machine.
        bool ok = true;
        double sdk = 0;
        double worker = 0;
        double sameThread = 0;
        for (int i = 0; i < kRequestsPerBatch && ok; ++i) {
            sdk += secondsOf([&] { ok = path.sdkFeed(); });
            if (ok) worker += secondsOf([&] { ok = path.workerFeed(); });
            if (ok) sameThread += secondsOf([&] { ok = path.sameThreadFeed(); });
        }
        if (!ok) {
            failFigure(state, "request_overhead: a request failed");
            return;
        }
        state.SetIterationTime(sdk);
        Figures::shared().add("request_overhead", sdk / worker,
                              "raw libcurl on a worker thread, one kept easy handle, same URL and headers, "
                              "handed each request and handing back each result through a condition variable; " +
                                  std::to_string(kRequestsPerBatch) + " sequential feed GETs each, taken in turn",
                              1.1);
        sameThreadRatios.push_back(sdk / sameThread);
        Figures::shared().note("request_overhead_time",
                               microseconds(sdk / kRequestsPerBatch) + " us per request through the client, " +
                                   microseconds(worker / kRequestsPerBatch) + " us with raw libcurl on a worker, " +
                                   microseconds(sameThread / kRequestsPerBatch) +
                                   " us with raw libcurl on the caller's thread (last run)");
    }
    if (++repetition < kRepetitions) return;
    if (!sameThreadRatios.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f (min %.3f; %zu runs)", median(sameThreadRatios),
                      *std::min_element(sameThreadRatios.begin(), sameThreadRatios.end()), sameThreadRatios.size());
        Figures::shared().note("request_overhead_same_thread",
                               std::string(text) +
                                   ": the same requests against raw libcurl on the caller's thread, no hand-offs");
    }
    if (const auto split = path.split(kSplitRequests)) {
        Figures::shared().note("request_split", RequestPath::splitText(*split));
    } else {
        failFigure(state, "request_split: a request failed or a step was not seen");
        return;
    }
    noteConnections(path);
}
BENCHMARK(RequestOverhead)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

void RequestOverheadOneCPU(benchmark::State& state) {
    RequestPath& path = RequestPath::shared();
    static int repetition = 0;
    const OnOneProcessor pinned;
    if (!pinned.pinned()) {
        failFigure(state, "request_overhead_one_cpu: the threads could not be put on one processor");
        return;
    }
    for (auto _ : state) {
        bool ok = true;
        double sdk = 0;
        double sameThread = 0;
        for (int i = 0; i < kRequestsPerBatch && ok; ++i) {
            sdk += secondsOf([&] { ok = path.sdkFeed(); });
            if (ok) sameThread += secondsOf([&] { ok = path.sameThreadFeed(); });
        }
        if (!ok) {
            failFigure(state, "request_overhead_one_cpu: a request failed");
            return;
        }
        state.SetIterationTime(sdk);
        Figures::shared().add("request_overhead_one_cpu", sdk / sameThread,
                              "every thread on one processor; raw libcurl on the caller's thread, one kept easy "
                              "handle, same URL and headers; " +
                                  std::to_string(kRequestsPerBatch) + " sequential feed GETs each, taken in turn",
                              1.25);
        Figures::shared().note("request_overhead_one_cpu_time",
                               microseconds(sdk / kRequestsPerBatch) + " us per request through the client, " +
                                   microseconds(sameThread / kRequestsPerBatch) +
                                   " us with raw libcurl (last run, processor " + std::to_string(pinned.processor()) +
                                   ")");
    }
    if (++repetition < kRepetitions) return;
    if (const auto split = path.split(kSplitRequests)) {
        Figures::shared().note("request_split_one_cpu", RequestPath::splitText(*split));
    } else {
        failFigure(state, "request_split_one_cpu: a request failed or a step was not seen");
    }
}
BENCHMARK(RequestOverheadOneCPU)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

void SessionLossRequest(benchmark::State& state) {
    RequestPath& path = RequestPath::shared();
    auto& network = NetworkService::shared();
    auto& main = platform::MainQueue::shared();
    for (auto _ : state) {
        network.setSession(std::nullopt);
        bool ok = true;
        const double gated = secondsOf([&] { ok = path.sdkFeed(); });

        network.setSession(std::nullopt);
        bool done = false;
        const double byHand = secondsOf([&] {
            main.asyncAfter(kGateDelay, [&] {
                SessionService::openSession([&](bool opened, std::optional<std::string>) {
                    if (!opened) {
                        ok = false;
                        done = true;
                        return;
                    }
                    network.getFeed("bench", {}, false, [&](NetworkResult result) {
                        ok = ok && result.isSuccess();
                        done = true;
                    });
                });
            });
            main.waitPumping([&] { return done; }, 30);
        });
        if (!ok || !done) {
            failFigure(state, "session_loss_request: a request failed");
            return;
        }
        state.SetIterationTime(gated);
        Figures::shared().add("session_loss_request", gated / byHand,
                              "one 0.01 s wait, a session opening and the request, run by hand", 1.1);
    }
}
BENCHMARK(SessionLossRequest)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
