/*
 * Keeps per-user marks in two ways, after looking up the current user on each call. Opened stories
 * go through OpenedRecords, which answers from memory and writes later, passing from the main
 * queue to its own writer queue. Shown times have no copy in memory: each mark reads the whole
 * dictionary from the defaults, changes one entry and stores it again under `mutex_`. The two
 * paths use separate mutexes and separate keys, so neither waits for the other's lock.
 */
#include "KestrevaneSDK/core/LocalDataManager.h"

#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

using platform::PlistValue;
using Times = std::map<std::string, std::int64_t>;

// Asked anew on every operation, so a change of user in the settings switches records at once,
// with nothing to reset here.
std::optional<std::string> currentUserID() {
    auto settings = AreaService<NetworkClient>::get()->settings();
    if (!settings) return std::nullopt;
    return settings->userID;
}

std::string openedKey(const std::string& user) {
    return std::string(LocalDataManager::keyPrefix) + "opened." + user;
}

std::string shownKey(const std::string& prefix, const std::string& user) {
    return std::string(LocalDataManager::keyPrefix) + prefix + user;
}

std::optional<std::vector<std::string>> stringArray(const platform::UserDefaults& defaults,
                                                    const std::string& key) {
    auto value = defaults.object(key);
    if (!value) return std::nullopt;
    return value->asStringArray();
}

// One entry that is not an integer rejects the whole record: {"a": 100, "b": "x"} gives none, not
// {"a": 100}.
std::optional<Times> times(const platform::UserDefaults& defaults, const std::string& key) {
    auto value = defaults.object(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    Times result;
    for (const auto& [id, time] : *value->asDictionary()) {
        const std::int64_t* seconds = time.asInteger();
        if (!seconds) return std::nullopt;
        result[id] = *seconds;
    }
    return result;
}

// The namespaced record wins as soon as it can be read, even when it is an empty list; the two
// layouts are never merged. The earlier key is tried only when the first read gives none.
std::vector<std::string> openedRecord(const platform::UserDefaults& defaults, const std::string& user) {
    if (auto record = stringArray(defaults, openedKey(user))) return *record;
    return stringArray(defaults, user).value_or(std::vector<std::string>{});
}

// Same order as openedRecord: for prefix "IAM_" and user "42", "KSV_LocalData.IAM_42" is tried
// first, then "IAM_42".
Times shownRecord(const platform::UserDefaults& defaults, const std::string& prefix,
                  const std::string& user) {
    if (auto record = times(defaults, shownKey(prefix, user))) return *record;
    return times(defaults, prefix + user).value_or(Times{});
}

} // namespace

// The opened stories of the users seen so far, as sets, and their write-back.
struct LocalDataManager::OpenedRecords : std::enable_shared_from_this<OpenedRecords> {
    // `ids` and `order` hold the same stories and must change together: the set answers lookups,
    // the vector is what gets stored.
    struct Record {
        std::unordered_set<std::string> ids;
        std::vector<std::string> order; // as stored: the earliest mark first
        bool changed = false;
    };

    explicit OpenedRecords(platform::UserDefaults& defaults)
        : defaults(defaults), writer(platform::DispatchQueue::create("LocalDataManager.opened")) {}

    platform::UserDefaults& defaults;
    const std::shared_ptr<platform::DispatchQueue> writer;
    std::mutex mutex;
    std::uint64_t loadCount = 0; // of the defaults the records were read from
    std::map<std::string, Record> users;
    bool writeBackScheduled = false;

    // The caller must hold `mutex`. The returned reference is good only while it is held, since a
    // later call may clear the map.
    Record& recordLocked(const std::string& user) {
        const std::uint64_t current = defaults.loadCount();
        if (current != loadCount) {
            users.clear(); // the defaults were read again: so are the records
            loadCount = current;
        }
        auto [it, inserted] = users.try_emplace(user);
        // Only a user's first use reads the defaults. A user with nothing stored still gets an
        // empty record, so the read is not repeated.
        if (inserted) {
            for (auto& id : openedRecord(defaults, user)) {
                // Stored duplicates collapse to their first place: "a", "b", "a" loads as "a",
                // "b". The insert copies the id, so it has to come before the move.
                if (it->second.ids.insert(id).second) it->second.order.push_back(std::move(id));
            }
        }
        return it->second;
    }

