#include "KestrevaneSDK/platform/dispatch/Clock.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace kestrevane::platform {

namespace {
using Steady = std::chrono::steady_clock;

double steadySeconds(Steady::time_point origin) {
    return std::chrono::duration<double>(Steady::now() - origin).count();
}
} // namespace

struct Clock::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool isVirtual = false;
    double virtualStartDate = 0;
    double virtualUptime = 0;
    Steady::time_point origin = Steady::now();
    std::uint64_t nextToken = 1;
    // Ordered by (due, token): equal due times fire in scheduling order.
    std::map<std::pair<double, std::uint64_t>, Fire> entries;
    std::map<std::uint64_t, double> dueByToken;
    bool schedulerStarted = false;

    double uptimeLocked() const { return isVirtual ? virtualUptime : steadySeconds(origin); }

    std::vector<Fire> takeDueLocked(double upTo) {
        std::vector<Fire> due;
        while (!entries.empty() && entries.begin()->first.first <= upTo) {
            auto node = entries.extract(entries.begin());
            dueByToken.erase(node.key().second);
            due.push_back(std::move(node.mapped()));
        }
        return due;
    }

    void startSchedulerLocked() {
        if (schedulerStarted) return;
        schedulerStarted = true;
        // The clock lives for the whole process; its scheduler thread too.
        std::thread([this] { runScheduler(); }).detach();
    }

    void runScheduler() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (isVirtual || entries.empty()) {
                changed.wait(lock);
                continue;
            }
            double due = entries.begin()->first.first;
            double nowUp = uptimeLocked();
            if (due > nowUp) {
                changed.wait_for(lock, std::chrono::duration<double>(due - nowUp));
                continue;
            }
            auto fires = takeDueLocked(nowUp);
            lock.unlock();
            for (auto& fire : fires) fire();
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

bool Clock::isVirtual() const {
    std::lock_guard lock(state_->mutex);
    return state_->isVirtual;
}

std::uint64_t Clock::schedule(double dueUptime, Fire fire) {
    std::lock_guard lock(state_->mutex);
    std::uint64_t token = state_->nextToken++;
    state_->entries.emplace(std::make_pair(dueUptime, token), std::move(fire));
    state_->dueByToken.emplace(token, dueUptime);
    if (!state_->isVirtual) state_->startSchedulerLocked();
    state_->changed.notify_all();
    return token;
}

bool Clock::cancel(std::uint64_t token) {
    Fire dropped; // destroyed outside the lock: it may own objects with their own locks
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->dueByToken.find(token);
        if (it == state_->dueByToken.end()) return false;
        auto entry = state_->entries.find({it->second, token});
        dropped = std::move(entry->second);
        state_->entries.erase(entry);
        state_->dueByToken.erase(it);
    }
    return true;
}

void Clock::useVirtualTime(double startDate) {
    decltype(state_->entries) dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->isVirtual = true;
        state_->virtualStartDate = startDate;
        state_->virtualUptime = 0;
        dropped.swap(state_->entries);
        state_->dueByToken.clear();
        state_->changed.notify_all();
    }
}

void Clock::useRealTime() {
    decltype(state_->entries) dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->isVirtual = false;
        state_->origin = Steady::now();
        dropped.swap(state_->entries);
        state_->dueByToken.clear();
        state_->changed.notify_all();
    }
}

void Clock::cancelAll() {
    decltype(state_->entries) dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->entries);
        state_->dueByToken.clear();
    }
}

void Clock::jumpVirtualDate(double seconds) {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual) state_->virtualStartDate += seconds;
}

std::optional<double> Clock::nextDue() const {
    std::lock_guard lock(state_->mutex);
    if (state_->entries.empty()) return std::nullopt;
    return state_->entries.begin()->first.first;
}

void Clock::setVirtualUptime(double uptime) {
    std::lock_guard lock(state_->mutex);
    if (state_->isVirtual && uptime > state_->virtualUptime) state_->virtualUptime = uptime;
}

std::size_t Clock::fireDueEntries() {
    std::vector<Fire> fires;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->isVirtual) return 0;
        fires = state_->takeDueLocked(state_->virtualUptime);
    }
    for (auto& fire : fires) fire();
    return fires.size();
}

} // namespace kestrevane::platform
