#pragma once
// The queue engine under the event statistics queue (StatisticManager) and the banner and
// in-app message collectors: named events kept in the user defaults until they are delivered,
// sent one request per event, one request in flight, in the order they were recorded.
//
// What a caller may rely on:
// - Every step runs on the main queue. The collectors' operations called on another thread are
//   handed to it; answers are handled there too. Nothing blocks the main queue on I/O.
// - Recording (`addEvent`) drops the event without a trace while statistics are disabled, in
//   anonymous mode (for collectors that honour it), while the session does not allow
//   statistics (unless the event is forced or its name passes), and before the first session
//   gave a user and session id. Otherwise the record — {"event", "payload", "environment"
//   ("sandBox" or ""), "user_id", "session_id", [the collector's id key], "timestamp"} — is
//   stored as compact JSON under a fresh time-ordered UUID text (key → {"event", "data"}), so
//   entries leave in the order they were recorded. A record that cannot be written as JSON
//   (text that is not UTF-8) is dropped with a log record.
// - The store is mirrored in memory, so recording costs the same whatever the store holds.
//   Its changes are handed, once per turn of the main queue, to a writer queue of its own,
//   which keeps the stored dictionary and writes it to the user defaults (an addition at the
//   end of its turn, a removal when the queue stops sending or at the latest 5 s later).
// - Sending starts when a record arrives while idle, at `startSending()` (which first moves
//   what waits under the restore key into the store), and after each answer. An entry stays
//   stored until its request is answered with a 2xx status. A transport failure (including
//   the 10 s time-out), 408, 429 or a 5xx answer keeps it, and the queue's next request waits
//   1 s, doubling up to 5 min while answers keep failing (a delivery starts again from 1 s).
//   That next request is for the next entry that has not failed since the last round: a
//   failing entry goes behind the others, and is tried again once every stored entry had its
//   turn. Any other answer drops the entry with a log record. An entry whose record cannot be
//   read or whose request cannot be built is dropped with a log record; one the collector
//   cannot send yet (no service key) stays and waits.
// - Entries have a bounded life; what goes over a bound is dropped with a log record, the
//   oldest first: an entry after `maximumAttempts` transient failures in this process; an
//   entry about to be sent whose record is older than `maximumEntryAge`; and, whenever the
//   store holds more than `maximumStoredEntries` (at a recording, a restore or a start), the
//   oldest entries beyond that.
// - Each request is announced with "CreateRequest" {"requestID", "request" (the data task),
//   "dataType" 1} and its end with "AppendResponse" {"requestID", "data", "response"}, posted
//   on the main queue.
// - A record survives the process once it reached the user defaults; the answer of a request
//   whose queue is gone is ignored (the entry is sent again by the next process).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

class StatisticQueue : public std::enable_shared_from_this<StatisticQueue> {
public:
    /// What the queue is doing. `read` is declared for the stored form and never entered.
    enum class State { wait = 0, read = 1, send = 2, update = 3, write = 4 };

    /// One stored entry: the event name beside the record's JSON text.
    struct Entry {
        std::string event;
        std::string data;
        bool operator==(const Entry&) const = default;
    };

    /// A stored record the collector does not send now: dropped (`keep` false) or left in the
    /// store until the next attempt (`keep` true).
    struct Refusal {
        std::string reason;
        bool keep = false;
    };
    using Built = std::variant<platform::URLRequest, Refusal>;

    /// Delays of the resend after a transient failure: the first, and the longest.
    static constexpr double firstRetryDelay = 1;
    static constexpr double longestRetryDelay = 300;
    /// Transient failures after which an entry is dropped.
    static constexpr unsigned maximumAttempts = 10;
    /// Seconds after its recording after which an entry is dropped rather than sent (3 days).
    static constexpr double maximumEntryAge = 3 * 24 * 3600;
    /// Entries the store keeps; beyond that the oldest are dropped.
    static constexpr std::size_t maximumStoredEntries = 1000;
    /// Removals reach the user defaults at the latest this long after they were made.
    static constexpr double removalWriteDelay = 5;
    /// Time-out of a request, in seconds.
    static constexpr double requestTimeout = 10;

    virtual ~StatisticQueue() = default;
    StatisticQueue(const StatisticQueue&) = delete;
    StatisticQueue& operator=(const StatisticQueue&) = delete;

    // ---- written by the session opener (any thread; applied on the main queue) ---------------
    /// Whether the session allows this queue's statistics.
    void setSendStatistic(bool allowed);
    /// Gives the queue the user and session its events speak for, then `startSending()`.
    void start(std::optional<std::string> userID, std::string sessionID);
    /// Moves the records under the restore key into the store, or sends the next stored
    /// entry. Nothing while statistics are disabled, in honoured anonymous mode, or while a
    /// request is in flight.
    void startSending();

