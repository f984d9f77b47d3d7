/*
 * Collects reading times and story impressions as integer rows and hands them in batches to the
 * network client. A recording call appends its row under `mutex_` to a run of rows with the same
 * session and user, then starts the send timer. The timer, resigning active or `stop()` empties
 * the runs, keeping what the sending session may carry. A failed update comes back through
 * `sendCompletion` to the front of the queue. `mutex_` is not recursive: methods ending in
 * `Locked` expect it held, while `flush` and `startTimer` lock it themselves and must be called
 * without it.
 */
#include "KestrevaneSDK/statistics/StatisticService.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/statistics/SharedService.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSTimer.h"

namespace kestrevane {

namespace {

// A story id text as the number the rows carry: decimal digits with an optional leading "+" or
// "-", nothing else; nullopt for anything else (also beyond 64 bits).
std::optional<std::int64_t> readingStoryNumber(const std::string& text) {
    std::string_view digits = text;
    // `std::from_chars` takes a leading "-" but no "+", so the plus is cut off first. "+12" gives
    // 12; "+-12" would then parse as -12 and is refused here.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    // Parsing stops at the first unusable character, so "12a" is caught by `stop != end`, and a
    // number beyond 64 bits by `error`.
    if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Callers run this after releasing `mutex_`, so writing the log does not hold up other threads.
void logDroppedRows(std::size_t count) {
    if (count == 0) return;
    logWarning(KSVLogLevel::network,
               std::to_string(count) + " reading statistic rows were dropped: more than " +
                   std::to_string(StatisticService::maxKeptRows) + " waited to be sent",
               "addSlideEvent(_:storyID:slideIndex:)", __LINE__);
}

void logForeignRows(std::size_t count, const char* function) {
    if (count == 0) return;
    logWarning(KSVLogLevel::network,
               std::to_string(count) +
                   " reading statistic rows were dropped: they were read by another user or in a session that "
                   "has ended",
               function, __LINE__);
}

} // namespace

SharedService<StatisticService>& StatisticService::instance() {
    // Never destroyed: notifications and completions may still arrive while the process exits.
    static auto* service = new SharedService<StatisticService>([] {
        auto created = std::make_shared<StatisticService>();
        Kestrevane& entry = Kestrevane::shared();
        // `addObservers` needs a weak pointer to the service, which exists once `make_shared` has
        // returned. Called from the constructor, it would capture an empty one and the
        // notifications would reach nothing.
        if (!entry.isStatisticDisabled() && !entry.isAnonymous.load()) created->addObservers();
        return created;
    });
    return *service;
}

StatisticService& StatisticService::shared() { return *instance().get(); }

void StatisticService::resetShared() { instance().reset(); }

// The first reading period starts at construction, so a slide event that comes before the start is
// set is not measured from the clock's zero.
StatisticService::StatisticService() : statisticPageReadStartTime_(platform::Clock::shared().uptime()) {}

StatisticService::~StatisticService() {
    if (statisticTimer_) statisticTimer_->invalidate();
}

// ---- rows -----------------------------------------------------------------------------------

bool StatisticService::recording() const {
    Kestrevane& entry = Kestrevane::shared();
    return !entry.isStatisticDisabled() && !entry.isAnonymous.load();
}

void StatisticService::addSlideEvent(int event, const std::string& storyID, int slideIndex) {
    if (!recording()) return;
    const double now = platform::Clock::shared().uptime();
    const auto story = readingStoryNumber(storyID);
    // The owner is looked up before `mutex_` is taken, so no call into the network client runs
    // under it; `flush` and `stop` keep the same order.
    const ReadingOwner owner = readingOwner(NetworkService::shared());
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (!sendStatistic_) return;
        // Without the new start, the time spent on this story would be added to the next slide's
        // row.
        if (!story) {
            statisticPageReadStartTime_ = now;
            return;
        }
        // A hair over a whole millisecond keeps 0.041 s at 41 ms whatever the binary fractions.
        const auto milliseconds =
            static_cast<std::int64_t>(std::floor((now - statisticPageReadStartTime_) * 1000 + 1e-6));
        // The start stays untouched here. With a start of 10.000 s, an event at 10.020 gives no
        // row, and the next one at 10.050 gives a row of 50 ms.
        if (milliseconds < shortestReadingMilliseconds) return;
        appendLocked(owner, {event, statisticDataIndex_, *story, slideIndex, milliseconds});
        dropped = dropOldestLocked();
        // Must come before the increment: an event 2 row with index 4 leaves 4 here, and the next
        // row gets 5.
        if (event == 2) secondActionIndex_ = statisticDataIndex_;
        statisticPageReadStartTime_ = now;
        // Counts on even when `dropOldestLocked` has removed rows, so dropped rows leave a gap in
        // the numbering and no index is used twice within a session.
        ++statisticDataIndex_;
    }
    logDroppedRows(dropped);
    startTimer();
}

void StatisticService::addImpression(const std::string& storyID, const std::shared_ptr<const FeedStories>& feed,
                                     const std::string& source) {
    if (!recording()) return;
    const auto story = readingStoryNumber(storyID);
    if (!story) return;
    const ReadingOwner owner = readingOwner(NetworkService::shared());
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        // The permission is tested first, so a refused impression does not mark the story as shown
        // and can still be recorded later. Returning for a known id also skips the "view" event
        // below, which limits it to one per id until `stop()` clears the set.
        if (!sendStatistic_ || !showingIDs_.insert(storyID).second) return;
        appendLocked(owner, {5, statisticDataIndex_, *story});
        dropped = dropOldestLocked();
        ++statisticDataIndex_;
    }
    logDroppedRows(dropped);
    StatisticPayload payload{{"i", storyID}, {"w", source}, {"f", ""}};
    if (feed && feed->id) payload["f"] = std::to_string(*feed->id);
    StatisticManager::shared().addEvent("view", std::move(payload), false);
    startTimer();
}

