#pragma once
// One transfer of a URL session. Tasks are made suspended by the session; `resume()` starts
// them. Whatever happens (success, HTTP error status, transport failure, `cancel()`), a task
// reports its end exactly once, on the session's delegate queue: through its completion
// handler, or to the session's delegate when it has none.
//
// Thread-safe: every member may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane::platform {

class URLSession;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };

    virtual ~URLSessionTask() = default;
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    /// Unique within its session, from 1 up.
    std::uint64_t taskIdentifier() const { return identifier_; }
    State state() const;
    const URLRequest& originalRequest() const { return request_; }
    /// The response once its head arrived.
    std::optional<HTTPURLResponse> response() const;
    /// The failure, once the task completed with one.
    std::optional<URLError> error() const;
    std::int64_t countOfBytesReceived() const { return bytesReceived_.load(); }
    /// The expected body length; -1 while unknown.
    std::int64_t countOfBytesExpectedToReceive() const { return bytesExpected_.load(); }

    /// Starts a suspended task; does nothing otherwise. A URL whose scheme is not http or
    /// https fails with `unsupportedURL`.
    void resume();
    /// Ends the task promptly; it completes with `cancelled` unless it already completed.
    /// A task cancelled before `resume()` completes with `cancelled` too.
    void cancel();

protected:
    enum class Kind { data, streamingData, download };

    // What the task ended with; handed to `deliver` on the delegate queue.
    struct Outcome {
        std::optional<Data> data;
        std::optional<std::string> filePath;
        std::optional<HTTPURLResponse> response;
        std::optional<URLError> error;
    };

    URLSessionTask(Kind kind, std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request);
    /// Reports the outcome to the caller; runs on the delegate queue, once.
    virtual void deliver(URLSession& session, Outcome& outcome) = 0;

private:
    friend class URLSession;
    friend class URLSessionEngine;
    friend class CurlTransfer;

    // While one is alive on a thread, a task that finishes on that thread leaves its report
    // here instead of posting it. `send()` then runs it at once when the delegate queue is
    // idle (the report needs no other thread to wake for it), else posts it as usual; a report
    // not sent is posted when the hold ends. One hold per thread at a time.
    class HeldReport {
    public:
        HeldReport();
        ~HeldReport();
        HeldReport(const HeldReport&) = delete;
        HeldReport& operator=(const HeldReport&) = delete;
        void send();

    private:
        friend class URLSessionTask;
        std::shared_ptr<DispatchQueue> queue_;
        std::function<void()> report_;
        bool counted_ = false; // the task's count in `WorkInFlight`, ended once the report is away
    };
    static thread_local HeldReport* heldReport_;

    Kind kind() const { return kind_; }
    std::shared_ptr<URLSession> session() const;
    /// Records the end and schedules `deliver`; false when the task had already ended.
    bool finish(Outcome outcome);
    void setResponse(const HTTPURLResponse& response);
    bool isCancelRequested() const { return cancelRequested_.load(); }

    const Kind kind_;
    const std::uint64_t identifier_;
    const URLRequest request_;

    mutable std::mutex mutex_;
    State state_ = State::suspended;
    std::optional<HTTPURLResponse> response_;
    std::optional<URLError> error_;
    std::shared_ptr<URLSession> session_; // held until the task ends
    bool inFlight_ = false;               // counted in `WorkInFlight` from resume until the report is queued

    std::atomic<bool> cancelRequested_{false};
    std::atomic<std::int64_t> bytesReceived_{0};
    std::atomic<std::int64_t> bytesExpected_{-1};
};

inline int rawValue(URLSessionTask::State state) { return static_cast<int>(state); }

} // namespace kestrevane::platform
