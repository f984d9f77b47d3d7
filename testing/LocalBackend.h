#pragma once
// A local HTTPS (or plain HTTP) server for tests and the demo.
//
// On construction it makes a CA and a server certificate for 127.0.0.1 in a temporary
// folder and listens on 127.0.0.1 at a free port; `stop()` (or destruction) ends every
// connection, joins its threads and removes the folder.
//
// Answers are scripted per method and path (`route`); the most recently added matching route
// wins; a request no route matches gets 404. Every request is recorded before it is
// answered. All members are thread-safe.
//
// Connections are kept alive for any number of requests (until a client closes them, an
// answer drops them or the backend stops) and answers go out without Nagle's delay.
//
// Note for request counts: a client that loses an idle kept-alive connection retries once on
// a new one, so a dropped answer may be recorded twice.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLSessionConfiguration.h"
#include "testing/BackendAnswer.h"
#include "testing/RecordedRequest.h"
#include "testing/RouteMatch.h"
#include "testing/TestCertificates.h"

namespace kestrevane::testing {

class LocalBackend {
public:
    using Handler = std::function<BackendAnswer(const RecordedRequest&)>;

    struct Options {
        bool tls = true;
        TestCertificates::KeyType keyType = TestCertificates::KeyType::rsa;
        TestCertificates::LeafKind leafKind = TestCertificates::LeafKind::caSigned;
        /// Each recorded request wakes a `MainQueue::waitPumping` (a test may be waiting for
        /// it); a benchmark of the client's own wake-ups turns this off.
        bool wakesPumpingWaits = true;
    };

    LocalBackend();
    explicit LocalBackend(Options options);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    /// Ends hanging and delayed answers, closes every connection and joins. Idempotent.
    void stop();

    int port() const;
    /// "127.0.0.1:<port>".
    std::string host() const;
    /// "https://127.0.0.1:<port>" ("http://…" without TLS), no trailing slash.
    std::string baseURL() const;
    /// The base URL followed by `pathAndQuery` (which should start with "/").
    platform::URL url(std::string_view pathAndQuery) const;

    // ---- TLS material (empty strings without TLS) ----------------------------------------
    /// The CA's PEM file, for `URLSessionConfiguration::caBundlePath`.
    std::string caBundlePath() const;
    /// A session configuration trusting this backend's CA.
    platform::URLSessionConfiguration sessionConfiguration() const;
    std::string leafSPKISHA256Base64() const;
    std::string intermediateSPKISHA256Base64() const;
    std::string caSPKISHA256Base64() const;
    Data leafCertificateDER() const;
    Data leafPublicKeyExternalRepresentation() const;

    // ---- routes --------------------------------------------------------------------------
    /// `method` "*" matches every method; "GET" routes also answer "HEAD".
    void route(std::string method, RouteMatch match, BackendAnswer answer);
    /// Answers in turn for repeated calls; the last one repeats.
    void route(std::string method, RouteMatch match, std::vector<BackendAnswer> answers);
    /// Answers computed per request (called on a server thread).
    void route(std::string method, RouteMatch match, Handler handler);
    void clearRoutes();
    /// Bodies of `method` requests matching `match` are written, as they arrive, to a file in
    /// the backend's folder instead of being kept in memory: the record's `bodyFile` names it
    /// (removed with the backend) and its `body` stays empty.
    void saveBodies(std::string method, RouteMatch match);
    /// While held, requests are recorded but their answers wait (a test can look at what the
    /// client did before any answer can reach it); `releaseAnswers` lets them go.
    void holdAnswers();
    void releaseAnswers();

    // ---- connections -----------------------------------------------------------------------
    struct ConnectionCounts {
        /// Connections accepted.
        std::size_t connections = 0;
        /// TLS handshakes completed, and how many of them resumed an earlier TLS session.
        std::size_t handshakes = 0;
        std::size_t resumedHandshakes = 0;
    };
    ConnectionCounts connectionCounts() const;

    // ---- recorded requests ---------------------------------------------------------------
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, const RouteMatch& match) const;
    std::size_t requestCount() const;
    std::optional<RecordedRequest> lastRequest() const;
    /// Pumps the main queue until `count` requests were recorded or `timeoutSeconds` of real
    /// time passed; true when they were. Call on the main thread.
    bool waitForRequests(std::size_t count, double timeoutSeconds = 5) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrevane::testing