std::string StatisticService::rowsJSON(const std::vector<Row>& rows) {
    std::string text;
    text.reserve(rows.size() * 32 + 2);
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so `to_chars` cannot run
    // out of room. It writes no terminating zero, hence the append up to `end`.
    char number[24];
    text += '[';
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) text += ',';
        text += '[';
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            if (i > 0) text += ',';
            auto [end, error] = std::to_chars(number, number + sizeof number, rows[r][i]);
            (void)error;
            text.append(number, end);
        }
        text += ']';
    }
    text += ']';
    return text;
}

std::string StatisticService::rowsHash(const std::vector<Row>& rows, const std::string& sessionID) {
    // Row indexes restart with each session, so two sessions can produce equal rows; the session
    // id in the hashed text keeps the second batch from passing for a repeat.
    std::string hash = MD5(rowsJSON(rows) + sessionID);
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
    return hash;
}

// ---- sending --------------------------------------------------------------------------------

std::optional<StatisticService::ReadingOwner> StatisticService::sendingOwner(const NetworkService& network) {
    // The session requests are sent with, and the user it was opened for.
    if (auto held = network.identifiedSession()) {
        const auto& user = held->openedFor.settings;
        // A session opened without settings gets an empty user id, which matches rows that were
        // also read without a user.
        return ReadingOwner{held->session.id, user ? user->userID : std::string()};
    }
    if (auto kept = network.deferredSettingsAndSession()) return ReadingOwner{kept->second.id, kept->first.userID};
    return std::nullopt;
}

StatisticService::ReadingOwner StatisticService::readingOwner(const NetworkService& network) {
    if (auto owner = sendingOwner(network)) return std::move(*owner);
    auto settings = network.settings();
    // The empty session id is the mark by which `takeRowsLocked` later lets these rows join a
    // session of the same user.
    return ReadingOwner{std::string(), settings ? settings->userID : std::string()};
}

void StatisticService::appendLocked(const ReadingOwner& owner, Row row) {
    // Only the last run is compared: owners A, A, B, A give three runs. That keeps the rows in
    // reading order, so cutting from the front removes the oldest.
    if (data_.empty() || !(data_.back().owner == owner)) data_.push_back(OwnedRows{owner, {}});
    data_.back().rows.push_back(std::move(row));
    ++rowCount_;
}

std::vector<StatisticService::Row> StatisticService::takeRowsLocked(const ReadingOwner& sender, std::size_t& dropped) {
    std::vector<Row> rows;
    rows.reserve(rowCount_);
    dropped = 0;
    for (auto& run : data_) {
        // Rows read while there was no session join the user's next one.
        const bool own = run.owner.userID == sender.userID &&
                         (run.owner.sessionID == sender.sessionID || run.owner.sessionID.empty());
        // For a sender with session "s2" and user "u1", the runs ("s2", "u1") and ("", "u1") are
        // taken, while ("s1", "u1") and ("", "u2") are counted as dropped.
        if (!own) {
            dropped += run.rows.size();
            continue;
        }
        rows.insert(rows.end(), std::make_move_iterator(run.rows.begin()), std::make_move_iterator(run.rows.end()));
    }
    // Taken and dropped rows alike leave the queue, so the caller holds the sole copy of what is
    // returned.
    data_.clear();
    rowCount_ = 0;
    return rows;
}

