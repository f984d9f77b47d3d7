// The client's request queue: entering it, the one-at-a-time runner with its session gate,
// building a request with the library's headers, and the session opening with its
// continuations.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/APIRequest.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/network/URLRequest.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

namespace kestrevane {

// What the builder needs of the client's state, taken under the lock: only the fields the
// request carries (copying the whole settings and session for every request cost more than
// building its headers).
struct NetworkService::Snapshot {
    platform::URL url;
    std::string serviceKey;
    std::optional<std::string> userID;       // the settings' user id, as the settings hold it
    std::optional<std::string> language;     // the settings' language
    // Empty while no session is held, as for an opening or a game preload sent before the first
    // session.
    std::optional<std::string> sessionID;
    // The same id is stored on the task; the answer's handler receives this copy together with the
    // task.
    std::string requestID;
};

namespace {

// In seconds. This is the shortest wait before the gate opens a session; scheduleGate lengthens it
// when the server asked for more.
constexpr double kGateDelay = 0.01;
constexpr double kSettingsRetryDelay = 0.5;

// The one test of who may skip the session gate. Openings, closings and game preloads pass, and so
// does a task bound to a session id when it was queued: reading rows of an ended session still go
// out under that id. The runner, enqueue and the wait deadlines all rely on it and must agree.
bool passesWithoutSession(const NetworkTask& task) {
    return task.api == NetworkServiceAPI::sessionOpen || task.api == NetworkServiceAPI::sessionClose ||
           task.api == NetworkServiceAPI::gamePreload ||
           (task.closingIdentity && task.closingIdentity->sessionID.has_value());
}

} // namespace

// ---- bookkeeping (lock held) ------------------------------------------------------------------

std::uint64_t NetworkService::generation() const {
    // Delayed blocks capture this number when they are scheduled and compare it when they run, so
    // work from before a change of generation is ignored.
    MutexLock lock(mutex_);
    return generation_;
}

bool NetworkService::isQueued(const std::shared_ptr<NetworkTask>& task) const {
    return std::find(taskQueue_.begin(), taskQueue_.end(), task) != taskQueue_.end();
}

// Does nothing for a task that is no longer queued. It leaves current_ alone, so a caller that
// drops the running task has to clear that as well.
void NetworkService::removeLocked(const std::shared_ptr<NetworkTask>& task) {
    auto found = std::find(taskQueue_.begin(), taskQueue_.end(), task);
    if (found != taskQueue_.end()) taskQueue_.erase(found);
}

// Clears the running slot only if this task holds it; an answer for an older task cannot free the
// slot of a newer one.
void NetworkService::releaseLocked(const std::shared_ptr<NetworkTask>& task) {
    if (current_ == task) current_.reset();
}

// Empties the queue and the running slot in one step under the lock. The caller owes each returned
// task an outcome, which it gives through finishDropped after unlocking.
std::vector<std::shared_ptr<NetworkTask>> NetworkService::takeAllLocked() {
    std::vector<std::shared_ptr<NetworkTask>> tasks(taskQueue_.begin(), taskQueue_.end());
    taskQueue_.clear();
    current_.reset();
    return tasks;
}

// Looks for the identity in a fixed order: the held session with the user it was opened for, then
// the session kept in dashSettings_, then the bare settings, which give a user but no session id.
// In the second case the anonymous flag is not consulted; the stored user id is compared with the
// anonymous one instead.
ClosingIdentity NetworkService::closingIdentityLocked(bool anonymous) const {
    ClosingIdentity identity;
    if (const auto* held = currentSessionLocked()) {
        identity.sessionID = held->session.id;
        const auto& user = held->openedFor.settings;
        if (user && !anonymous) identity.userID = APIRequest::userIDHeader(user->userID);
    } else if (dashSettings_) {
        identity.sessionID = dashSettings_->second.id;
        std::string userID = APIRequest::userIDHeader(dashSettings_->first.userID);
        if (userID != Settings::anonymousUserID) identity.userID = userID;
    } else if (settings_ && !anonymous) {
        identity.userID = APIRequest::userIDHeader(settings_->userID);
    }
    return identity;
}

std::size_t NetworkService::queuedTaskCount() const {
    MutexLock lock(mutex_);
    return taskQueue_.size();
}

// Tells whether a task holds the running slot, not whether tasks are queued: with every task
// waiting at the session gate this is false while queuedTaskCount() is above zero.
bool NetworkService::performTask() const {
    MutexLock lock(mutex_);
    return current_ != nullptr;
}

std::int64_t NetworkService::sessionRetry() const {
    MutexLock lock(mutex_);
    return sessionRetry_;
}

// ---- completions ------------------------------------------------------------------------------

void NetworkService::deliver(const std::shared_ptr<NetworkTask>& task, NetworkResult result) {
    // The first to set `finished` completes the task. finishDropped uses the same flag, so an
    // answer that races a time-out or a dropped queue cannot complete a task twice.
    if (task->finished.exchange(true)) return;
    if (task->completesWhereAnswered) {
        // A queue of their own, in the order the answers came: the URL session's delegate
        // queue also answers every connection's trust challenge, which a long decode there
        // would hold up. A list waits for its answer: the class of the decodes beside it.
        static auto* answers = new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create(
            "com.kestrevane.network.answers", platform::DispatchQueue::Attributes::serial,
            platform::DispatchQueue::QoS::userInitiated));
        (*answers)->async([task, result = std::move(result)]() mutable {
            if (task->complete) task->complete(std::move(result));
        });
        return;
    }
    platform::MainQueue::shared().async([task, result = std::move(result)]() mutable {
        if (task->complete) task->complete(std::move(result));
    });
}

