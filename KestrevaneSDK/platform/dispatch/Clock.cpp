#include "KestrevaneSDK/platform/dispatch/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"

namespace kestrevane::platform {

namespace {
using Steady = std::chrono::steady_clock;

double steadySeconds(Steady::time_point origin) {
    return std::chrono::duration<double>(Steady::now() - origin).count();
}

// The monotonic time at which `uptime` has certainly been reached (rounded up, plus a margin
// for the round trip through floating point), so that a sleep until then never ends early.
Steady::time_point steadyTimeOf(Steady::time_point origin, double uptime) {
    return origin + std::chrono::ceil<Steady::duration>(std::chrono::duration<double>(uptime)) +
           std::chrono::microseconds(1);
}
} // namespace

struct Clock::State {
    using Key = std::pair<double, std::uint64_t>; // ordered by (due, token): equal due times
                                                  // fire in scheduling order
    using Entries = std::map<Key, Fire>;

    mutable std::mutex mutex;
    std::condition_variable changed; // the scheduler thread's entries changed
    bool isVirtual = false;
    double virtualStartDate = 0;
    double virtualUptime = 0;
    Steady::time_point origin = Steady::now();
    std::uint64_t nextToken = 1;
    Entries scheduled;  // fired by the scheduler thread in real mode
    Entries pumped;     // fired by the main queue's pump in real mode
    std::map<std::uint64_t, std::pair<double, FiredBy>> dueByToken;
    bool schedulerStarted = false;
    std::function<void()> pumpWake;
    std::atomic<std::uint64_t> fired{0};

    double uptimeLocked() const { return isVirtual ? virtualUptime : steadySeconds(origin); }
    Entries& entriesFor(FiredBy firedBy) { return firedBy == FiredBy::scheduler ? scheduled : pumped; }

    // Takes the entries due at or before `upTo` from `first` and (when given) `second`,
    // merged in (due, token) order.
    std::vector<Fire> takeDueLocked(double upTo, Entries& first, Entries* second) {
        std::vector<Fire> due;
        for (;;) {
            Entries* from = nullptr;
            if (!first.empty() && first.begin()->first.first <= upTo) from = &first;
            if (second && !second->empty() && second->begin()->first.first <= upTo &&
                (!from || second->begin()->first < first.begin()->first)) {
                from = second;
            }
            if (!from) return due;
            auto node = from->extract(from->begin());
            dueByToken.erase(node.key().second);
            due.push_back(std::move(node.mapped()));
        }
    }

    void dropAllLocked(Entries& droppedScheduled, Entries& droppedPumped) {
        droppedScheduled.swap(scheduled);
        droppedPumped.swap(pumped);
        dueByToken.clear();
    }

    void startSchedulerLocked() {
        if (schedulerStarted) return;
        // The clock lives for the whole process; its scheduler thread too. It hands timed work
        // to queues of every class, so it runs at the process's own priority whichever thread
        // scheduled first. Without a thread the next scheduling tries again.
        schedulerStarted = threads::startDetached(DispatchQueue::QoS::userInteractive, [this] { runScheduler(); }, [this] {
            std::lock_guard lock(mutex);
            schedulerStarted = false;
        });
    }

    // Sleeps until its earliest entry is due or the entries change; wakes for nothing else.
    void runScheduler() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (isVirtual || scheduled.empty()) {
                changed.wait(lock);
                continue;
            }
            double due = scheduled.begin()->first.first;
            double nowUp = uptimeLocked();
            if (due > nowUp) {
                changed.wait_until(lock, steadyTimeOf(origin, due));
                continue;
            }
            auto fires = takeDueLocked(nowUp, scheduled, nullptr);
            fired.fetch_add(fires.size());
            lock.unlock();
            for (auto& fire : fires) fire();
            fires.clear(); // captures are released outside the lock
            lock.lock();
        }
    }
};

Clock& Clock::shared() {
    // Never destroyed: queues and threads may still read the clock while the process exits.
    static Clock* clock = new Clock();
    return *clock;
}

Clock::Clock() : state_(new State) {}

