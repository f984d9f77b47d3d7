#pragma once
// One queued request of the network client, shared by the queue and its running request.
//
// The caller fills `api`, `method`, `parametrs`, `body`, `complete` (and, when it decodes the
// answer itself, `completesWhereAnswered`) before handing the task to `NetworkService::enqueue`;
// the client owns the other fields. `complete` is called exactly once, on the main queue (or
// where the outcome is known), whatever becomes of the task (answered, failed, or dropped when
// the queue is emptied) — except for a session-opening task, whose waiting openers are told
// through their own continuations instead (see SessionService.h).
//
// The mutable fields are read and written by the client under its lock only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/ClosingIdentity.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/network/NetworkServiceAPI.h"
#include "KestrevaneSDK/network/NetworkServiceMethod.h"
#include "KestrevaneSDK/network/RequestParameters.h"
#include "KestrevaneSDK/network/SessionIdentity.h"
#include "KestrevaneSDK/network/SessionWaiters.h"
#include "KestrevaneSDK/network/TaskState.h"

namespace kestrevane {

class NetworkTask {
public:
    using Completion = std::function<void(NetworkResult)>;

    std::optional<NetworkServiceAPI> api;
    std::optional<NetworkServiceMethod> method;
    std::optional<RequestParameters> parametrs;
    /// A JSON object; absent means no body.
    std::optional<nlohmann::ordered_json> body;
    Completion complete;
    /// `complete` runs where the outcome is known (for an answer: on the client's serial queue
    /// of answers) instead of on the main queue.
    bool completesWhereAnswered = false;

    // ---- owned by the client -------------------------------------------------------------
    TaskState state = TaskState::created;
    /// 424 answers of this task.
    std::int64_t retryCount = 0;
    /// 429 answers of this task.
    std::int64_t tooManyRequestsCount = 0;
    /// The request-log id of the current attempt.
    std::optional<std::string> requestID;
    /// Session opening only: the openers to tell when the task is dropped.
    std::shared_ptr<SessionWaiters> sessionWaiters;
    /// Session opening only: the identity it is made for (its body and its "X-User-id").
    std::optional<SessionIdentity> openedFor;
    /// Session closing, and a statistics update queued while a session exists: captured when
    /// the task entered the queue. An update that carries a session does not wait for another.
    std::optional<ClosingIdentity> closingIdentity;
    /// While the task waits for a session: the uptime by which one must have come (its wait
    /// began, or the session it waited for was dropped, one request time-out before).
    std::optional<double> sessionWaitDeadline;
    /// Set once the task's outcome was handed on; nothing is delivered twice.
    std::atomic<bool> finished{false};

    bool isSessionOpen() const { return api == NetworkServiceAPI::sessionOpen; }
};

} // namespace kestrevane
