#pragma once
// The library's one network client: the host's keys and settings, the server session, the
// queue of requests that need it, and the URL session they run on.
//
// Configuration. A service key that differs from the last one seen (absent and present
// differ) drops the session. A settings value that differs from the last one seen (user id,
// signature, language or anonymous flag; tags and placeholders do not count) first, when
// settings and a session exist, either keeps the old settings and session aside
// (`dashSettings`) and posts "SessionUpdate" because a reader is open, or stops the reading
// statistics of non-anonymous old settings; then it posts
// "LayoutDirectionDidChangeNotification" when the language changed and "RefreshLists" when
// old and new settings are both present, empties the cached favorites and drops the session.
// Notifications are posted on the writing thread. Nothing is sent.
//
// Base URL. A service key of at least 33 characters may carry the API host: its base64url
// text decodes to bytes whose byte 13 is a length L and whose bytes 14 … 13+L are the host
// XOR-ed with `builtInHostKey` (repeated). Such a key gives "https://" + host + "/v2/"
// whatever `sandBox` says; any other key gives `devURL` with `sandBox` on, else `prodURL`.
//
// Queue. Requests run one at a time, first in the queue first. A session opening goes to the
// front (a second opening while one is queued joins it: its opener is told the same outcome);
// every other request goes to the end. While no session exists — or the session's stated
// lifetime has run out — every request other than opening, closing and game preloading waits,
// and one session opening is started 0.01 s later on the main queue. Each request is
// announced with "CreateRequest" before it starts and "AppendResponse" when its answer
// arrives; answers are handled on the URL session's delegate queue and bound to the request
// that was sent. Every queued task's `complete` runs exactly once, on the main queue — also
// when the queue is emptied (refused access, a failed session opening); a dropped session
// opening tells its openers instead (false, "task"). Retries are bounded: a failed opening
// transport is tried again after 2 s (given up after three in a row), a 424 answer after 1 s
// (given up at the third), a 429 answer after its Retry-After delay or 5 s (given up at the
// third).
//
// Answers, for the request T that was sent ("dropped" tasks are told as described above):
//   transport failure   ordinary: T fails (`task`), next request starts.
//                       opening: T is sent again 2 s later; after three in a row the next
//                       try is refused and "Open session failure" is reported.
//   200-299             T succeeds with the body (`task` without one). An opening whose
//                       "user_id" no longer matches the settings drops the session; its
//                       answer handler then sees the failure `task`.
//   401 / 402           request failure + session failure ("Access was terminated. …"),
//                       the whole queue is dropped; T fails with `task`.
//   424                 T is sent again 1 s later; at its third 424 the queue is dropped,
//                       a request failure (424) is reported and T fails.
//   429                 a request failure (429) per answer; T is sent again after
//                       Retry-After (delta seconds or HTTP date, at most 60 s) or 5 s; at
//                       its third 429 T fails and the next request starts.
//   other (0 = none)    ordinary: next request starts, request failure, T fails.
//                       opening: queue dropped, session failure "Access was terminated -
//                       Session failure. Check the management console for details.".
// Reports raise their notification on the delegate queue right after "AppendResponse";
// their host events and then the completions follow on the main queue in that order.
//
// Threads: every member may be called from any thread; the state is guarded by one lock
// that is never held while the client calls out (notifications, logs, completions).
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLSession.h"

namespace kestrevane {

class NetworkService : public NetworkClient {
public:
    static NetworkService& shared();

    /// Base URL when the service key carries no host and `sandBox` is off / on.
    static constexpr const char* prodURL = "https://api.kestrevane.com/v2/";
    static constexpr const char* devURL = "https://api-test.kestrevane.com/v2/";
    /// The 16 characters the host inside a service key is scrambled with. Not a secret: it
    /// only keeps the host from being read at a glance.
    static constexpr std::string_view builtInHostKey = "k3V!r9tQe_Z2w#Lp";
    /// The library's build number, part of the User-Agent.
    static constexpr const char* buildNumber = "3847";

