// The request path against the local HTTPS backend (Nagle off, kept-alive connections):
//
// request_overhead      sequential feed requests through the client ÷ raw libcurl re-using one
//                       easy handle for the same URL and headers.
// session_loss_request  the first feed request after the session was lost (it waits at the
//                       session gate, opens a session, then sends) ÷ the same steps run by hand:
//                       one gate delay, a session opening, then the request.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr int kRequestsPerBatch = 200;
constexpr double kGateDelay = 0.01; // the client's session gate

// The backend, the library pointed at it with an open session, and a raw libcurl client that
// sends what the library sends.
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

    /// Sends the library's last feed request again through one kept easy handle; false on failure.
    bool rawFeed() {
        body_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK) return false;
        long connects = 0;
        curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
        rawConnections_ += connects;
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200 && !body_.empty();
    }

    long rawConnections() const { return rawConnections_; }

private:
    RequestPath() {
        const std::string base = backend.baseURL();
        backend.route("POST", "/v2/session/open", testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        backend.route("GET", "/v2/feed/bench", testing::BackendAnswer::jsonText(testing::fixtureText("feed.json", base)));
        prepareHost("request-path");
        pointAt(backend.host(), backend.caBundlePath(), "bench-user");
        openSession();

        // The reference replays the library's own request: URL, query and header fields.
        backend.clearRequests();
        if (!sdkFeed() || backend.requests().empty()) {
            std::fprintf(stderr, "bench: the feed request failed\n");
            std::exit(1);
        }
        const testing::RecordedRequest sent = backend.requests().back();
        url_ = base + sent.path + (sent.query.empty() ? "" : "?" + sent.query);
        easy_ = curl_easy_init();
        for (const auto& [name, value] : sent.headers) {
            if (name == "Host" || name == "Content-Length") continue;
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_CAINFO, backend.caBundlePath().c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
            static_cast<std::string*>(body)->append(data, size * count);
            return size * count;
        });
        // Like the library's, the reference's connection is open before the first timed
        // request (otherwise its handshake would be timed in the first run only).
        if (!rawFeed()) {
            std::fprintf(stderr, "bench: the raw feed request failed\n");
            std::exit(1);
        }
    }

    std::string url_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
    long rawConnections_ = 0;
};

void RequestOverhead(benchmark::State& state) {
    RequestPath& path = RequestPath::shared();
    for (auto _ : state) {
        // One request of each in turn, so that both see the same moments of the machine.
        bool ok = true;
        double sdk = 0;
        double raw = 0;
        for (int i = 0; i < kRequestsPerBatch && ok; ++i) {
            sdk += secondsOf([&] { ok = path.sdkFeed(); });
            if (ok) raw += secondsOf([&] { ok = path.rawFeed(); });
        }
        if (!ok) {
            failFigure(state, "request_overhead: a request failed");
            return;
        }
        state.SetIterationTime(sdk);
        Figures::shared().note("request_overhead_time", std::to_string(static_cast<int>(sdk * 1e6 / kRequestsPerBatch)) +
                                                            " us per request through the client, " +
                                                            std::to_string(static_cast<int>(raw * 1e6 / kRequestsPerBatch)) +
                                                            " us with raw libcurl (last run)");
        Figures::shared().add("request_overhead", sdk / raw,
                              "raw libcurl, one kept easy handle, same URL and headers; " +
                                  std::to_string(kRequestsPerBatch) + " sequential feed GETs each, taken in turn",
                              1.3);
    }
    const auto counts = path.backend.connectionCounts();
    Figures::shared().note(
        "request_overhead",
        "connections opened by the client over the whole run (session opening included): " +
            std::to_string(counts.connections - static_cast<std::size_t>(path.rawConnections())) +
            "; TLS handshakes of the run, both clients: " + std::to_string(counts.handshakes) + " (" +
            std::to_string(counts.resumedHandshakes) + " resumed)");
}
BENCHMARK(RequestOverhead)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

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
