#pragma once
// One request of a custom URL scheme, handed to the scheme's handler, and the channel for its
// answer: a response, then any number of data chunks, then `didFinish` — or
// `didFailWithError` at any point.
//
// The platform's rules are enforced: every call must come from the main thread; no data
// before the response; one response; `didFinish` only after a response; nothing after
// finishing, failing or being stopped by the web view. A call that breaks a rule is ignored
// and recorded as a violation (never a crash). The task's identity is its address (the
// shared_ptr), as a dictionary key of the platform's would be.
//
// `request()` may be read from any thread; `answer()` is a snapshot of what the task received.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/web/URLSchemeTaskViolation.h"
#include "KestrevaneSDK/platform/web/WebError.h"

namespace kestrevane::platform {

class URLSchemeTask {
public:
    enum class State {
        /// Handed to the handler; no response yet.
        started,
        /// A response arrived; data may follow.
        responding,
        finished,
        failed,
        /// The web view withdrew the task (`webViewStop`).
        stopped,
    };

    /// Everything the task received, as a snapshot.
    struct Answer {
        State state = State::started;
        std::optional<HTTPURLResponse> response;
        std::vector<Data> chunks;
        std::optional<WebError> error;
        std::vector<URLSchemeTaskViolation> violations;

        /// The chunks joined.
        Data body() const;
    };

    /// Called with each violation as it is recorded (on the violating thread).
    using ViolationSink = std::function<void(const URLSchemeTaskViolation&)>;

    explicit URLSchemeTask(URLRequest request, ViolationSink sink = {});

    const URLRequest& request() const { return request_; }
    std::uint64_t identifier() const { return identifier_; }

    void didReceive(const HTTPURLResponse& response);
    void didReceive(const Data& data);
    /// The same, taking the bytes over instead of copying them.
    void didReceive(Data&& data);
    void didFinish();
    void didFailWithError(const WebError& error);

    State state() const;
    Answer answer() const;
    std::vector<URLSchemeTaskViolation> violations() const;
    /// True once finished or failed.
    bool isComplete() const;

    /// Marks the task stopped (the web view does this before calling `webViewStop`); false
    /// when it was complete or stopped already.
    bool markStopped();

private:
    bool admit(const char* call);
    void violate(URLSchemeTaskViolation::Kind kind, const char* call, std::string message);

    const URLRequest request_;
    const std::uint64_t identifier_;
    const ViolationSink sink_;
    mutable std::mutex mutex_;
    Answer answer_;
};

} // namespace kestrevane::platform
