/*
 * Records events into an in-memory map, sends them one by one over HTTP and copies the map's
 * changes to the user defaults. An event goes from addEvent() through addRecord() into store_;
 * sendData() starts a request for one entry, and requestCompleted() removes the entry, drops it or
 * calls scheduleRetry(), each path leading back to sendData(). The sending state (state_,
 * sendingKey_, attempt_, retryScheduled_) is touched on the main queue and has no lock, while
 * StoreWriter guards what crosses to its own queue with a mutex. start() has to supply a user and
 * a session before events are accepted.
 */
#include "KestrevaneSDK/statistics/StatisticQueue.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

namespace kestrevane {

namespace {

using platform::PlistValue;

// An entry as stored: a dictionary holding the texts "event" and "data".
std::optional<StatisticQueue::Entry> statisticEntryOf(const PlistValue& value) {
    const auto* dictionary = value.asDictionary();
    if (!dictionary) return std::nullopt;
    auto event = dictionary->find("event");
    auto data = dictionary->find("data");
    if (event == dictionary->end() || data == dictionary->end() || !event->second.asString() ||
        !data->second.asString()) {
        return std::nullopt;
    }
    return StatisticQueue::Entry{*event->second.asString(), *data->second.asString()};
}

PlistValue statisticEntryValue(const StatisticQueue::Entry& entry) {
    return PlistValue(PlistValue::Dictionary{{"event", PlistValue(entry.event)}, {"data", PlistValue(entry.data)}});
}

// The record as compact JSON; nullopt when a text in it is not UTF-8.
std::optional<std::string> compactStatisticRecord(const nlohmann::ordered_json& record) {
    try {
        // The strict handler throws on invalid UTF-8 instead of replacing the bytes, and the catch
        // below turns that into nullopt. An indent of -1 keeps the text on one line.
        return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
}

// Answers worth another try: 503 keeps the entry, while 404 or 304 makes requestCompleted() drop
// it. A missing response counts as status 0 and is not matched here, so the caller tests for it
// separately.
bool isTransientStatisticAnswer(int status) { return status == 408 || status == 429 || status >= 500; }

std::string storeOverflowText(std::size_t dropped) {
    return std::to_string(dropped) + " stored statistic events were dropped, the oldest: more than " +
           std::to_string(StatisticQueue::maximumStoredEntries) + " waited to be sent";
}

} // namespace

// The stored dictionary as the user defaults hold it, kept and written on a serial queue of its
// own: the main queue hands it the changes of each turn, never the whole store.
struct StatisticQueue::StoreWriter : std::enable_shared_from_this<StoreWriter> {
    using Changes = std::vector<std::pair<std::string, std::optional<Entry>>>;

    StoreWriter(platform::UserDefaults& defaults, std::string key, PlistValue::Dictionary stored)
        : defaults(defaults), key(std::move(key)), stored(std::move(stored)) {}

    // Changes are appended in the order they were made, so an addition followed by the removal of
    // the same key ends as a removal. Batches that arrive before the scheduled write runs share
    // that one write.
    void submit(Changes changes) {
        {
            std::lock_guard lock(mutex);
            pending.insert(pending.end(), std::make_move_iterator(changes.begin()),
                           std::make_move_iterator(changes.end()));
            // The write already scheduled takes these changes too, because it swaps pending out
            // under this same mutex.
            if (scheduled) return;
            scheduled = true;
        }
        // The strong reference keeps the writer alive until the write has run, even if the
        // StatisticQueue is destroyed in between.
        queue->async([self = shared_from_this()] { self->write(); });
    }

    void write() {
        Changes changes;
        {
            std::lock_guard lock(mutex);
            changes.swap(pending);
            // Cleared under the same lock as the swap: a submit() after this point schedules a new
            // write. Cleared later, its changes could sit in pending with no write to take them.
            scheduled = false;
        }
        for (auto& [entryKey, entry] : changes) {
            if (entry) {
                stored.insert_or_assign(entryKey, statisticEntryValue(*entry));
            } else {
                stored.erase(entryKey);
            }
        }
        // Sets the whole dictionary, also when changes is empty, which is how a rewrite asked for
        // by loadStore() gets through. The copy leaves stored as the base for the next batch.
        defaults.set(PlistValue(stored), key);
    }