void StatisticService::flush() {
    auto& network = NetworkService::shared();
    std::vector<Row> rows;
    std::size_t foreign = 0;
    const auto owner = sendingOwner(network);
    bool repeat = false;
    {
        std::lock_guard lock(mutex_);
        // Without a session the rows wait for the next one.
        if (data_.empty() || !owner) return;
        rows = takeRowsLocked(*owner, foreign);
        if (!rows.empty()) {
            std::string hash = rowsHash(rows, owner->sessionID);
            repeat = hash == lastDataHash_; // the same batch for the same session
            // Stored before the outcome is known; `sendCompletion` clears it on failure. Otherwise
            // the retry of the same rows would count as a repeat and be discarded.
            if (!repeat) lastDataHash_ = std::move(hash);
        }
    }
    logForeignRows(foreign, "flush()");
    if (rows.empty() || repeat) return;
    std::weak_ptr<StatisticService> weak = weak_from_this();
    // The owner is copied into the callback because another session may be current by the time the
    // outcome arrives, and returned rows must keep the one they were read in.
    network.sendStatisticV1(std::move(rows), false,
                            [weak, owner = *owner](bool success, NetworkService::StatisticRows unsent) {
                                if (auto self = weak.lock()) self->sendCompletion(success, false, owner, std::move(unsent));
                            });
}

void StatisticService::stop() {
    auto& network = NetworkService::shared();
    std::shared_ptr<platform::Timer> timer;
    std::vector<Row> rows;
    std::size_t foreign = 0;
    const auto owner = sendingOwner(network);
    {
        std::lock_guard lock(mutex_);
        // Without a session nothing is closed; the rows wait for the next one.
        if (!owner) return;
        // Moving leaves `statisticTimer_` null, so the next `startTimer` schedules a new timer.
        timer = std::move(statisticTimer_);
        rows = takeRowsLocked(*owner, foreign);
        // Unlike in `flush`, the hash is stored without a comparison and an empty batch is sent
        // too, since this request also closes the session.
        lastDataHash_ = rowsHash(rows, owner->sessionID);
        // Reset in the same locked section that takes the rows, so a row recorded on another
        // thread falls either into the closing batch or into the new count.
        statisticDataIndex_ = 0;
        showingIDs_.clear();
    }
    logForeignRows(foreign, "stop()");
    if (timer) timer->invalidate();
    std::weak_ptr<StatisticService> weak = weak_from_this();
    network.sendStatisticV1(std::move(rows), true,
                            [weak, owner = *owner](bool success, NetworkService::StatisticRows unsent) {
                                if (auto self = weak.lock()) self->sendCompletion(success, true, owner, std::move(unsent));
                            });
}

std::size_t StatisticService::dropOldestLocked() {
    if (rowCount_ <= maxKeptRows) return 0;
    const std::size_t dropped = rowCount_ - maxKeptRows;
    std::size_t left = dropped;
    // With runs of 2 and 10001 rows, 3 must go: the first run is erased whole, leaving 1, which is
    // cut from the front of the second.
    while (left > 0 && !data_.empty()) {
        auto& oldest = data_.front().rows;
        if (oldest.size() <= left) {
            left -= oldest.size();
            data_.erase(data_.begin());
            continue;
        }
        oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(left));
        left = 0;
    }
    rowCount_ = maxKeptRows;
    return dropped;
}

void StatisticService::sendCompletion(bool success, bool close, const ReadingOwner& owner,
                                      std::vector<Row> unsentRows) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (success) {
            lastUpdateTime_ = platform::Clock::shared().now();
            return;
        }
        // Forgetting the hash lets the same rows pass the repeat check in `flush` when they are
        // sent again.
        lastDataHash_.clear();
        // The rows of a closed session cannot go with another one.
        if (close) return;
        // Before the rows recorded meanwhile, still as the rows of the session they were read in.
        if (!unsentRows.empty()) {
            rowCount_ += unsentRows.size();
            data_.insert(data_.begin(), OwnedRows{owner, std::move(unsentRows)});
        }
        // The returned rows may push the queue over the limit, and being in front they are the
        // first to be cut.
        dropped = dropOldestLocked();
    }
    logDroppedRows(dropped);
    // `timerFired` may have given up the timer while this batch was under way, so waiting rows
    // need a new one.
    startTimer();
}

// ---- timer and application state ------------------------------------------------------------

