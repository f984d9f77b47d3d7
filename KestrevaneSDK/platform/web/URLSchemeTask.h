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
// The data is handed on, not kept: a web engine passes each chunk to its decoder or player and
// holds none of it, so a task records only the size of each chunk (`Answer::chunkSizes`) and
// the bytes stay with the caller, whose memory for a long stream stays at one chunk. A task
// made with `Body::collected` also keeps a copy of every chunk (`Answer::chunks`), for a
// caller that reads the body back.
//
// `request()` may be read from any thread; `answer()` is a snapshot of what the task received.
//
// An engine that shows the answer to a page gives the task a receiver: each accepted call is
// passed on to it (on the main thread, after the task recorded it), and so is the web view's
// stop.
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

    /// Whether the task keeps the data it receives (see above).
    enum class Body {
        /// Sizes only: the bytes stay with the caller.
        counted,
        /// Sizes and a copy of every chunk.
        collected,
    };

    /// Everything the task received, as a snapshot.
    struct Answer {
        State state = State::started;
        std::optional<HTTPURLResponse> response;
        /// The size of every data chunk accepted, in order.
        std::vector<std::size_t> chunkSizes;
        /// The chunks themselves, only for a task that collects them.
        std::vector<Data> chunks;
        std::optional<WebError> error;
        std::vector<URLSchemeTaskViolation> violations;

        /// The collected chunks joined (empty for a task that only counts).
        Data body() const;
        /// Bytes accepted, counted or collected.
        std::uint64_t bodyLength() const;
    };

    /// Called with each violation as it is recorded (on the violating thread).
    using ViolationSink = std::function<void(const URLSchemeTaskViolation&)>;

    /// Takes the answer on to the page (see above). Main thread.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        virtual void taskDidReceiveResponse(const HTTPURLResponse& response) = 0;
        virtual void taskDidReceiveData(const Data& data) = 0;
        virtual void taskDidFinish() = 0;
        virtual void taskDidFail(const WebError& error) = 0;
        /// The web view withdrew the task: nothing more comes.
        virtual void taskWasStopped() = 0;
    };

    explicit URLSchemeTask(URLRequest request, ViolationSink sink = {}, Body body = Body::counted,
                           std::shared_ptr<Receiver> receiver = nullptr);

    const URLRequest& request() const { return request_; }
    std::uint64_t identifier() const { return identifier_; }
    Body body() const { return body_; }

    void didReceive(const HTTPURLResponse& response);
    /// One chunk of the body. The task reads it during the call and never keeps a reference.
    void didReceive(const Data& data);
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
    const Body body_;
    const std::shared_ptr<Receiver> receiver_;
    mutable std::mutex mutex_;
    Answer answer_;
};

} // namespace kestrevane::platform