    // Held by reference and used by writes that can run after the StatisticQueue is gone, so the
    // defaults must outlive the writer.
    platform::UserDefaults& defaults;
    const std::string key;
    // Serial, so two writes never overlap and stored needs no lock after construction.
    const std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::create(
        "StatisticQueue.store", platform::DispatchQueue::Attributes::serial, platform::DispatchQueue::QoS::utility);
    // Guards pending and scheduled, the two members shared by submit() and write().
    std::mutex mutex;
    Changes pending;
    bool scheduled = false;
    PlistValue::Dictionary stored; // the writer queue's own
};

StatisticQueue::StatisticQueue(Configuration configuration, platform::UserDefaults& defaults)
    : configuration_(std::move(configuration)), defaults_(defaults) {
    // During construction weak_from_this() is still empty, so a write posted from here would find
    // no queue to lock. loadStore() therefore just sets rewriteAll_ when the stored form has to
    // change.
    loadStore();
}

// On the main thread the step runs at once, inside the caller's turn, so start() calling
// startSending() from its own step adds no delay.
void StatisticQueue::perform(std::function<void()> step) {
    if (platform::MainQueue::isMainThread()) {
        step();
        return;
    }
    std::weak_ptr<StatisticQueue> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, step = std::move(step)] {
        // The steps capture a plain this; holding self while the step runs is what keeps that
        // pointer valid.
        if (auto self = weak.lock()) step();
    });
}

// ---- written by the session opener ----------------------------------------------------------

void StatisticQueue::setSendStatistic(bool allowed) {
    // Affects recording alone: entries already stored are still sent after this turns false.
    perform([this, allowed] { sendStatistic_ = allowed; });
}

// Without a userID, refuses() turns new events away, forced ones included, yet stored entries are
// still sent.
void StatisticQueue::start(std::optional<std::string> userID, std::string sessionID) {
    perform([this, userID = std::move(userID), sessionID = std::move(sessionID)] {
        userID_ = userID;
        sessionID_ = sessionID;
        startSending();
    });
}

void StatisticQueue::startSending() {
    perform([this] {
        Kestrevane& entry = Kestrevane::shared();
        if (entry.isStatisticDisabled()) return;
        if (configuration_.honoursAnonymous && entry.isAnonymous.load()) return;
        // While a request is in flight the restore key is left untouched, and its events wait for
        // a later startSending(); the end of the request does not look there. A pending retry does
        // not stop the move, just the sending after it.
        if (state_ != State::wait) return;
        auto waiting = defaults_.object(configuration_.restoreKey);
        const auto* entries = waiting ? waiting->asDictionary() : nullptr;
        if (entries && !entries->empty()) {
            restoreTempData(*entries);
        } else {
            sendData();
        }
    });
}

// ---- recording ------------------------------------------------------------------------------

bool StatisticQueue::refuses(const std::string& name, bool force) const {
    // The order matters: disabled statistics and honoured anonymous mode win over force, which
    // bypasses the session's permission alone. The last test protects makeRecord(), which
    // dereferences both ids unchecked.
    Kestrevane& entry = Kestrevane::shared();
    if (entry.isStatisticDisabled()) return true;
    if (configuration_.honoursAnonymous && entry.isAnonymous.load()) return true;
    if (!sendStatistic_ && !force &&
        std::find(configuration_.passingNames.begin(), configuration_.passingNames.end(), name) ==
            configuration_.passingNames.end()) {
        return true;
    }
    return !userID_ || !sessionID_;
}