    // ---- configuration (NetworkClient) -------------------------------------------------------
    std::optional<std::string> serviceKey() const override;
    void setServiceKey(std::optional<std::string> key) override;
    std::optional<std::string> testKey() const override;
    void setTestKey(std::optional<std::string> key) override;
    bool sandBox() const override;
    void setSandBox(bool value) override;
    std::optional<Settings> settings() const override;
    void setSettings(std::optional<Settings> settings) override;
    /// True while a settings change that found a session is being applied (it ends when the
    /// write returns).
    bool isSettingsChanging() const override;
    std::optional<Settings> dashSettings() const override;
    bool hasSession() const override;
    void removeCacheFolder() override;

    /// The open session, if any.
    std::optional<Session> session() const;
    void setSession(std::optional<Session> session);
    /// The settings and session kept aside while a reader was open; cleared by the next
    /// request built.
    std::optional<std::pair<Settings, Session>> deferredSettingsAndSession() const;
    /// The settings and session in force before the last settings change (timing reports).
    std::pair<std::optional<Settings>, std::optional<Session>> previousSettingsAndSession() const;

    // ---- addresses and identity ------------------------------------------------------------
    /// The API base URL for `serviceKey` (see above); recomputed on every call.
    std::string baseURL(const std::optional<std::string>& serviceKey) const;
    /// The endpoint's path relative to the base URL, with its placeholders filled and its
    /// query. Absent parameters give the bare template. Otherwise each placeholder key
    /// ("serverID" for {{storyID}}, "messageID", "bannerPlaceId", "bannerId", "feedID",
    /// "gameID") present in the map fills its token — percent-encoded as one path segment —
    /// and leaves the map; "format" is set to "json"; entries whose text form is empty are
    /// dropped; the rest become the query (RequestParameters.h).
    static std::string composePath(NetworkServiceAPI api, const std::optional<RequestParameters>& parameters);
    /// The User-Agent of every request: "Kestrevane<platform>SDK/3847", the machine
    /// identifier, "<system name>/<system version>", "CFNetwork/<networking stack version>",
    /// "Darwin/<kernel release>", "Application/<build> (<bundle id> <version>)". The token
    /// names are part of the backend's format; on Linux they carry libcurl's version and the
    /// kernel release. Missing application values read "unknown". Computed on every call.
    static std::string userAgent();
    /// The same text whose first part is "KestrevaneUGC/<build>" ("unknown" without one).
    static std::string userAgentUGC();

    // ---- queue ----------------------------------------------------------------------------
    /// Queues a task by the rule above and starts the next request when none runs. A
    /// session-opening task must carry `sessionWaiters`; a session-closing task gets the
    /// session and user it speaks for fixed now (`closingIdentity`).
    void enqueue(std::shared_ptr<NetworkTask> task);
    /// Starts the first queued request when none is running (or defers it at the session
    /// gate). Any thread.
    void performNext();

    // ---- session opening -------------------------------------------------------------------
    /// Queues "POST session/open" for the current settings (body and query of the session
    /// opening); its answer goes to `SessionService::handleOpenAnswer` with `settings` (the
    /// opener's copy), `profilingKey` and `complete`. Without settings, or without a service
    /// key, nothing is queued and the answer handler gets `settings` / `serviceKey` at once.
    void sessionOpen(std::optional<Settings> settings, std::optional<std::string> profilingKey,
                     SessionContinuation complete);
    /// The body of the session opening for `settings` (key order: "platform", "features",
    /// "user_sign", "anonymous" or "user_id" and "device_id").
    static nlohmann::ordered_json sessionOpenBody(const Settings& settings);
    /// The query parameters of the session opening ("expand", "fields").
    static RequestParameters sessionOpenParameters();
    /// The continuation of an opening started by the gate: success runs the queue on the main
    /// queue; "settings" tries once more 0.5 s later (continuing with `retrySessionOpened`);
    /// any other failure empties the queue (the session service has reported it).
    void gateSessionOpened(bool success, std::optional<std::string> error);
    /// The continuation of that second try: success runs the queue; failure empties it and
    /// reports "Open session failure".
    void retrySessionOpened(bool success);

