#pragma once
// Internal to net/: one task's transfer on a curl easy handle, driven by URLSessionEngine on
// its thread. It builds the request, collects the response head and body (memory, temporary
// file or delegate calls), evaluates server trust on new TLS connections and maps curl's
// failures to URLError codes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <openssl/x509.h>

#include "KestrevaneSDK/platform/net/BodyPartsStream.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/ResponseDisposition.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLSessionTask.h"

namespace kestrevane::platform {

class URLSession;
class URLSessionEngine;

class CurlTransfer {
public:
    using Clock = std::chrono::steady_clock;

    CurlTransfer(URLSessionEngine& engine, std::shared_ptr<URLSessionTask> task, std::weak_ptr<URLSession> session);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    /// Builds the easy handle; an error when the request cannot be sent.
    std::optional<URLError> prepare();
    CURL* handle() const { return easy_; }
    std::uint64_t identifier() const;
    URLSessionEngine& engine() { return engine_; }
    bool inMulti = false;

    /// curl finished the transfer; true when the task has ended (false while a delegate's
    /// response disposition is awaited).
    bool complete(CURLcode code);
    /// Ends the task with `error` (time-out, refused request).
    void fail(const URLError& error);
    /// Ends the task as cancelled.
    void cancel();
    /// A delegate's answer to the response; true when the task has ended.
    bool applyDisposition(ResponseDisposition disposition);
    /// The delegate has caught up with the body handed to it: a held transfer goes on.
    void resumeDelivery();
    /// Body bytes handed to the delegate queue and not yet delivered, beyond which the
    /// transfer waits (a slow delegate would otherwise see the whole body queued in memory),
    /// and the level at which it goes on.
    static constexpr std::size_t kMostUndeliveredBytes = std::size_t{2} << 20;
    static constexpr std::size_t kResumeUndeliveredBytes = std::size_t{512} << 10;
    /// When the idle time-out runs out; nullopt while waiting for the delegate.
    std::optional<Clock::time_point> idleDeadline() const;
    URLError timeoutError() const;
    /// Evaluates a server's chain and asks the delegate; 1 lets the handshake go on.
    int verify(X509_STORE_CTX* context);
    /// The largest announced body length reserved in advance.
    static constexpr std::int64_t kMaximumReservedBody = std::int64_t{256} << 20;

private:
    enum class Disposition { pending, allowed };

    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* self);
    static int seekCallback(void* self, curl_off_t offset, int origin);
    static int progressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                                curl_off_t uploadNow);
    static int prerequestCallback(void* self, char* primaryIP, char* localIP, int primaryPort, int localPort);
    /// Evaluates the trust of a connection whose TLS session was resumed (no certificate was
    /// exchanged, so the verify callback did not run); true lets the request go.
    bool verifyResumedConnection();
    /// Evaluates `context`'s chain for the request's host and asks the delegate; 1 trusts.
    int evaluateTrust(X509_STORE_CTX* context);
    void reserveBody();
    size_t onHeader(std::string_view line);
    size_t onBody(const char* data, size_t length);
    void touch() { lastActivity_ = Clock::now(); }
    void buildResponse(std::optional<int> statusCode = std::nullopt);
    /// Asks the session's delegate whether the redirect whose head just ended may be followed.
    bool redirectAllowed();
    /// How long the engine thread waits for a delegate's answer: one idle time-out from now.
    Clock::time_point answerDeadline() const;
    /// True when a wait for a delegate's answer must end at once (task cancelled, session ending).
    bool waitIsAbandoned() const;
    void postResponse();
    void postData(Data data);
    void finishWith(URLSessionTask::Outcome outcome);
    URLError errorFor(CURLcode code) const;
    std::optional<URL> currentURL() const;
    std::shared_ptr<URLSession> lockedSession() const { return session_.lock(); }

    URLSessionEngine& engine_;
    std::shared_ptr<URLSessionTask> task_;
    std::weak_ptr<URLSession> session_;

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::string urlText_;
    Data requestBody_;
    std::unique_ptr<BodyPartsStream> bodyParts_; // a body sent from parts
    bool bodyPartsFailed_ = false;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    double idleTimeout_ = 60;

    HTTPHeaders headers_;
    std::optional<HTTPURLResponse> response_;
    Data body_;
    std::FILE* file_ = nullptr;
    std::string filePath_;
    bool writeFailed_ = false;
    bool bodyTooLarge_ = false;

    Disposition disposition_ = Disposition::allowed;
    bool responsePosted_ = false;
    bool paused_ = false;
    // Body bytes on their way to the delegate; `waiting` is set while the transfer is held
    // for them (the delivery that takes it asks the engine to go on).
    struct Undelivered {
        std::atomic<std::size_t> bytes{0};
        std::atomic<bool> waiting{false};
    };
    std::shared_ptr<Undelivered> undelivered_ = std::make_shared<Undelivered>();
    bool heldForDelivery_ = false;
    std::optional<URLSessionTask::Outcome> deferred_;

    Clock::time_point lastActivity_ = Clock::now();
    curl_off_t lastDownloaded_ = 0;
    curl_off_t lastUploaded_ = 0;

    int statusCode_ = 0;              // of the head being received
    bool redirectRefused_ = false;    // the transfer stopped at a refused redirect

    bool challengeCancelled_ = false;
    bool challengeTimedOut_ = false;
    bool resumedTrustRefused_ = false; // a resumed connection's trust was refused before sending
    int verifyError_ = 0;
};

} // namespace kestrevane::platform