void NetworkService::finishDropped(const std::vector<std::shared_ptr<NetworkTask>>& tasks, const NetworkError& error) {
    for (const auto& task : tasks) {
        if (task->finished.exchange(true)) continue;
        platform::MainQueue::shared().async([task, error] {
            // A dropped opening tells its waiters directly. Its `complete` would pass the failure
            // through SessionService::handleOpenAnswer as though the server had answered.
            if (task->sessionWaiters) {
                task->sessionWaiters->finish(false, description(error));
            } else if (task->complete) {
                task->complete(NetworkResult::failure(error));
            }
        });
    }
}

// ---- entering the queue -----------------------------------------------------------------------

void NetworkService::enqueue(std::shared_ptr<NetworkTask> task) {
    if (!task) return;
    const bool anonymous = Kestrevane::shared().isAnonymous.load();
    // Both flags carry a decision out of the locked block, because armSessionWaitCheck and
    // performNext take mutex_ themselves.
    bool refused = false;
    bool waits = false;
    {
        MutexLock lock(mutex_);
        if (task->isSessionOpen()) {
            // A task stays in the queue while it is being sent, so this also finds an opening in
            // flight. One already finished does not count, as its outcome has been given out.
            auto pending = std::find_if(taskQueue_.begin(), taskQueue_.end(), [](const auto& queued) {
                return queued->isSessionOpen() && !queued->finished.load();
            });
            if (pending == taskQueue_.end()) {
                // An opening goes to the front, since the tasks already queued may be waiting for
                // the session it brings.
                taskQueue_.push_front(task);
            } else if (task->sessionWaiters && (*pending)->sessionWaiters) {
                // One opening at a time: this attempt waits for the queued one's outcome.
                (*pending)->sessionWaiters->add(
                    [waiters = task->sessionWaiters](bool success, std::optional<std::string> error) {
                        waiters->finish(success, std::move(error));
                    });
            } else {
                // There is an unfinished opening, but one of the two has no waiters to join, so
                // this one fails at once with a task error.
                refused = true;
            }
        } else {
            // An ordinary request starts the count of failed openings afresh, which lets the gate
            // try again after an earlier run of failures.
            sessionRetry_ = 0;
            // The identity is fixed on entry: by the time the closing is sent, the session or the
            // user may have changed.
            if (task->api == NetworkServiceAPI::sessionClose) task->closingIdentity = closingIdentityLocked(anonymous);
            // Reading rows go with the session they were read in, even when it ends while they wait.
            if (task->api == NetworkServiceAPI::sessionUpdate && (currentSessionLocked() || dashSettings_))
                task->closingIdentity = closingIdentityLocked(anonymous);
            // Without a session its wait begins now, also while an opening is on its way (the
            // runner, busy with it, starts no wait then).
            if (!passesWithoutSession(*task) && !currentSessionLocked()) {
                // With an uptime of 100 and a time-out of 30, the task fails at 130 unless a
                // session arrives first.
                task->sessionWaitDeadline = platform::Clock::shared().uptime() + requestTimeout();
                waits = true;
            }
            taskQueue_.push_back(task);
        }
    }
    if (refused) deliver(task, NetworkResult::failure(NetworkError::task()));
    if (waits) armSessionWaitCheck();
    performNext();
}