    // ---- inspection and test seams ---------------------------------------------------------
    /// Tasks in the queue (waiting or running).
    std::size_t queuedTaskCount() const;
    /// True while a request is being built, is in flight or waits for its retry.
    bool performTask() const;
    /// Failed session openings in a row.
    std::int64_t sessionRetry() const;
    /// The URL session requests run on (made on first use).
    std::shared_ptr<platform::URLSession> urlSession();
    /// Makes the URL session trust the CA certificates of a PEM file instead of the system's
    /// (tests and the demo's local backend). The session is made afresh at the next request.
    void setCABundlePathForTesting(std::optional<std::string> path);
    /// Back to the state of a new client: no keys, settings or session, an empty queue; work
    /// scheduled before is ignored. Keeps the CA bundle.
    void resetForTesting();

private:
    NetworkService() = default;

    struct Snapshot;

    static std::string baseURLFor(const std::optional<std::string>& serviceKey, bool sandBox);

    std::uint64_t generation() const;
    bool isQueued(const std::shared_ptr<NetworkTask>& task) const;
    void removeLocked(const std::shared_ptr<NetworkTask>& task);
    void releaseLocked(const std::shared_ptr<NetworkTask>& task);
    std::vector<std::shared_ptr<NetworkTask>> takeAllLocked();
    ClosingIdentity closingIdentityLocked(bool anonymous) const;
    void scheduleGate(std::uint64_t generation);
    void startRequest(const std::shared_ptr<NetworkTask>& task, const Snapshot& snapshot);

    // Answers (NetworkServiceResponse.cpp).
    void taskHandler(const std::shared_ptr<NetworkTask>& task, const std::string& requestID,
                     std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                     std::optional<platform::URLError> error);
    void handleSuccess(const std::shared_ptr<NetworkTask>& task, std::optional<Data> data);
    void handleAccessRefused(const std::shared_ptr<NetworkTask>& task, int status);
    void handleFailedDependency(const std::shared_ptr<NetworkTask>& task);
    void handleTooManyRequests(const std::shared_ptr<NetworkTask>& task,
                               const std::optional<platform::HTTPURLResponse>& response);
    void handleOtherStatus(const std::shared_ptr<NetworkTask>& task, int status);
    void retryFailedDependency(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation);
    void resendHeld(const std::shared_ptr<NetworkTask>& task, std::uint64_t generation, bool countsAsOpenFailure);
    bool passesIdentityCheck(const NetworkTask& task) const;

    /// Hands `result` to the task's completion on the main queue, once.
    static void deliver(const std::shared_ptr<NetworkTask>& task, NetworkResult result);
    /// Tells dropped tasks: their completion gets `error` (a session opening's waiters get
    /// false and its text form), each once, on the main queue.
    static void finishDropped(const std::vector<std::shared_ptr<NetworkTask>>& tasks, const NetworkError& error);

    mutable std::mutex mutex_;
    // configuration
    std::optional<std::string> serviceKey_;
    std::optional<std::string> lastServiceKey_;
    std::optional<std::string> testKey_;
    bool sandBox_ = false;
    std::optional<Settings> settings_;
    std::optional<Settings> lastSettings_;
    bool isSettingsChanging_ = false;
    std::optional<std::pair<Settings, Session>> dashSettings_;
    std::optional<Session> session_;
    std::optional<Settings> profilingLastSettings_;
    std::optional<Session> profilingLastSession_;
    // queue
    std::deque<std::shared_ptr<NetworkTask>> taskQueue_;
    std::shared_ptr<NetworkTask> current_; // the task whose request is built, in flight or held
    std::int64_t sessionRetry_ = 0;
    bool gatePending_ = false;
    std::uint64_t generation_ = 1;
    // transport
    std::shared_ptr<platform::URLSession> urlSession_;
    std::optional<std::string> caBundlePath_;
};

} // namespace kestrevane
