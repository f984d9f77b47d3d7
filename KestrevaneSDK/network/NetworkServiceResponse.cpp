// Answers of queued requests: the request log, the decision by transport error and status,
// the bounded retries and the failure reports. Runs on the URL session's delegate queue; the
// delayed steps run on the main queue.
#include <algorithm>
#include <string>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/RetryAfter.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

namespace {

constexpr const char* kHandler = "taskHandler(data:response:error:)";
constexpr double kOpenRetryDelay = 2.0;
constexpr double kFailedDependencyDelay = 1.0;
constexpr std::int64_t kMaxFailedDependencyAnswers = 3;
constexpr std::int64_t kMaxTooManyRequestsAnswers = 3;

// The log line of a failed answer that raises no request failure of its own: its status, or
// the transport's failure when no answer came.
void logFailedAnswer(const NetworkError& failure, int line) {
    logError(KSVLogLevel::network,
             failure.transportError ? FailureReports::transportLogText(failure)
                                    : FailureReports::statusLogText(failure.statusCode.value_or(0)),
             kHandler, line);
}

} // namespace

void NetworkService::taskHandler(const std::shared_ptr<NetworkTask>& task, const std::string& requestID,
                                 std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                 std::optional<platform::URLError> error) {
    {
        // The answer belongs to the task that was sent; one whose task has left the queue (or
        // an older attempt of it) is dropped without a trace.
        MutexLock lock(mutex_);
        if (!isQueued(task) || task->finished.load() || task->requestID != requestID) return;
    }
    // One buffer for the request log and the completion.
    std::shared_ptr<const Data> body;
    if (data) body = std::make_shared<const Data>(std::move(*data));
    auto& center = platform::NotificationCenter::defaultCenter();
    if (center.hasObserver(RequestLogNames::AppendResponse)) {
        center.post(RequestLogNames::AppendResponse, {{"requestID", requestID}, {"data", body}, {"response", response}});
    }

    const int status = response ? response->statusCode : 0;
    const bool succeeded = !error && status >= 200 && status <= 299;
    // An opening for an identity that is no longer the client's (the user changed while it was
    // under way) is not sent again, and its failure is not the queue's: the requests queued
    // since are the new identity's, and the gate opens a session for them. Its opener hears as
    // of any answer for settings no longer in force. A refusal of access still ends every
    // request: it is the key's.
    if (task->isSessionOpen() && !succeeded && status != 401 && status != 402 && !isForCurrentIdentity(*task)) {
        const auto failure = error ? NetworkError::transport(*error) : NetworkError::httpStatus(status);
        failTask(task, failure, [&] { logFailedAnswer(failure, __LINE__); });
        return;
    }

    if (error) {
        // No report for a request that got no answer; its log line says what the transport met.
        const auto failure = NetworkError::transport(*error);
        if (task->isSessionOpen()) {
            logFailedAnswer(failure, __LINE__);
            noteOpenFailure(failure);
            // Sent again 2 s later; the opening limit ends the attempts.
            const auto generation = this->generation();
            platform::MainQueue::shared().asyncAfter(kOpenRetryDelay, [task, generation] {
                shared().resendHeld(task, generation, true);
            });
            return;
        }
        failTask(task, failure, [&] { logFailedAnswer(failure, __LINE__); });
        return;
    }

    if (task->isSessionOpen()) noteOpenFailure(succeeded ? std::nullopt : std::optional(NetworkError::httpStatus(status)));
    if (succeeded) {
        handleSuccess(task, std::move(body));
    } else if (status == 401 || status == 402) {
        handleAccessRefused(task, status);
    } else if (status == 424) {
        handleFailedDependency(task);
    } else if (status == 429) {
        handleTooManyRequests(task, response);
    } else {
        handleOtherStatus(task, status);
    }
}

void NetworkService::handleSuccess(const std::shared_ptr<NetworkTask>& task, std::shared_ptr<const Data> data) {
    {
        MutexLock lock(mutex_);
        removeLocked(task);
        releaseLocked(task);
    }
    if (!task->isSessionOpen()) {
        performNext();
    } else if (passesIdentityCheck(*task)) {
        // The next request starts once the session service has applied the answer.
        MutexLock lock(mutex_);
        sessionRetry_ = 0;
    } else {
        // The answer is for another user: no session from it; its opener hears of a failure
        // and the next request opens a session for the current settings.
        {
            MutexLock lock(mutex_);
            session_.reset();
            task->state = TaskState::failure;
        }
        performNext();
        deliver(task, NetworkResult::failure(NetworkError::task()));
        return;
    }
    {
        MutexLock lock(mutex_);
        task->state = data ? TaskState::complete : TaskState::failure;
    }
    deliver(task, data ? NetworkResult::success(SharedData(std::move(data))) : NetworkResult::failure(NetworkError::task()));
}

bool NetworkService::isForCurrentIdentity(const NetworkTask& task) const {
    return task.openedFor && task.openedFor->generation == identityGeneration();
}