    /// True when `id` was new for `user`; the first change of a turn schedules the write-back.
    bool mark(const std::string& user, const std::string& id) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            Record& record = recordLocked(user);
            // A story already marked leaves here, so opening it again causes no write.
            if (!record.ids.insert(id).second) return false;
            record.order.push_back(id);
            record.changed = true;
            schedule = !writeBackScheduled;
            writeBackScheduled = true;
        }
        // Called after the lock is released, because ~Pending takes the same mutex and would block
        // on it if the queue dropped the item at once.
        if (schedule) scheduleWriteBack();
        return true;
    }

    bool contains(const std::string& user, const std::string& id) {
        std::lock_guard lock(mutex);
        return recordLocked(user).ids.contains(id);
    }

    // After the main queue's current item, so that all marks of the turn share one write. A
    // write-back dropped on its way (a main queue emptied without running it) lets the next
    // change schedule another.
    void scheduleWriteBack() {
        // Shared by all copies of the queued closure, so its destructor runs once, when the last
        // copy has gone. If the item never ran, that is where the flag is lowered.
        struct Pending {
            std::weak_ptr<OpenedRecords> records;
            bool handedOn = false;
            ~Pending() {
                if (handedOn) return;
                if (auto owner = records.lock()) {
                    std::lock_guard lock(owner->mutex);
                    owner->writeBackScheduled = false;
                }
            }
        };
        auto pending = std::make_shared<Pending>();
        pending->records = weak_from_this();
        platform::MainQueue::shared().async([pending] {
            auto records = pending->records.lock();
            if (!records) return;
            // From here on writeBack lowers the flag, so the destructor must leave it alone.
            pending->handedOn = true;
            records->writer->async([weak = pending->records] {
                if (auto later = weak.lock()) later->writeBack();
            });
        });
    }

    // Under the lock, so that writes land in the order of the changes they carry.
    void writeBack() {
        std::lock_guard lock(mutex);
        // Lowered before the early return, so that the next mark can schedule again even when this
        // pass writes nothing.
        writeBackScheduled = false;
        if (defaults.loadCount() != loadCount) return; // read again since: nothing of ours to keep
        // Goes through all kept users, not just the current one, so marks made before a change of
        // user are stored too.
        for (auto& [user, record] : users) {
            if (!record.changed) continue;
            record.changed = false;
            defaults.set(PlistValue(record.order), openedKey(user));
        }
    }
};

LocalDataManager& LocalDataManager::shared() {
    // Never destroyed, like the defaults under it: marks may still come while the process exits.
    static LocalDataManager* const manager = new LocalDataManager(platform::UserDefaults::standard());
    return *manager;
}

LocalDataManager::LocalDataManager(platform::UserDefaults& defaults)
    : defaults(defaults), opened_(std::make_shared<OpenedRecords>(defaults)) {}

// Queued write-backs hold only weak references and find nothing once the records are gone, so
// pending marks are stored here directly.
LocalDataManager::~LocalDataManager() { opened_->writeBack(); }

void LocalDataManager::markOpened(const std::string& storyID) {
    auto user = currentUserID();
    if (!user) return;
    opened_->mark(*user, storyID);
}

// Although const, the first lookup for a user may load the record through `opened_`.
bool LocalDataManager::isOpened(const std::string& storyID) const {
    auto user = currentUserID();
    if (!user) return false;
    return opened_->contains(*user, storyID);
}

void LocalDataManager::markShown(const std::string& id, const std::string& prefix) {
    auto user = currentUserID();
    if (!user) return;
    // Fractions are cut off, not rounded: 1700000000.9 is stored as 1700000000.
    auto now = static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now()));
    // Held from the read to the store; otherwise two marks could start from the same dictionary
    // and the later store would drop the earlier one's entry.
    std::lock_guard lock(mutex_);
    auto record = shownRecord(defaults, prefix, *user);
    record[id] = now;
    PlistValue::Dictionary stored;
    for (const auto& [key, time] : record) stored[key] = PlistValue(static_cast<long long>(time));
    defaults.set(PlistValue(std::move(stored)), shownKey(prefix, *user));
}

std::optional<std::int64_t> LocalDataManager::shownTime(const std::string& id,
                                                        const std::string& prefix) const {
    auto user = currentUserID();
    if (!user) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto record = shownRecord(defaults, prefix, *user);
    auto it = record.find(id);
    if (it == record.end()) return std::nullopt;
    return it->second;
}

// Tests for the presence of an entry, not its value, so a stored time of 0 counts as shown.
bool LocalDataManager::hasShown(const std::string& id, const std::string& prefix) const {
    return shownTime(id, prefix).has_value();
}

} // namespace kestrevane