    // ---- state (main queue) -------------------------------------------------------------------
    bool sendStatistic() const { return sendStatistic_; }
    const std::optional<std::string>& userID() const { return userID_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    State state() const { return state_; }
    /// The stored entries by key, as the user defaults will hold them.
    const std::map<std::string, Entry>& storedEntries() const { return store_; }
    /// The id of the last request ("" from the start of a send until its request exists).
    const std::optional<std::string>& requestID() const { return requestID_; }
    std::shared_ptr<platform::URLSessionDataTask> currentTask() const { return currentTask_; }
    /// True while a resend waits for its delay.
    bool isWaitingToRetry() const { return retryScheduled_; }
    const std::string& storeKey() const { return configuration_.storeKey; }
    const std::string& restoreKey() const { return configuration_.restoreKey; }

protected:
    struct Configuration {
        std::string storeKey;
        std::string restoreKey;
        /// The record's id key ("banner_id", "message_id"), if the collector has one.
        std::optional<std::string> idKey;
        /// Whether anonymous mode stops the queue.
        bool honoursAnonymous = true;
        /// Names recorded while the session does not allow statistics.
        std::vector<std::string> passingNames;
        /// The level of the queue's own log records.
        KSVLogLevel logLevel = KSVLogLevel::network;
    };

    StatisticQueue(Configuration configuration, platform::UserDefaults& defaults);

    /// Records an event (see above), on the main queue.
    void addEvent(std::string name, StatisticPayload payload, bool force, std::optional<std::string> id);
    /// Puts an event under the restore key only; it joins the store at the next
    /// `startSending()` unless the restore key is removed first.
    void addTempEvent(std::string name, StatisticPayload payload, bool force);
    /// Removes the restore key.
    void removeTempData();

    /// The request of a stored record whose event name is `event`.
    virtual Built makeRequest(const nlohmann::ordered_json& record, const std::string& event) = 0;
    /// The request log of a request about to start.
    virtual void logRequest(const platform::URLRequest& request) = 0;
    /// The URL session that carries the requests.
    virtual std::shared_ptr<platform::URLSession> urlSession() = 0;

    /// Runs `step` on the main queue while this queue lives: now on the main thread, else
    /// posted there.
    void perform(std::function<void()> step);
    const Configuration& configuration() const { return configuration_; }

private:
    bool refuses(const std::string& name, bool force) const;
    nlohmann::ordered_json makeRecord(const std::string& name, const StatisticPayload& payload,
                                      const std::optional<std::string>& id) const;
    void addRecord(const nlohmann::ordered_json& record);
    void restoreTempData(const platform::PlistValue::Dictionary& entries);
    void mergeAppendTempData();
    void removeRecord(const std::string& key);
    void sendData();
    void requestCompleted(std::uint64_t attempt, std::optional<Data> data,
                          std::optional<platform::HTTPURLResponse> response, std::optional<platform::URLError> error);
    void scheduleRetry();
    void dropEntry(const std::string& key, const std::string& reason);
    /// The entry to send next: the first one that has not failed in this round (a new round
    /// starts when every stored entry failed in it); the end of the store when it is empty.
    std::map<std::string, Entry>::const_iterator nextEntry();
    /// Drops the oldest entries beyond `maximumStoredEntries`, with one log record.
    void trimStore(const char* function, int line);

    void loadStore();
    void storeChanged(const std::string& key, const Entry* entry);
    void writeAtEndOfTurn();
    void writeStore();
    /// Waits until the writer queue has written every change handed to it.
    void waitForStoreWrites() const;
    friend struct StatisticsTestAccess;

    const Configuration configuration_;
    std::optional<std::string> userID_;
    std::optional<std::string> sessionID_;
    bool sendStatistic_ = false;
    platform::UserDefaults& defaults_;
    State state_ = State::wait;
    std::vector<nlohmann::ordered_json> appendTempData_;
    std::optional<std::string> requestID_;
    std::shared_ptr<platform::URLSessionDataTask> currentTask_;

    std::map<std::string, Entry> store_;
    /// Transient failures of stored entries in this process, by key.
    std::map<std::string, unsigned> failures_;
    /// The entries that failed in the present round; they wait for the others.
    std::set<std::string> failedThisRound_;
    std::optional<std::string> sendingKey_;
    std::uint64_t attempt_ = 0;
    bool retryScheduled_ = false;
    double retryDelay_ = firstRetryDelay;
    /// Changes not yet handed to the writer (an absent entry is a removal).
    std::vector<std::pair<std::string, std::optional<Entry>>> unwritten_;
    bool rewriteAll_ = false;
    bool turnWriteScheduled_ = false;
    bool removalWriteScheduled_ = false;
    struct StoreWriter;
    std::shared_ptr<StoreWriter> writer_;
};

} // namespace kestrevane