bool NetworkService::passesIdentityCheck(const NetworkTask& task) const {
    if (!isForCurrentIdentity(task)) return false;
    // In anonymous mode the answer is kept only while the settings name the anonymous user.
    if (!Kestrevane::shared().isAnonymous.load()) return true;
    const auto current = settings();
    return current && current->userID == Settings::anonymousUserID;
}

void NetworkService::handleAccessRefused(const std::shared_ptr<NetworkTask>& task, int status) {
    std::vector<std::shared_ptr<NetworkTask>> dropped;
    {
        MutexLock lock(mutex_);
        task->state = TaskState::failure;
        dropped = takeAllLocked();
    }
    // Every request the refusal drops fails with the refusing answer's status.
    const auto failure = NetworkError::httpStatus(status);
    FailureReports::requestFailure(failure, FailureReports::statusLogText(status), kHandler, __LINE__);
    FailureReports::sessionFailure(status == 401 ? "Access was terminated. Authorization key is not valid."
                                                 : "Access was terminated. Check the management console for details.",
                                   kHandler, __LINE__);
    if (status == 402) deliver(task, NetworkResult::failure(failure));
    finishDropped(dropped, failure);
}

void NetworkService::handleFailedDependency(const std::shared_ptr<NetworkTask>& task) {
    // The task stays first and keeps the runner busy until its retry.
    const auto generation = this->generation();
    platform::MainQueue::shared().asyncAfter(kFailedDependencyDelay, [task, generation] {
        shared().retryFailedDependency(task, generation);
    });
}

void NetworkService::retryFailedDependency(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation) {
    std::vector<std::shared_ptr<NetworkTask>> dropped;
    {
        MutexLock lock(mutex_);
        if (generation != generation_ || !isQueued(task)) return;
        ++task->retryCount;
        if (task->retryCount < kMaxFailedDependencyAnswers) {
            releaseLocked(task);
        } else {
            dropped = takeAllLocked();
        }
    }
    if (dropped.empty()) {
        performNext();
        return;
    }
    const auto failure = NetworkError::httpStatus(424);
    FailureReports::requestFailure(failure, FailureReports::requestFailureMessage, kHandler, __LINE__);
    deliver(task, NetworkResult::failure(failure));
    finishDropped(dropped, failure);
}

void NetworkService::handleTooManyRequests(const std::shared_ptr<NetworkTask>& task,
                                           const std::optional<platform::HTTPURLResponse>& response) {
    // The server's wait holds for every request: the session gate waits it out too.
    const double delay = retryAfterDelay(response ? response->value("Retry-After") : std::nullopt,
                                         platform::Clock::shared().now());
    bool giveUp = false;
    {
        MutexLock lock(mutex_);
        notBeforeUptime_ = std::max(notBeforeUptime_, platform::Clock::shared().uptime() + delay);
        ++task->tooManyRequestsCount;
        giveUp = task->tooManyRequestsCount >= kMaxTooManyRequestsAnswers;
        if (giveUp) {
            removeLocked(task);
            releaseLocked(task);
            task->state = TaskState::failure;
        }
    }
    const auto failure = NetworkError::httpStatus(429);
    if (giveUp) {
        performNext();
        FailureReports::requestFailure(failure, FailureReports::statusLogText(429), kHandler, __LINE__);
        deliver(task, NetworkResult::failure(failure));
        return;
    }
    const auto generation = this->generation();
    platform::MainQueue::shared().asyncAfter(delay, [task, generation] {
        shared().resendHeld(task, generation, false);
    });
    FailureReports::requestFailure(failure, FailureReports::statusLogText(429), kHandler, __LINE__);
}

void NetworkService::resendHeld(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation,
                                bool countsAsOpenFailure) {
    {
        MutexLock lock(mutex_);
        if (generation != generation_) return;
        if (countsAsOpenFailure) ++sessionRetry_;
        if (!isQueued(task)) return;
        releaseLocked(task);
    }
    performNext();
}

void NetworkService::handleOtherStatus(const std::shared_ptr<NetworkTask>& task, int status) {
    const auto failure = NetworkError::httpStatus(status);
    if (task->isSessionOpen()) {
        std::vector<std::shared_ptr<NetworkTask>> dropped;
        {
            MutexLock lock(mutex_);
            task->state = TaskState::failure;
            dropped = takeAllLocked();
        }
        // No request failure for the opening: the log line keeps its status.
        logFailedAnswer(failure, __LINE__);
        FailureReports::sessionFailure(
            "Access was terminated - Session failure. Check the management console for details.", kHandler, __LINE__);
        finishDropped(dropped, failure);
        return;
    }
    failTask(task, failure,
             [&] { FailureReports::requestFailure(failure, FailureReports::statusLogText(status), kHandler, __LINE__); });
}

void NetworkService::failTask(const std::shared_ptr<NetworkTask>& task, const NetworkError& failure,
                              const std::function<void()>& report) {
    {
        MutexLock lock(mutex_);
        task->state = TaskState::failure;
        removeLocked(task);
        releaseLocked(task);
    }
    performNext();
    if (report) report();
    deliver(task, NetworkResult::failure(failure));
}

} // namespace kestrevane