// ---- runner -----------------------------------------------------------------------------------

void NetworkService::performNext() {
    // Each pass looks at the head of the queue under the lock, settles on one outcome, and acts on
    // it after unlocking. Sending a request, waiting at the gate and dropping the queue all
    // return; only a refused task leads to another pass, so a run of unsendable tasks is cleared
    // in one call.
    for (;;) {
        std::shared_ptr<NetworkTask> head;
        std::optional<Snapshot> snapshot;
        std::vector<std::shared_ptr<NetworkTask>> limitDropped;
        std::optional<NetworkError> refusal;
        bool deferred = false;
        bool gate = false;
        std::uint64_t generation = 0;
        {
            MutexLock lock(mutex_);
            // A filled slot means a request is running. This keeps requests one at a time, and
            // makes extra calls to performNext harmless.
            if (current_ || taskQueue_.empty()) return;
            head = taskQueue_.front();
            // The slot is claimed before the checks, so each branch below that does not send has
            // to clear it again, or the queue would stand still.
            current_ = head;
            generation = generation_;

            const bool needsSession = !passesWithoutSession(*head);
            const IdentifiedSession* held = currentSessionLocked();
            // A session whose stated lifetime has run out is renewed before it is used.
            if (needsSession && held && held->session.expireIn > 0 && !held->session.isExpire()) {
                session_.reset();
                held = nullptr;
            }

            if (head->isSessionOpen() && head->openedFor && head->openedFor->generation != identityGeneration_) {
                // An opening for an identity that is no longer the client's (the user changed
                // while it waited) is not sent: its opener hears as of any answer for settings
                // no longer in force, and the gate opens a session for the current identity.
                removeLocked(head);
                current_.reset();
                refusal = NetworkError::task();
            } else if (needsSession && !held) {
                // Session gate: the task stays first; one opening is started shortly. Every
                // request that needs the session waits for it one time-out at most.
                current_.reset();
                deferred = true;
                // Only the first task to reach the gate schedules an opening. gatePending_ stays
                // set until that opening's final outcome, so later passes merely wait.
                gate = !gatePending_;
                gatePending_ = true;
                startSessionWaitsLocked();
            } else if (head->isSessionOpen() && sessionRetry_ > 2) {
                // Opening limit: three failed openings in a row end the attempts.
                limitDropped = takeAllLocked();
            } else if (!serviceKey_) {
                removeLocked(head);
                current_.reset();
                refusal = NetworkError::serviceKey();
            } else {
                // The story endpoint stands in only so that a path can be composed; a task without
                // an endpoint is refused a few lines below.
                std::string text = baseURLFor(serviceKey_, sandBox_) + composePath(head->api.value_or(NetworkServiceAPI::story),
                                                                     head->parametrs);
                auto url = platform::URL::make(text);
                if (!url || !head->api || !head->method) {
                    removeLocked(head);
                    current_.reset();
                    refusal = NetworkError::task();
                } else {
                    // The user the request speaks for: an opening's own, the user its session
                    // was opened for, or (without a session) the current one.
                    const std::optional<Settings>& user =
                        head->isSessionOpen() && head->openedFor ? head->openedFor->settings
                        : held                                   ? held->openedFor.settings
                                                                 : settings_;
                    std::string requestID = platform::UUID().uuidString();
                    snapshot = Snapshot{std::move(*url),
                                        *serviceKey_,
                                        user ? std::optional<std::string>(user->userID) : std::nullopt,
                                        user ? user->lang() : std::nullopt,
                                        held ? std::optional<std::string>(held->session.id) : std::nullopt,
                                        requestID};
                    // From this send on closingIdentityLocked can no longer fall back on the kept
                    // session. Tasks that needed it took their copy when they were queued.
                    dashSettings_.reset();
                    // The wait for a session is over; from here the request's own time-out
                    // applies.
                    head->sessionWaitDeadline.reset();
                    head->state = TaskState::perform;
                    head->requestID = requestID;
                }
            }
        }

        // Both calls lock mutex_ themselves, so they must come after the block above.
        if (deferred) {
            if (gate) scheduleGate(generation);
            armSessionWaitCheck();
            return;
        }
        // takeAllLocked has already emptied the queue and the slot, so all that remains is to
        // report the failure and complete the dropped tasks.
        if (!limitDropped.empty()) {
            FailureReports::sessionFailure(SessionService::openFailureMessage);
            finishDropped(limitDropped, openFailureForWaiters());
            return;
        }
        if (refusal) {
            // A task that cannot be sent fails at once; the queue moves on.
            deliver(head, NetworkResult::failure(*refusal));
            continue;
        }
        // Built from the snapshot, so a session or user that changes after the unlock does not
        // alter this request halfway.
        auto dataTask = getTaskWith(head, *snapshot);
        // The request log is built only for a host that follows it.
        auto& center = platform::NotificationCenter::defaultCenter();
        if (center.hasObserver(RequestLogNames::CreateRequest)) {
            center.post(RequestLogNames::CreateRequest,
                        {{"requestID", snapshot->requestID}, {"request", dataTask}, {"dataType", 1}});
        }
        // Comes after the log post, so observers learn of the request before an answer can arrive.
        dataTask->resume();
        return;
    }
}