// Call it only after refuses() returned false, since userID_ and sessionID_ must hold values. The
// ordered JSON type writes the keys in the order they are assigned here.
nlohmann::ordered_json StatisticQueue::makeRecord(const std::string& name, const StatisticPayload& payload,
                                                  const std::optional<std::string>& id) const {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["event"] = name;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [key, value] : payload) values[key] = value;
    record["payload"] = std::move(values);
    record["environment"] = NetworkService::shared().sandBox() ? "sandBox" : "";
    record["user_id"] = *userID_;
    record["session_id"] = *sessionID_;
    // With an id key configured, the key is present even without an id, then as ""; without one, a
    // given id is ignored.
    if (configuration_.idKey) record[*configuration_.idKey] = id.value_or("");
    // Whole seconds, cut rather than rounded: 1700000000.9 is stored as 1700000000. sendData()
    // measures the entry's age from this value.
    record["timestamp"] = static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now()));
    return record;
}

// The checks, both ids and the timestamp are taken when the step runs, which for a call from
// another thread is later than the call itself.
void StatisticQueue::addEvent(std::string name, StatisticPayload payload, bool force, std::optional<std::string> id) {
    perform([this, name = std::move(name), payload = std::move(payload), force, id = std::move(id)] {
        if (refuses(name, force)) return;
        addRecord(makeRecord(name, payload, id));
    });
}

// Writes to the user defaults directly, without store_ or the writer, and starts no request. The
// whole dictionary is read and set again for each event, so the cost grows with the number
// waiting.
void StatisticQueue::addTempEvent(std::string name, StatisticPayload payload, bool force) {
    perform([this, name = std::move(name), payload = std::move(payload), force] {
        if (refuses(name, force)) return;
        auto text = compactStatisticRecord(makeRecord(name, payload, std::nullopt));
        if (!text) {
            logWarning(configuration_.logLevel, "A statistic event was not kept: its texts are not UTF-8",
                       "addTempEvent(name:payload:force:)", __LINE__);
            return;
        }
        // Entries of another shape under the key are left out; the rest is kept.
        PlistValue::Dictionary waiting;
        if (auto stored = defaults_.object(configuration_.restoreKey); stored && stored->asDictionary()) {
            for (const auto& [key, value] : *stored->asDictionary()) {
                if (statisticEntryOf(value)) waiting.emplace(key, value);
            }
        }
        waiting.emplace(platform::UUID::timeOrdered().uuidString(), statisticEntryValue(Entry{name, *text}));
        defaults_.set(PlistValue(std::move(waiting)), configuration_.restoreKey);
    });
}

void StatisticQueue::removeTempData() {
    // Reaches just what still waits under the key; records that startSending() has already moved
    // into the store stay there.
    perform([this] { defaults_.removeObject(configuration_.restoreKey); });
}

void StatisticQueue::addRecord(const nlohmann::ordered_json& record) {
    auto text = compactStatisticRecord(record);
    if (!text) {
        logWarning(configuration_.logLevel, "A statistic event was not stored: its texts are not UTF-8",
                   "addRecord(_:)", __LINE__);
        return;
    }
    // Every step runs on the main queue, so the store is never busy when a record arrives:
    // also during a request it goes straight into the store, where a process end cannot lose it.
    const std::string key = platform::UUID::timeOrdered().uuidString();
    const auto stored = store_.insert_or_assign(key, Entry{record.at("event").get<std::string>(), std::move(*text)});
    // Passes the stored entry, because text was moved into it. storeChanged() copies it, so the
    // trim that follows may remove entries freely.
    storeChanged(key, &stored.first->second);
    trimStore("addRecord(_:)", __LINE__);
    // During a request the record is only stored; requestCompleted() picks up the sending. During
    // a retry delay state_ is wait as well, and sendData() itself returns.
    if (state_ == State::wait) sendData();
}

// Entries of another shape and texts that do not parse to a JSON object are skipped silently, and
// go away when the key is removed below.
void StatisticQueue::restoreTempData(const PlistValue::Dictionary& entries) {
    for (const auto& [key, value] : entries) {
        auto entry = statisticEntryOf(value);
        if (!entry) continue;
        auto record = platform::JSONReader::parseOrdered(entry->data);
        if (record.is_object()) appendTempData_.push_back(std::move(record));
    }
    // Without this, the next startSending() would take the same records again and send them twice.
    defaults_.removeObject(configuration_.restoreKey);
    mergeAppendTempData();
}

