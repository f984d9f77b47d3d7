#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/ForeignLoop.h"
#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"

namespace kestrevane::platform {

namespace {
std::atomic<pid_t> adoptedMainThread{0};

// The process's id (its first thread's id) and each thread's own id, asked of the system once:
// every main-thread check uses them. A forked child (whose one thread is the one that forked)
// asks again.
std::atomic<pid_t> processId{0};
thread_local pid_t cachedThreadId = 0;

pid_t currentThreadId() {
    if (cachedThreadId == 0) cachedThreadId = static_cast<pid_t>(::syscall(SYS_gettid));
    return cachedThreadId;
}

pid_t mainProcessId() {
    pid_t pid = processId.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static std::once_flag watching;
    std::call_once(watching, [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            processId = ::getpid();
            cachedThreadId = static_cast<pid_t>(::syscall(SYS_gettid));
        });
    });
    pid = ::getpid();
    processId.store(pid, std::memory_order_relaxed);
    return pid;
}
} // namespace

// What the pump and the posting threads share; `mutex` guards `items_` and `woken_`.
struct MainQueue::State {
    /// Sleeps until an item is posted, timed main-queue work falls due (real clock),
    /// `deadline` passes or (for a `waitPumping`, which passes what it read of the count)
    /// `wakeWaiters` was called since.
    void sleepUntilWork(std::chrono::steady_clock::time_point deadline, std::optional<std::uint64_t> seenWakeups);

    mutable std::mutex mutex_;
    WakeSignal posted_;
    std::deque<Work> items_;
    bool woken_ = false;                   // timed work changed under a sleeping pump
    std::atomic<bool> sleeping_{false};    // a pump sleeps (or is about to) in sleepUntilWork
    std::atomic<bool> waiterSleeping_{false}; // … and it is a waitPumping
    std::atomic<std::uint64_t> wakeups_{0}; // calls of wakeWaiters
    std::atomic<std::uint64_t> workRun_{0}; // items and timed work run
    std::atomic<bool> pumpAsleep_{false};   // the pump may sleep on `posted_` and nobody woke it yet
    std::atomic<ForeignLoop*> foreignLoop_{nullptr};
    std::atomic<pid_t> turningThread_{0};  // the thread in a turn of the foreign loop, if any
    std::vector<std::shared_ptr<ForeignLoop>> foreignLoops_; // every loop installed, kept for late wakers
};

MainQueue& MainQueue::shared() {
    // Never destroyed: background threads may still post to it while the process exits.
    static MainQueue* queue = new MainQueue();
    return *queue;
}

MainQueue::MainQueue() : DispatchQueue("com.apple.main-thread"), state_(new State()) {
    Clock::shared().setPumpWake([this] { timedWorkChanged(); });
}

MainQueue::~MainQueue() = default;

bool MainQueue::isMainThread() {
    pid_t adopted = adoptedMainThread.load();
    return currentThreadId() == (adopted ? adopted : mainProcessId());
}

void MainQueue::adoptCurrentThread() { adoptedMainThread = currentThreadId(); }

void MainQueue::submit(Work work, bool) {
    bool wake = false;
    {
        std::lock_guard lock(state_->mutex_);
        state_->items_.push_back(std::move(work));
        wake = state_->sleeping_.load();
    }
    // Told after the lock is released, so that the pump does not wake into a held lock.
    if (wake && !postedFromLoopTurn()) wakePump();
}

bool MainQueue::postedFromLoopTurn() const {
    // The pump's turn of the foreign loop dispatched the caller: the pump runs the queue as
    // soon as that turn ends, so waking it would only cost it an empty turn later.
    const pid_t turning = state_->turningThread_.load();
    return turning != 0 && turning == currentThreadId();
}

void MainQueue::wakePump() {
    // Only the first of several wakers between two sleeps needs to tell the kernel.
    if (!state_->pumpAsleep_.exchange(false)) return;
    state_->posted_.wakeAll();
    if (auto* loop = state_->foreignLoop_.load()) loop->wake();
}

void MainQueue::setForeignLoop(std::shared_ptr<ForeignLoop> loop) {
    std::lock_guard lock(state_->mutex_);
    state_->foreignLoop_.store(loop.get());
    if (loop) state_->foreignLoops_.push_back(std::move(loop));
}

void MainQueue::runSync(const Work& work, bool) {
    if (isMainThread()) {
        work();
        return;
    }
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    submit([&work, finished] {
        work();
        finished->set_value();
    }, false);
    done.wait();
}

void MainQueue::submitAfter(double delaySeconds, Work work) {
    Clock& clock = Clock::shared();
    clock.schedule(clock.uptime() + delaySeconds,
                   [this, work = std::move(work)]() mutable { submit(std::move(work), false); },
                   Clock::FiredBy::mainQueuePump);
}