void StatisticService::startTimer() {
    std::lock_guard lock(mutex_);
    if (!observing_ || data_.empty()) return;
    // Checked and scheduled under one lock, so two threads recording at once cannot start two
    // timers.
    if (statisticTimer_ && statisticTimer_->isValid()) return;
    std::weak_ptr<StatisticService> weak = weak_from_this();
    statisticTimer_ = NSTimer::schedule(NSTimer::RepeatInterval{flushInterval}, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timerFired();
    });
}

void StatisticService::timerFired() {
    flush();
    // The timer runs while rows wait; a batch that fails starts it again.
    std::shared_ptr<platform::Timer> idle;
    {
        std::lock_guard lock(mutex_);
        // After a batch is taken the queue is usually empty and the timer goes; the next row
        // starts a fresh 15 s. Without a session the rows stay, and so does the timer, to try
        // again.
        if (data_.empty()) idle = std::move(statisticTimer_);
    }
    if (idle) idle->invalidate();
}

void StatisticService::willEnterBackground() {
    flush();
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        // Given up even if rows still wait; `willEnterForeground` starts it again for them.
        timer = std::move(statisticTimer_);
    }
    if (timer) timer->invalidate();
}

void StatisticService::willEnterForeground() {
    {
        std::lock_guard lock(mutex_);
        statisticPageReadStartTime_ = platform::Clock::shared().uptime();
    }
    startTimer();
}

void StatisticService::addObservers() {
    std::vector<platform::ObserverToken> previous;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<StatisticService> weak = weak_from_this();
    std::vector<platform::ObserverToken> tokens;
    tokens.emplace_back(center, center.addObserver(platform::Application::willResignActiveNotification,
                                                   [weak](const platform::Notification&) {
                                                       if (auto self = weak.lock()) self->willEnterBackground();
                                                   }));
    tokens.emplace_back(center, center.addObserver(platform::Application::didBecomeActiveNotification,
                                                   [weak](const platform::Notification&) {
                                                       if (auto self = weak.lock()) self->willEnterForeground();
                                                   }));
    {
        std::lock_guard lock(mutex_);
        // A repeated call replaces the earlier tokens instead of adding to them. The old ones are
        // destroyed on return, after `mutex_` is released.
        previous = std::exchange(observers_, std::move(tokens));
        observing_ = true;
    }
    // Rows recorded while the service was not observing have no timer yet, because `startTimer`
    // does nothing in that state.
    startTimer();
}

void StatisticService::removeObserversUnlessTiming() {
    std::vector<platform::ObserverToken> removed;
    {
        std::lock_guard lock(mutex_);
        // A valid timer means rows may still be waiting, so observing goes on and resigning active
        // can still flush them.
        if (statisticTimer_ && statisticTimer_->isValid()) return;
        removed = std::exchange(observers_, {});
        observing_ = false;
    }
}

// ---- fields ---------------------------------------------------------------------------------

bool StatisticService::sendStatistic() const {
    std::lock_guard lock(mutex_);
    return sendStatistic_;
}

void StatisticService::setSendStatistic(bool allowed) {
    std::lock_guard lock(mutex_);
    // Governs new rows only; `flush` and `stop` do not look at it, so rows already waiting are
    // still sent.
    sendStatistic_ = allowed;
}

double StatisticService::statisticPageReadStartTime() const {
    std::lock_guard lock(mutex_);
    return statisticPageReadStartTime_;
}

void StatisticService::setStatisticPageReadStartTime(double uptime) {
    std::lock_guard lock(mutex_);
    statisticPageReadStartTime_ = uptime;
}

std::vector<StatisticService::Row> StatisticService::data() const {
    std::lock_guard lock(mutex_);
    std::vector<Row> rows;
    rows.reserve(rowCount_);
    // Flattens the runs into a copy, so owners are lost and changes to the result do not touch the
    // queue.
    for (const auto& run : data_) rows.insert(rows.end(), run.rows.begin(), run.rows.end());
    return rows;
}

std::int64_t StatisticService::statisticDataIndex() const {
    std::lock_guard lock(mutex_);
    return statisticDataIndex_;
}

std::int64_t StatisticService::secondActionIndex() const {
    std::lock_guard lock(mutex_);
    return secondActionIndex_;
}

std::string StatisticService::lastDataHash() const {
    std::lock_guard lock(mutex_);
    return lastDataHash_;
}

std::optional<double> StatisticService::lastUpdateTime() const {
    std::lock_guard lock(mutex_);
    return lastUpdateTime_;
}

bool StatisticService::isTimerRunning() const {
    std::lock_guard lock(mutex_);
    return statisticTimer_ && statisticTimer_->isValid();
}

} // namespace kestrevane