void StatisticQueue::mergeAppendTempData() {
    for (const auto& record : appendTempData_) {
        auto event = record.find("event");
        if (event == record.end() || !event->is_string()) continue;
        auto text = compactStatisticRecord(record);
        if (!text) continue;
        // The fresh key places the record by the time of its restore, while its own timestamp
        // still counts from the recording for the age limit.
        const std::string key = platform::UUID::timeOrdered().uuidString();
        const auto stored = store_.insert_or_assign(key, Entry{event->get<std::string>(), std::move(*text)});
        storeChanged(key, &stored.first->second);
    }
    // Emptied so that a later restore does not add these records a second time.
    appendTempData_.clear();
    trimStore("mergeAppendTempData()", __LINE__);
    if (state_ == State::wait) sendData();
}

// The failure count and the round mark go with the entry, or they would pile up for keys that no
// longer exist. A key that is already gone causes no write.
void StatisticQueue::removeRecord(const std::string& key) {
    failures_.erase(key);
    failedThisRound_.erase(key);
    if (store_.erase(key) > 0) storeChanged(key, nullptr);
}

void StatisticQueue::dropEntry(const std::string& key, const std::string& reason) {
    removeRecord(key);
    logWarning(configuration_.logLevel, "A stored statistic event was dropped: " + reason, "sendData()", __LINE__);
}

void StatisticQueue::trimStore(const char* function, int line) {
    if (store_.size() <= maximumStoredEntries) return;
    // With 1003 entries and a bound of 1000, the first three keys go. One of them may belong to
    // the request in flight; requestCompleted() allows for that.
    const std::size_t dropped = store_.size() - maximumStoredEntries;
    // Keys are time-ordered: the oldest come first.
    for (std::size_t i = 0; i < dropped; ++i) {
        const std::string oldest = store_.begin()->first; // a copy: the entry goes
        removeRecord(oldest);
    }
    logWarning(configuration_.logLevel, storeOverflowText(dropped), function, line);
}

// With A, B and C stored and A failed, this returns B. Once B and C have failed too, the marks are
// cleared and A is returned again.
std::map<std::string, StatisticQueue::Entry>::const_iterator StatisticQueue::nextEntry() {
    // The entries that failed in this round are few beside the store (at most all of it).
    auto next = store_.cbegin();
    while (next != store_.cend() && failedThisRound_.contains(next->first)) ++next;
    if (next != store_.cend() || failedThisRound_.empty()) return next;
    // Every stored entry failed in this round: the next one starts from the oldest again.
    failedThisRound_.clear();
    return store_.cbegin();
}

// ---- sending --------------------------------------------------------------------------------

