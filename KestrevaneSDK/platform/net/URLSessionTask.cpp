#include "KestrevaneSDK/platform/net/URLSessionTask.h"

#include <utility>

#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"
#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane::platform {

URLSessionTask::URLSessionTask(Kind kind, std::shared_ptr<URLSession> session, std::uint64_t identifier,
                               URLRequest request)
    : kind_(kind), identifier_(identifier), request_(std::move(request)), session_(std::move(session)) {}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<URLError> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::shared_ptr<URLSession> URLSessionTask::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void URLSessionTask::setResponse(const HTTPURLResponse& response) {
    std::lock_guard lock(mutex_);
    response_ = response;
}

void URLSessionTask::resume() {
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) return;
        state_ = State::running;
        inFlight_ = true;
        WorkInFlight::begin();
        session = session_;
    }
    if (session) session->start(shared_from_this());
}

void URLSessionTask::cancel() {
    bool started = false;
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed || state_ == State::canceling) return;
        started = state_ == State::running; // resumed: the engine has (or will have) its transfer
        state_ = State::canceling;
        session = session_;
    }
    cancelRequested_ = true;
    if (!started || !session) {
        finish({std::nullopt, std::nullopt, std::nullopt, URLError::make(URLError::Code::cancelled, request_.url)});
        return;
    }
    session->cancel(*this);
}

bool URLSessionTask::finish(Outcome outcome) {
    std::shared_ptr<URLSession> session;
    bool wasInFlight = false;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return false;
        state_ = State::completed;
        wasInFlight = std::exchange(inFlight_, false);
        // A transfer sets its response as soon as the head is in; the outcome carries the same.
        if (outcome.response && !response_) response_ = outcome.response;
        error_ = outcome.error;
        session = std::move(session_);
    }
    if (!session) return true;
    auto queue = session->delegateQueue();
    // The session travels with the report, so it is released on the delegate queue.
    queue->async([self = shared_from_this(), session = std::move(session), outcome = std::move(outcome)]() mutable {
        self->deliver(*session, outcome);
    });
    if (wasInFlight) WorkInFlight::end(); // handed on: the delegate queue has the report
    return true;
}

} // namespace kestrevane::platform
