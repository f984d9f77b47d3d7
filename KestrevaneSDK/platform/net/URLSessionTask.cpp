#include "KestrevaneSDK/platform/net/URLSessionTask.h"

#include <utility>

#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"
#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane::platform {

namespace {
// Only a report that carries little may be run by a hold: the handler of a large body writes
// or decodes it, and the thread that holds (the session's own) moves no transfer meanwhile.
constexpr std::size_t kLargestHeldBody = 256 * 1024;
} // namespace

thread_local URLSessionTask::HeldReport* URLSessionTask::heldReport_ = nullptr;

URLSessionTask::HeldReport::HeldReport() { heldReport_ = this; }

URLSessionTask::HeldReport::~HeldReport() {
    heldReport_ = nullptr;
    if (report_) queue_->async(std::move(report_));
    if (std::exchange(counted_, false)) WorkInFlight::end();
}

void URLSessionTask::HeldReport::send() {
    heldReport_ = nullptr;
    if (!report_) return;
    auto queue = std::move(queue_);
    auto report = std::move(report_);
    report_ = nullptr;
    // Run here, the report still drops what it holds (the session among it) on the queue.
    const bool ran = queue->runHereIfIdle([&report] {
        auto run = std::move(report);
        run();
    });
    if (!ran) queue->async(std::move(report));
    if (std::exchange(counted_, false)) WorkInFlight::end();
}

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
    const bool small = !outcome.filePath && (!outcome.data || outcome.data->size() <= kLargestHeldBody);
    auto queue = session->delegateQueue();
    // The session travels with the report, so it is released on the delegate queue.
    auto report = [self = shared_from_this(), session = std::move(session), outcome = std::move(outcome)]() mutable {
        self->deliver(*session, outcome);
        // A report run on the session's own thread must not let the last handle go there (its
        // thread could then only be left to run out, not be joined): a worker of the delegate
        // queue lets it go.
        if (session.use_count() == 1) {
            auto queue = session->delegateQueue();
            queue->async([last = std::move(session)] {});
        }
    };
    if (HeldReport* held = heldReport_; held != nullptr && !held->report_ && small) {
        held->queue_ = std::move(queue);
        held->report_ = std::move(report);
        held->counted_ = wasInFlight; // the hold ends the count once the report has run or is queued
        return true;
    }
    queue->async(std::move(report));
    if (wasInFlight) WorkInFlight::end(); // handed on: the delegate queue has the report
    return true;
}

} // namespace kestrevane::platform