void StatisticQueue::sendData() {
    // Lets callers ask at any time: a busy queue or a pending retry ignores the call, so a new
    // record cannot cut the retry delay short.
    if (state_ != State::wait || retryScheduled_) return;
    requestID_ = "";
    // Busy for the whole step: a record that a log handler or an observer adds meanwhile is
    // stored and waits its turn.
    state_ = State::send;
    // Each continue below has dropped its entry first, so the loop moves on until a request
    // starts, an entry has to wait or the store is empty.
    for (auto next = nextEntry(); next != store_.cend(); next = nextEntry()) {
        // Key and entry are copied because dropEntry() erases the element that next points to.
        const std::string key = next->first;
        const Entry entry = next->second;
        auto record = platform::JSONReader::parseOrdered(entry.data);
        if (!record.is_object()) {
            dropEntry(key, "its record is not a JSON object");
            continue;
        }
        const auto recorded = record.find("timestamp");
        // A record without a numeric timestamp skips the age test. The bound is 3 * 24 * 3600 =
        // 259200 s, and an entry of exactly that age is still sent.
        if (recorded != record.end() && recorded->is_number() &&
            platform::Clock::shared().now() - recorded->get<double>() > maximumEntryAge) {
            dropEntry(key, "it was recorded more than " + std::to_string(static_cast<long long>(maximumEntryAge)) +
                               " s ago");
            continue;
        }
        Built built = makeRequest(record, entry.event);
        if (const auto* refusal = std::get_if<Refusal>(&built)) {
            // Stops the whole pass, so the entries behind this one wait too. No timer is set; the
            // next record or startSending() tries again.
            if (refusal->keep) break;
            dropEntry(key, refusal->reason);
            continue;
        }
        auto request = std::get<platform::URLRequest>(std::move(built));
        logRequest(request);

        sendingKey_ = key;
        // Numbers the request so that requestCompleted() can tell its answer from that of an
        // earlier one.
        const std::uint64_t attempt = ++attempt_;
        std::weak_ptr<StatisticQueue> weak = weak_from_this();
        auto task = urlSession()->dataTask(
            std::move(request), [weak, attempt](std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                                std::optional<platform::URLError> error) {
                // The answer is posted rather than handled in place, so it is processed on the
                // main queue after this sendData() has returned. The weak pointer keeps a running
                // request from holding the queue alive.
                platform::MainQueue::shared().async(
                    [weak, attempt, data = std::move(data), response = std::move(response), error = std::move(error)] {
                        if (auto self = weak.lock()) self->requestCompleted(attempt, data, response, error);
                    });
            });
        currentTask_ = task;
        requestID_ = platform::UUID().uuidString();
        // Posted before resume(), so observers learn of the request before its answer is
        // announced.
        platform::NotificationCenter::defaultCenter().post(
            RequestLogNames::CreateRequest, {{"requestID", *requestID_}, {"request", task}, {"dataType", 1}});
        task->resume();
        // Leaves state_ at send on purpose: requestCompleted() is what sets it back to wait.
        return;
    }
    // Reached when no request was started. The queue now rests, so removals still waiting for
    // their delayed write are handed over this turn.
    state_ = State::wait;
    if (!unwritten_.empty()) writeAtEndOfTurn();
}

void StatisticQueue::requestCompleted(std::uint64_t attempt, std::optional<Data> data,
                                      std::optional<platform::HTTPURLResponse> response,
                                      std::optional<platform::URLError> error) {
    // Ignores an answer that is not for the request in flight, which would otherwise remove or
    // penalise the wrong entry.
    if (attempt != attempt_ || state_ != State::send || !sendingKey_) return;
    if (requestID_ && !requestID_->empty()) {
        platform::NotificationCenter::defaultCenter().post(
            RequestLogNames::AppendResponse, {{"requestID", *requestID_}, {"data", data}, {"response", response}});
    }
    // Set after the notification, so a record that an observer adds during the post finds the
    // queue busy and is just stored. It must precede the sendData() calls below, which return
    // unless the state is wait.
    state_ = State::wait;
    const std::string key = *sendingKey_;
    sendingKey_.reset();

    const int status = response ? response->statusCode : 0;
    if (!error && response && status >= 200 && status < 300) {
        removeRecord(key);
        retryDelay_ = firstRetryDelay;
        sendData();
        return;
    }
    if (error || !response || isTransientStatisticAnswer(status)) {
        const std::string cause = error ? "the request failed" : "the server answered " + std::to_string(status);
        // trimStore() may have removed the entry during its request; counting it anyway would
        // leave a failure count with no entry.
        if (store_.contains(key)) {
            // Failures one to nine move the entry behind the others, the tenth drops it. The count
            // lives in memory, so a new process starts again from zero.
            if (++failures_[key] >= maximumAttempts) {
                dropEntry(key, "it was not delivered " + std::to_string(maximumAttempts) + " times (" + cause + ")");
            } else {
                // It goes behind the entries that have not failed in this round.
                failedThisRound_.insert(key);
                logMessage(configuration_.logLevel,
                           "A statistic event was not delivered (" + cause + "); the next request goes in " +
                               std::to_string(static_cast<long long>(retryDelay_)) + " s",
                           "requestCompleted(data:response:error:)", __LINE__);
            }
        }
        // Runs even if the entry was dropped or is gone, since the cause may affect the next one
        // too. It follows the log call because it doubles the retryDelay_ reported there.
        scheduleRetry();
        return;
    }
    // Such an answer shows that the server can be reached, so the delay is reset and the next
    // entry goes out at once.
    dropEntry(key, "the server refused it with " + std::to_string(status));
    retryDelay_ = firstRetryDelay;
    sendData();
}