bool MainQueue::runOne() {
    Work work;
    {
        std::lock_guard lock(state_->mutex_);
        if (state_->items_.empty()) return false;
        work = std::move(state_->items_.front());
        state_->items_.pop_front();
    }
    state_->workRun_.fetch_add(1, std::memory_order_relaxed);
    work();
    return true;
}

std::size_t MainQueue::runUntilIdle() {
    std::size_t ran = 0;
    Clock& clock = Clock::shared();
    for (;;) {
        while (runOne()) ++ran;
        // Timed main-queue work due now is runnable now (all timed work under a virtual clock).
        const std::size_t fired = clock.fireDueEntries();
        state_->workRun_.fetch_add(fired, std::memory_order_relaxed);
        if (fired == 0) {
            std::lock_guard lock(state_->mutex_);
            if (state_->items_.empty()) return ran;
        }
    }
}

void MainQueue::advance(double seconds) {
    Clock& clock = Clock::shared();
    if (!clock.isVirtual()) {
        runFor(seconds);
        return;
    }
    const double target = clock.uptime() + (seconds > 0 ? seconds : 0);
    runUntilIdle();
    for (;;) {
        auto next = clock.nextDue();
        if (!next || *next > target) break;
        clock.setVirtualUptime(*next);
        runUntilIdle();
    }
    clock.setVirtualUptime(target);
    runUntilIdle();
}

void MainQueue::State::sleepUntilWork(std::chrono::steady_clock::time_point deadline,
                                      std::optional<std::uint64_t> seenWakeups) {
    std::unique_lock lock(mutex_);
    auto until = deadline;
    if (auto due = Clock::shared().nextPumpDeadline()) until = std::min(until, *due);
    sleeping_.store(true);
    if (seenWakeups) waiterSleeping_.store(true);
    if (auto* loop = foreignLoop_.load()) {
        // One turn of the foreign loop: it waits (unless there is work already) on its own
        // sources and on `wakePump`, and dispatches what is ready.
        pumpAsleep_.store(true);
        const bool ready = !items_.empty() || woken_ || (seenWakeups && wakeups_.load() != *seenWakeups);
        lock.unlock();
        turningThread_.store(currentThreadId());
        loop->waitAndDispatch(ready ? std::chrono::steady_clock::time_point::min() : until);
        turningThread_.store(0);
        lock.lock();
    } else {
        for (;;) {
            // Marked and read before the look, so that a wake-up after the look ends the sleep
            // at once.
            pumpAsleep_.store(true);
            const std::uint32_t seen = posted_.current();
            if (!items_.empty() || woken_ || (seenWakeups && wakeups_.load() != *seenWakeups)) break;
            lock.unlock();
            const bool inTime = posted_.sleepUntil(seen, until);
            lock.lock();
            if (!inTime) break;
        }
    }
    pumpAsleep_.store(false);
    waiterSleeping_.store(false);
    sleeping_.store(false);
    woken_ = false;
}

void MainQueue::timedWorkChanged() {
    // Only a sleeping pump needs telling: a running one reads the next due time before it
    // sleeps again.
    {
        std::lock_guard lock(state_->mutex_);
        if (!state_->sleeping_.load()) return;
        state_->woken_ = true;
    }
    if (!postedFromLoopTurn()) wakePump();
}

void MainQueue::wakeWaiters() {
    // The count orders the caller's change before a waiter's next look at its predicate: a
    // waiter compares it with what it read before that look, and sleeps only when unchanged.
    state_->wakeups_.fetch_add(1);
    // A waiter that had already looked sleeps on a signal read before its look, which this
    // moves on: the wake-up cannot come too early, and needs no lock.
    if (!state_->waiterSleeping_.load() || postedFromLoopTurn()) return;
    wakePump();
}

bool MainQueue::waitPumping(const std::function<bool()>& predicate, double timeoutSeconds) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        const std::uint64_t seen = state_->wakeups_.load();
        runUntilIdle();
        if (predicate()) return true;
        if (SteadyClock::now() >= deadline) return predicate();
        state_->sleepUntilWork(deadline, seen);
    }
}

void MainQueue::runFor(double seconds) {
    Clock& clock = Clock::shared();
    if (clock.isVirtual()) {
        advance(seconds);
        return;
    }
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(seconds));
    for (;;) {
        runUntilIdle();
        if (SteadyClock::now() >= deadline) return;
        state_->sleepUntilWork(deadline, std::nullopt);
    }
}

ForeignLoop* MainQueue::foreignLoop() const { return state_->foreignLoop_.load(); }

std::uint64_t MainQueue::workRun() const { return state_->workRun_.load(std::memory_order_relaxed); }

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(state_->mutex_);
    return state_->items_.size();
}

bool MainQueue::isInLoopTurnWithNothingQueued() const {
    if (!postedFromLoopTurn()) return false;
    std::lock_guard lock(state_->mutex_);
    return state_->items_.empty();
}

void MainQueue::discardPending() {
    std::deque<Work> dropped;
    std::lock_guard lock(state_->mutex_);
    dropped.swap(state_->items_);
}

} // namespace kestrevane::platform