void NetworkService::scheduleGate(std::uint64_t generation) {
    // Not before the end of the last wait the server asked for (a 429's Retry-After).
    double delay = kGateDelay;
    {
        MutexLock lock(mutex_);
        // If the server's wait ends at uptime 105 and it is now 100, the delay is 5 seconds; once
        // that moment has passed the difference is negative and kGateDelay stands.
        delay = std::max(delay, notBeforeUptime_ - platform::Clock::shared().uptime());
    }
    // The generation is compared twice, before the opening starts and when it ends, because it may
    // change during either wait.
    platform::MainQueue::shared().asyncAfter(delay, [generation] {
        if (shared().generation() != generation) return;
        SessionService::openSession([generation](bool success, std::optional<std::string> error) {
            if (shared().generation() != generation) return;
            shared().gateSessionOpened(success, std::move(error));
        });
    });
}

// ---- waiting for a session ------------------------------------------------------------------

void NetworkService::startSessionWaitsLocked() {
    // All tasks that start waiting now share one deadline. A task that already has one keeps it,
    // so passing the gate again does not extend its wait.
    const double deadline = platform::Clock::shared().uptime() + requestTimeout();
    for (const auto& task : taskQueue_) {
        if (task == current_ || task->sessionWaitDeadline || passesWithoutSession(*task)) continue;
        task->sessionWaitDeadline = deadline;
    }
}