void StatisticQueue::scheduleRetry() {
    retryScheduled_ = true;
    const double delay = retryDelay_;
    // Successive failures wait 1, 2, 4, ... 256 s and then 300 s, as 512 is capped.
    retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay);
    if (!unwritten_.empty()) writeAtEndOfTurn();
    std::weak_ptr<StatisticQueue> weak = weak_from_this();
    platform::MainQueue::shared().asyncAfter(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Has to be cleared first, or sendData() would return at once and sending would stall.
        self->retryScheduled_ = false;
        self->sendData();
    });
}

// ---- the store and the user defaults --------------------------------------------------------

void StatisticQueue::loadStore() {
    PlistValue::Dictionary stored;
    auto value = defaults_.object(configuration_.storeKey);
    if (const auto* entries = value ? value->asDictionary() : nullptr) {
        std::size_t skipped = 0;
        for (const auto& [key, item] : *entries) {
            if (auto entry = statisticEntryOf(item)) {
                // The writer's dictionary and the in-memory map are filled side by side and must
                // hold the same keys, because later changes are applied to each separately.
                stored.emplace_hint(stored.end(), key, item);
                store_.emplace_hint(store_.end(), key, std::move(*entry));
            } else {
                ++skipped;
            }
        }
        if (skipped > 0) {
            // Skipped entries produce no change in unwritten_, so this flag is what lets
            // writeStore() submit an empty list. The writer's dictionary already lacks them.
            rewriteAll_ = true;
            logWarning(configuration_.logLevel,
                       std::to_string(skipped) + " stored statistic entries of another shape were dropped",
                       "loadStore()", __LINE__);
        }
        if (store_.size() > maximumStoredEntries) {
            // Written with the next change, like the entries of another shape.
            const std::size_t dropped = store_.size() - maximumStoredEntries;
            for (std::size_t i = 0; i < dropped; ++i) {
                // Erased here first, while store_.begin() still names the oldest key.
                stored.erase(store_.begin()->first);
                store_.erase(store_.begin());
            }
            rewriteAll_ = true;
            logWarning(configuration_.logLevel, storeOverflowText(dropped), "loadStore()", __LINE__);
        }
    }
    // Created even when nothing was stored, as writeStore() uses writer_ without a null test.
    writer_ = std::make_shared<StoreWriter>(defaults_, configuration_.storeKey, std::move(stored));
}

void StatisticQueue::storeChanged(const std::string& key, const Entry* entry) {
    unwritten_.emplace_back(key, entry ? std::optional<Entry>(*entry) : std::nullopt);
    if (entry) {
        writeAtEndOfTurn();
        return;
    }
    // A removal can wait: if the process ends first, a delivered event is merely sent again,
    // whereas a lost addition loses the event. The delay also lets a run of deliveries share one
    // write.
    if (removalWriteScheduled_) return;
    removalWriteScheduled_ = true;
    std::weak_ptr<StatisticQueue> weak = weak_from_this();
    platform::MainQueue::shared().asyncAfter(removalWriteDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->removalWriteScheduled_ = false;
        self->writeStore();
    });
}

// Posts the write behind the current step, so several additions in one turn are handed over
// together, along with removals made earlier.
void StatisticQueue::writeAtEndOfTurn() {
    if (turnWriteScheduled_) return;
    turnWriteScheduled_ = true;
    std::weak_ptr<StatisticQueue> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->turnWriteScheduled_ = false;
        self->writeStore();
    });
}

void StatisticQueue::writeStore() {
    // The delayed removal write often finds its changes already handed over by an end-of-turn
    // write, and then does nothing.
    if (unwritten_.empty() && !rewriteAll_) return;
    rewriteAll_ = false;
    writer_->submit(std::exchange(unwritten_, {}));
}

void StatisticQueue::waitForStoreWrites() const {
    // On a serial queue the empty block runs after the writes queued before it. Changes still in
    // unwritten_ are not covered, and the caller blocks meanwhile.
    writer_->queue->sync([] {});
}

} // namespace kestrevane
