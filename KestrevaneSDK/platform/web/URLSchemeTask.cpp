/*
 * Records the answer a scheme handler gives to one request and relays it to an optional receiver.
 * Each answering call takes the mutex, passes the shared checks in admit, then its own state
 * check, and updates the answer; only after the lock is released does the receiver hear of it. A
 * refused call changes nothing but the violation list. The state moves from started through
 * responding to finished, or to failed or stopped from either of the first two, and never leaves
 * those last three.
 */
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"

#include <atomic>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::platform {

namespace {
// Atomic, so tasks constructed on different threads at once still get distinct identifiers,
// counting from 1.
std::atomic<std::uint64_t> nextIdentifier{1};
} // namespace

Data URLSchemeTask::Answer::body() const {
    Data joined;
    for (const auto& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
    return joined;
}

// Adds up the recorded sizes rather than the chunks, so the total is right for a counting task
// too: sizes 3 and 5 give 8 while body() is empty.
std::uint64_t URLSchemeTask::Answer::bodyLength() const {
    std::uint64_t length = 0;
    for (const auto size : chunkSizes) length += size;
    return length;
}

URLSchemeTask::URLSchemeTask(URLRequest request, ViolationSink sink, Body body, std::shared_ptr<Receiver> receiver)
    : request_(std::move(request)),
      identifier_(nextIdentifier.fetch_add(1)),
      sink_(std::move(sink)),
      body_(body),
      receiver_(std::move(receiver)) {}

// Runs with the mutex held, and so does the sink. A sink must not call back into state(), answer()
// or another locking method of this task, as the mutex is not recursive.
void URLSchemeTask::violate(URLSchemeTaskViolation::Kind kind, const char* call, std::string message) {
    answer_.violations.push_back(URLSchemeTaskViolation{kind, call, std::move(message)});
    if (sink_) sink_(answer_.violations.back());
}

// Checks the rules shared by every call; the caller holds the lock.
bool URLSchemeTask::admit(const char* call) {
    // The thread is checked first, so a call from another thread on a stopped task is recorded as
    // callOffMainThread, not callAfterStop.
    if (!MainQueue::isMainThread()) {
        violate(URLSchemeTaskViolation::Kind::callOffMainThread, call,
                std::string(call) + " must be called on the main thread");
        return false;
    }
    if (answer_.state == State::stopped) {
        violate(URLSchemeTaskViolation::Kind::callAfterStop, call, "This task has already been stopped");
        return false;
    }
    if (answer_.state == State::finished || answer_.state == State::failed) {
        violate(URLSchemeTaskViolation::Kind::callAfterCompletion, call,
                std::string(call) + " called on a task that already finished or failed");
        return false;
    }
    return true;
}

// Each call records under the lock and passes an accepted call on to the receiver after it,
// so that a receiver may stop the task (its page went away) from within.
void URLSchemeTask::didReceive(const HTTPURLResponse& response) {
    {
        std::lock_guard lock(mutex_);
        if (!admit("didReceiveResponse")) return;
        if (answer_.state == State::responding) {
            violate(URLSchemeTaskViolation::Kind::secondResponse, "didReceiveResponse",
                    "A response was already sent for this task");
            return;
        }
        answer_.response = response;
        answer_.state = State::responding;
    }
    if (receiver_) receiver_->taskDidReceiveResponse(response);
}

void URLSchemeTask::didReceive(const Data& data) {
    {
        std::lock_guard lock(mutex_);
        if (!admit("didReceiveData")) return;
        if (answer_.state != State::responding) {
            violate(URLSchemeTaskViolation::Kind::dataBeforeResponse, "didReceiveData",
                    "No response has been sent for this task");
            return;
        }
        answer_.chunkSizes.push_back(data.size());
        // The size is recorded in both modes, but the bytes are copied only for a collecting task.
        if (body_ == Body::collected) answer_.chunks.push_back(data);
    }
    if (receiver_) receiver_->taskDidReceiveData(data);
}

void URLSchemeTask::didFinish() {
    {
        std::lock_guard lock(mutex_);
        if (!admit("didFinish")) return;
        if (answer_.state != State::responding) {
            violate(URLSchemeTaskViolation::Kind::finishBeforeResponse, "didFinish",
                    "No response has been sent for this task");
            return;
        }
        answer_.state = State::finished;
    }
    if (receiver_) receiver_->taskDidFinish();
}

void URLSchemeTask::didFailWithError(const WebError& error) {
    {
        std::lock_guard lock(mutex_);
        // No check for a response follows, unlike in didFinish: a task may fail while still in the
        // started state.
        if (!admit("didFailWithError")) return;
        answer_.error = error;
        answer_.state = State::failed;
    }
    if (receiver_) receiver_->taskDidFail(error);
}

URLSchemeTask::State URLSchemeTask::state() const {
    std::lock_guard lock(mutex_);
    return answer_.state;
}

URLSchemeTask::Answer URLSchemeTask::answer() const {
    std::lock_guard lock(mutex_);
    // Copies the whole answer under the lock, including any collected chunks, so the caller's
    // snapshot does not change with later calls.
    return answer_;
}

std::vector<URLSchemeTaskViolation> URLSchemeTask::violations() const {
    std::lock_guard lock(mutex_);
    return answer_.violations;
}

bool URLSchemeTask::isComplete() const {
    std::lock_guard lock(mutex_);
    return answer_.state == State::finished || answer_.state == State::failed;
}

bool URLSchemeTask::markStopped() {
    {
        std::lock_guard lock(mutex_);
        // Only the first stop of an unfinished task gets past this, so the receiver is told of a
        // stop at most once and never after a finish or failure.
        if (answer_.state != State::started && answer_.state != State::responding) return false;
        answer_.state = State::stopped;
    }
    if (receiver_) receiver_->taskWasStopped();
    return true;
}

} // namespace kestrevane::platform