void NetworkService::endSessionWaitsLocked() {
    for (const auto& task : taskQueue_) task->sessionWaitDeadline.reset();
}

// Keeps a single check aimed at the earliest deadline. With deadlines 130 and 140 and a check due
// at 130 this returns at once; when that check has run it calls back here and aims at 140. An
// earlier deadline schedules a further check.
void NetworkService::armSessionWaitCheck() {
    double due = 0;
    std::uint64_t generation = 0;
    {
        MutexLock lock(mutex_);
        std::optional<double> earliest;
        for (const auto& task : taskQueue_) {
            if (task->sessionWaitDeadline && (!earliest || *task->sessionWaitDeadline < *earliest))
                earliest = task->sessionWaitDeadline;
        }
        if (!earliest || (sessionWaitCheckDue_ && *sessionWaitCheckDue_ <= *earliest)) return;
        sessionWaitCheckDue_ = earliest;
        due = *earliest;
        generation = generation_;
    }
    // Off the main queue: the check ends the waits whatever the main queue is busy with.
    platform::DispatchQueue::global().asyncAfter(std::max(0.0, due - platform::Clock::shared().uptime()),
                                                 [generation] { shared().endExpiredSessionWaits(generation); });
}

// Fails the tasks whose wait for a session has run out, then sets the next check and wakes the
// runner. The tasks are collected under the lock and completed after it.
void NetworkService::endExpiredSessionWaits(std::uint64_t generation) {
    std::vector<std::shared_ptr<NetworkTask>> expired;
    {
        MutexLock lock(mutex_);
        if (generation != generation_) return;
        // Cleared first, because armSessionWaitCheck at the end would otherwise take this check as
        // still to come and set no new one.
        sessionWaitCheckDue_.reset();
        // A session arrived in the meantime, so the deadlines are lifted and nothing expires, even
        // if one has just passed.
        if (currentSessionLocked()) {
            endSessionWaitsLocked();
        } else {
            const double now = platform::Clock::shared().uptime();
            for (auto it = taskQueue_.begin(); it != taskQueue_.end();) {
                const auto& task = *it;
                if (task != current_ && task->sessionWaitDeadline && *task->sessionWaitDeadline <= now) {
                    task->state = TaskState::failure;
                    // The task must be copied out before the erase, since `task` refers to the
                    // queue's own element.
                    expired.push_back(task);
                    it = taskQueue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    if (!expired.empty()) {
        // The waiting tasks fail with the same kind of error as a request that timed out on the
        // network, although they were not sent.
        const auto failure =
            NetworkError::transport(platform::URLError::make(platform::URLError::Code::timedOut));
        for (std::size_t i = 0; i < expired.size(); ++i) {
            logError(KSVLogLevel::network, FailureReports::transportLogText(failure), "taskHandler(data:response:error:)",
                     __LINE__);
        }
        finishDropped(expired, failure);
    }
    armSessionWaitCheck();
    // The expired tasks may have included the head, so another task may now be first and able to
    // run.
    performNext();
}

std::shared_ptr<platform::URLSessionDataTask> NetworkService::getTaskWith(const std::shared_ptr<NetworkTask>& model,
                                                                          const Snapshot& snapshot) {
    const auto& task = model;
    const bool anonymous = Kestrevane::shared().isAnonymous.load();
    std::optional<std::string> sessionID;
    std::optional<std::string> userID;
    // A closing identity replaces the snapshot as a whole. If it holds no user or no session id,
    // that header value stays out rather than being filled from the current session.
    if (task->closingIdentity) {
        sessionID = task->closingIdentity->sessionID;
        userID = task->closingIdentity->userID;
    } else {
        // An opening carries no session id, even if the snapshot has one.
        if (!task->isSessionOpen()) sessionID = snapshot.sessionID;
        if (snapshot.userID && !anonymous) userID = APIRequest::userIDHeader(*snapshot.userID);
    }
    auto request = APIRequest::make(snapshot.url, rawValue(*task->method), requestTimeout(), snapshot.serviceKey,
                                    anonymous, sessionID, userID, APIRequest::HeaderOrder::queue,
                                    Kestrevane::languageFor(snapshot.language));
    if (task->body) {
        // dump() throws when a string in the body is not valid UTF-8; the request then goes out
        // without a body instead of the exception leaving the runner.
        try {
            request.httpBody = dataFromString(task->body->dump());
        } catch (const nlohmann::json::exception&) {
            request.httpBody.reset();
        }
    }
    // The level is checked first so that the cURL text is not composed for nothing.
    if (isLogLevelEnabled(KSVLogLevel::network)) {
        logIfEnabled(KSVLogLevel::network, std::nullopt, std::nullopt, std::nullopt, cURL(request),
                     "getTaskWith(model:)", __LINE__);
    }

    // The closure holds the task, which keeps it alive until its answer even if it has been
    // dropped from the queue meanwhile.
    return createURLSessionIfNeeded()->dataTask(
        std::move(request), [task, requestID = snapshot.requestID](std::optional<Data> data,
                                                                     std::optional<platform::HTTPURLResponse> response,
                                                                     std::optional<platform::URLError> error) {
            shared().taskHandler(task, requestID, std::move(data), std::move(response), std::move(error));
        });
}

// ---- session opening --------------------------------------------------------------------------

nlohmann::ordered_json NetworkService::sessionOpenBody(const Settings& settings) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["platform"] = "ios";
    // This platform decodes WebP, so the capability is always announced.
    body["features"] =
        "animation,data,deeplink,webp,placeholder,resetTimers,gameReader,swipeUpItems,sendApi,imgPlaceholder,"
        "assets,vod,closeStoryApi,slideTimerEndApi";
    if (settings.sign) body["user_sign"] = *settings.sign;
    // The body carries either "anonymous" or "user_id", not both. The device id goes only with a
    // known user and only when enabled; a device without one sends an empty string.
    if (settings.anonymous()) {
        body["anonymous"] = true;
    } else {
        body["user_id"] = settings.userID;
        if (Kestrevane::shared().isDeviceIDEnabled.load()) {
            body["device_id"] = platform::DeviceInfo::currentIdentifierForVendor().value_or("");
        }
    }
    return body;
}

RequestParameters NetworkService::sessionOpenParameters() {
    return {
        {"expand", "cache"},
        {"fields",
         "session,server_timestamp,placeholders,image_placeholders,is_allow_profiling,is_allow_statistic_v1,"
         "is_allow_statistic_v2,is_allow_ugc,cache,preview_aspect_ratio,preloadGame"},
    };
}

// Queues an opening for the given identity. Missing settings or a missing service key skip the
// queue but still go through handleOpenAnswer, so each outcome takes the same path to `complete`.
void NetworkService::sessionOpen(SessionIdentity openedFor, std::optional<std::string> profilingKey,
                                 SessionContinuation complete) {
    if (!openedFor.settings) {
        SessionService::handleOpenAnswer(NetworkResult::failure(NetworkError::settings()), std::move(openedFor),
                                         std::move(profilingKey), std::move(complete));
        return;
    }
    if (!serviceKey()) {
        SessionService::handleOpenAnswer(NetworkResult::failure(NetworkError::serviceKey()), std::move(openedFor),
                                         std::move(profilingKey), std::move(complete));
        return;
    }
    // A new opening: the cause of an earlier one's failure no longer holds.
    noteOpenFailure(std::nullopt);
    auto task = std::make_shared<NetworkTask>();
    task->api = NetworkServiceAPI::sessionOpen;
    task->method = NetworkServiceMethod::post;
    task->parametrs = sessionOpenParameters();
    task->body = sessionOpenBody(*openedFor.settings);
    // A copy, because `openedFor` itself moves into the completion below. performNext compares its
    // generation to drop an opening whose user has changed.
    task->openedFor = openedFor;
    // The list starts with this caller; enqueue adds later attempts to it while the opening is
    // unfinished. They are told after the session service has handled the answer.
    auto waiters = std::make_shared<SessionWaiters>();
    waiters->add(std::move(complete));
    task->sessionWaiters = waiters;
    task->complete = [openedFor = std::move(openedFor), profilingKey = std::move(profilingKey),
                      waiters](NetworkResult result) {
        SessionService::handleOpenAnswer(std::move(result), openedFor, profilingKey,
                                         [waiters](bool success, std::optional<std::string> error) {
                                             waiters->finish(success, std::move(error));
                                         });
    };
    enqueue(std::move(task));
}

// Ends the gate's first attempt in one of three ways: success wakes the runner, missing settings
// earn one retry, and any other failure drops the whole queue. During the retry gatePending_ stays
// set, so no second opening is scheduled beside it.
void NetworkService::gateSessionOpened(bool success, std::optional<std::string> error) {
    auto& main = platform::MainQueue::shared();
    if (success) {
        {
            MutexLock lock(mutex_);
            // Has to be cleared before the runner is called, or a later wait at the gate would
            // find it set and schedule no opening.
            gatePending_ = false;
        }
        main.async([] { shared().performNext(); });
        return;
    }
    if (error == "settings") {
        // The settings may arrive shortly: one more try, half a second later.
        const auto generation = this->generation();
        main.asyncAfter(kSettingsRetryDelay, [generation] {
            if (shared().generation() != generation) return;
            SessionService::openSession([generation](bool opened, std::optional<std::string> error) {
                if (shared().generation() != generation) return;
                // Noted before retrySessionOpened runs, since that reads the reason back for the
                // dropped tasks.
                if (!opened && error == "settings") shared().noteOpenFailure(NetworkError::settings());
                shared().retrySessionOpened(opened);
            });
        });
        return;
    }
    std::vector<std::shared_ptr<NetworkTask>> dropped;
    {
        MutexLock lock(mutex_);
        gatePending_ = false;
        // The flag and the queue change under one lock, so a task queued right after this starts a
        // gate of its own instead of being dropped.
        dropped = takeAllLocked();
    }
    // The session service has reported the failure; the waiting tasks learn its reason.
    finishDropped(dropped, networkErrorFromDescription(error).withCauseOf(openFailureForWaiters()));
}

// The last word on the gate's retry: success resumes the queue, and any failure, missing settings
// included, reports once and drops all waiting tasks.
void NetworkService::retrySessionOpened(bool success) {
    std::vector<std::shared_ptr<NetworkTask>> dropped;
    {
        MutexLock lock(mutex_);
        gatePending_ = false;
        if (!success) dropped = takeAllLocked();
    }
    if (success) {
        platform::MainQueue::shared().async([] { shared().performNext(); });
        return;
    }
    FailureReports::sessionFailure(SessionService::openFailureMessage);
    finishDropped(dropped, openFailureForWaiters());
}

std::optional<NetworkError> NetworkService::sessionOpenFailure() const {
    MutexLock lock(mutex_);
    return openFailure_;
}

// Dropped tasks get a task error in either case; when a reason was noted, its cause is attached.
NetworkError NetworkService::openFailureForWaiters() const {
    const auto failure = sessionOpenFailure();
    return failure ? NetworkError::task().withCauseOf(*failure) : NetworkError::task();
}

// An empty value clears the noted reason, as sessionOpen does before it queues a new opening.
void NetworkService::noteOpenFailure(std::optional<NetworkError> failure) {
    MutexLock lock(mutex_);
    openFailure_ = std::move(failure);
}

} // namespace kestrevane