double Clock::now() const {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual) return state_->virtualStartDate + state_->virtualUptime;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double Clock::uptime() const {
    std::lock_guard lock(state_->mutex);
    return state_->uptimeLocked();
}

std::uint64_t Clock::firedCount() const { return state_->fired.load(); }

bool Clock::isVirtual() const {
    std::lock_guard lock(state_->mutex);
    return state_->isVirtual;
}

std::uint64_t Clock::schedule(double dueUptime, Fire fire, FiredBy firedBy) {
    std::function<void()> wake;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(state_->mutex);
        token = state_->nextToken++;
        auto& entries = state_->entriesFor(firedBy);
        const auto key = std::make_pair(dueUptime, token);
        const bool earliest = entries.empty() || key < entries.begin()->first;
        entries.emplace(key, std::move(fire));
        state_->dueByToken.emplace(token, std::make_pair(dueUptime, firedBy));
        if (!state_->isVirtual && earliest) {
            if (firedBy == FiredBy::scheduler) {
                state_->startSchedulerLocked();
                state_->changed.notify_all();
            } else {
                wake = state_->pumpWake;
            }
        }
    }
    if (wake) wake();
    return token;
}

bool Clock::cancel(std::uint64_t token) {
    Fire dropped; // destroyed outside the lock: it may own objects with their own locks
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->dueByToken.find(token);
        if (it == state_->dueByToken.end()) return false;
        auto& entries = state_->entriesFor(it->second.second);
        auto entry = entries.find({it->second.first, token});
        dropped = std::move(entry->second);
        entries.erase(entry);
        state_->dueByToken.erase(it);
    }
    return true;
}

void Clock::useVirtualTime(double startDate) {
    State::Entries droppedScheduled, droppedPumped;
    {
        std::lock_guard lock(state_->mutex);
        state_->isVirtual = true;
        state_->virtualStartDate = startDate;
        state_->virtualUptime = 0;
        state_->dropAllLocked(droppedScheduled, droppedPumped);
        state_->changed.notify_all();
    }
}

void Clock::useRealTime() {
    State::Entries droppedScheduled, droppedPumped;
    {
        std::lock_guard lock(state_->mutex);
        state_->isVirtual = false;
        state_->origin = Steady::now();
        state_->dropAllLocked(droppedScheduled, droppedPumped);
        state_->changed.notify_all();
    }
}

void Clock::cancelAll() {
    State::Entries droppedScheduled, droppedPumped;
    {
        std::lock_guard lock(state_->mutex);
        state_->dropAllLocked(droppedScheduled, droppedPumped);
    }
}

void Clock::jumpVirtualDate(double seconds) {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual) state_->virtualStartDate += seconds;
}

std::optional<double> Clock::nextDue() const {
    std::lock_guard lock(state_->mutex);
    std::optional<double> next;
    if (!state_->scheduled.empty()) next = state_->scheduled.begin()->first.first;
    if (!state_->pumped.empty() && (!next || state_->pumped.begin()->first.first < *next)) {
        next = state_->pumped.begin()->first.first;
    }
    return next;
}

std::optional<std::chrono::steady_clock::time_point> Clock::nextPumpDeadline() const {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual || state_->pumped.empty()) return std::nullopt;
    return steadyTimeOf(state_->origin, state_->pumped.begin()->first.first);
}

void Clock::setPumpWake(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->pumpWake = std::move(wake);
}

void Clock::setVirtualUptime(double uptime) {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual && uptime > state_->virtualUptime) state_->virtualUptime = uptime;
}

std::size_t Clock::fireDueEntries() {
    std::vector<Fire> fires;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isVirtual) {
            fires = state_->takeDueLocked(state_->virtualUptime, state_->scheduled, &state_->pumped);
        } else {
            if (state_->pumped.empty()) return 0;
            fires = state_->takeDueLocked(state_->uptimeLocked(), state_->pumped, nullptr);
        }
    }
    state_->fired.fetch_add(fires.size());
    for (auto& fire : fires) fire();
    return fires.size();
}

} // namespace kestrevane::platform
