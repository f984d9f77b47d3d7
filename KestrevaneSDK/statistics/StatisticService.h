#pragma once
// Reading statistics: how long each slide was read and which stories were shown, as compact
// integer rows sent to the backend with the session requests "session/update" (every 15 s
// while rows wait, and when the application resigns active) and "session/close" (`stop()`).
//
// Rows, for stories of the type story only (the callers skip the others):
//   reading row     [event, row index, story id, slide index, milliseconds]   event 1 or 2
//   impression row  [5, row index, story id]
// The story id is the id text read as a decimal integer (a leading "+" or "-" allowed); an id
// that is empty or no such number gives no row. The row index counts the rows of the session
// and restarts at 0 when it closes.
//
// - `addSlideEvent` ends the reading period that began at `statisticPageReadStartTime`: a
//   period shorter than 41 ms gives no row and goes on into the next; an id that is no
//   number gives no row but starts a new period. Durations run on the clock's uptime, so a
//   change of the device's date does not count, and neither does time the application spends
//   outside the foreground (the period restarts when it becomes active again).
// - `addImpression` records a story once per session and sends the event "view" {"i": id,
//   "w": source, "f": the feed's numeric id or ""} to the event statistics queue.
// - Nothing is recorded while statistics are disabled, in anonymous mode, or while the session
//   does not allow reading statistics.
// - Rows belong to the user and the session they were read in (the current session, or the
//   one kept aside while a reader stays open over a settings change; rows read while there is
//   none belong to the user alone and join that user's next session). They are sent in that
//   session only: rows of another user or of a session that is no longer the one to send for
//   are dropped when a batch is made, with a log record.
// - `flush()` hands the session's pending rows to the network client; a batch identical to the
//   last one sent for the same session (MD5 of its JSON text and the session id) is not sent
//   again. A batch that fails is put back in front of the rows recorded since and sent again
//   with them, in its own session only. `stop()` sends the session's pending rows (also none:
//   {"data": []}) with "session/close" and starts a new session's count; the rows of a close
//   that fails are lost with their session. Without a current or kept session nothing is sent
//   and the rows wait. At most `maxKeptRows` rows wait: beyond that the oldest are dropped,
//   with a log record.
// - Any thread; recording and the application notifications normally come on the main queue,
//   completions arrive there.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

class FeedStories;
class NetworkService;
template <class T>
class SharedService;

class StatisticService : public std::enable_shared_from_this<StatisticService> {
public:
    using Row = std::vector<std::int64_t>;

    /// Rows waiting at most; older ones are dropped beyond this.
    static constexpr std::size_t maxKeptRows = 10000;
    /// The interval of the send timer, in seconds.
    static constexpr double flushInterval = 15;
    /// The shortest reading period that gives a row, in milliseconds.
    static constexpr std::int64_t shortestReadingMilliseconds = 41;

    /// The service, made on first use; it observes the application unless statistics are
    /// disabled or the user is anonymous.
    static StatisticService& shared();

    void addSlideEvent(int event, const std::string& storyID, int slideIndex);
    void addImpression(const std::string& storyID, const std::shared_ptr<const FeedStories>& feed,
                       const std::string& source);
    void flush();
    void stop();
    /// Observes the application (resign active: flush; become active: a new reading period)
    /// and runs the send timer while rows wait.
    void addObservers();
    /// Stops observing the application unless the send timer runs.
    void removeObserversUnlessTiming();

    /// The session's permission (set at every session opening).
    bool sendStatistic() const;
    void setSendStatistic(bool allowed);
    /// The start of the current reading period, on the clock's uptime; the reader and the
    /// page set it to `Clock::uptime()` when reading starts or resumes after an interruption.
    double statisticPageReadStartTime() const;
    void setStatisticPageReadStartTime(double uptime);

    /// The pending rows, oldest first.
    std::vector<Row> data() const;
    std::int64_t statisticDataIndex() const;
    std::int64_t secondActionIndex() const;
    std::string lastDataHash() const;
    /// The clock's date of the last delivered batch.
    std::optional<double> lastUpdateTime() const;
    /// True while the send timer runs.
    bool isTimerRunning() const;

    /// MD5 (lower-case) of the rows' compact JSON text followed by `sessionID`.
    static std::string rowsHash(const std::vector<Row>& rows, const std::string& sessionID);
    /// The rows' compact JSON text, e.g. "[[1,0,1234,0,5230],[5,1,1234]]".
    static std::string rowsJSON(const std::vector<Row>& rows);

    StatisticService();
    ~StatisticService();
    StatisticService(const StatisticService&) = delete;
    StatisticService& operator=(const StatisticService&) = delete;

private:
    friend struct StatisticsTestAccess;
    static SharedService<StatisticService>& instance();
    static void resetShared();

    /// The session and user rows are read in (the session id is empty while there is none).
    struct ReadingOwner {
        std::string sessionID;
        std::string userID;
        friend bool operator==(const ReadingOwner&, const ReadingOwner&) = default;
    };
    /// Rows of one owner, in the order they were read.
    struct OwnedRows {
        ReadingOwner owner;
        std::vector<Row> rows;
    };

    /// The session a batch is sent for now, with its user: the current one, else the one kept
    /// aside while a reader stays open; nothing without either.
    static std::optional<ReadingOwner> sendingOwner(const NetworkService& network);
    /// The owner of a row read now: the sending owner, else the user alone.
    static ReadingOwner readingOwner(const NetworkService& network);

    bool recording() const;
    /// Appends a row of `owner`.
    void appendLocked(const ReadingOwner& owner, Row row);
    /// Takes every pending row out: those `sender` may send, in order; the count of the others,
    /// which are dropped.
    std::vector<Row> takeRowsLocked(const ReadingOwner& sender, std::size_t& dropped);
    /// Drops the oldest rows beyond `maxKeptRows`; answers how many.
    std::size_t dropOldestLocked();
    /// A batch's outcome: on failure an update's rows go back, as `owner`'s, in front of the
    /// pending ones; a close's are lost.
    void sendCompletion(bool success, bool close, const ReadingOwner& owner, std::vector<Row> unsentRows);
    void startTimer();
    void timerFired();
    void willEnterBackground();
    void willEnterForeground();

    mutable std::mutex mutex_;
    /// The pending rows, oldest first, in runs of one owner each.
    std::vector<OwnedRows> data_;
    std::size_t rowCount_ = 0;
    double statisticPageReadStartTime_ = 0;
    std::unordered_set<std::string> showingIDs_;
    bool sendStatistic_ = false;
    std::string lastDataHash_;
    std::int64_t secondActionIndex_ = 0;
    std::int64_t statisticDataIndex_ = 0;
    std::optional<double> lastUpdateTime_;
    std::shared_ptr<platform::Timer> statisticTimer_;
    bool observing_ = false;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane
