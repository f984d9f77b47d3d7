#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"
#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"

namespace kestrevane::platform {

namespace {
using Tag = DispatchQueue::Tag;
thread_local const Tag* tlsCurrentQueue = nullptr;

struct SyncGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool callersTurn = false;
};

// How long a worker that ran out of work waits for more before it ends: long enough to carry
// a queue through the gaps of a burst (a request's round trip), short enough that an idle
// queue soon owns no thread.
constexpr auto kWorkerLinger = std::chrono::milliseconds(100);

// When the host returns from main, the process tears down the libraries it uses (OpenSSL's
// tables, for one) while workers may still be running queued work. From the first worker on,
// an exit handler closes this gate: work that has not started never starts (its worker parks
// until the process is gone), and work already running gets a short while to finish.
constexpr auto kExitGrace = std::chrono::seconds(2);

class ExitGate {
public:
    static ExitGate& shared() {
        static ExitGate* const gate = [] {
            auto* made = new ExitGate; // never destroyed: workers use it while the process exits
            std::atexit([] { ExitGate::shared().close(); });
            return made;
        }();
        return *gate;
    }

    // False once the process exits: the caller must not run its work.
    bool enter() {
        running_.fetch_add(1, std::memory_order_acq_rel);
        if (!closed_.load(std::memory_order_acquire)) {
            insideWork_ = true;
            return true;
        }
        release();
        return false;
    }

    void leave() {
        insideWork_ = false;
        release();
    }

    [[noreturn]] void park() {
        std::unique_lock lock(mutex_);
        for (;;) idle_.wait(lock);
    }

private:
    void release() {
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1 && closed_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            idle_.notify_all();
        }
    }

    // Work that exits the process itself is not waited for.
    void close() {
        closed_.store(true, std::memory_order_release);
        const int own = insideWork_ ? 1 : 0;
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, kExitGrace, [this, own] { return running_.load(std::memory_order_acquire) <= own; });
    }

    static thread_local bool insideWork_;

    std::atomic<int> running_{0};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
};

thread_local bool ExitGate::insideWork_ = false;

// The shared state of a background queue. Worker threads are started on demand, at the
// priority of the queue's class (ThreadPriority.h), and hold the core while they run; a worker
// that finds nothing runnable waits a short while for more work and then ends, so an idle queue
// owns no thread. A sync item takes no worker: when its turn comes the queue is handed to its
// caller, which runs the work on its own thread and hands the queue back.
struct QueueCore : std::enable_shared_from_this<QueueCore> {
    struct Item {
        DispatchQueue::Work work;
        bool barrier = false;
        // A sync item: told when its caller's turn came. Shared, as either side may finish last.
        std::shared_ptr<SyncGate> gate;
    };

    const std::shared_ptr<Tag> tag;
    const bool concurrent;
    const int maxWorkers;
    const DispatchQueue::QoS qos;
    std::mutex mutex;
    WakeSignal runnable; // wakes a waiting worker
    std::deque<Item> items;
    int running = 0;      // items running, sync items' callers among them
    int syncRunning = 0;  // of which on their callers' threads
    int queuedBarriers = 0;
    bool exclusiveRunning = false;
    int workers = 0;
    int waitingWorkers = 0;

    QueueCore(std::shared_ptr<Tag> tag, bool concurrent, int maxWorkers, DispatchQueue::QoS qos)
        : tag(std::move(tag)), concurrent(concurrent), maxWorkers(maxWorkers), qos(qos) {}

    bool frontRunnableLocked() const {
        if (items.empty() || exclusiveRunning) return false;
        if (!concurrent || items.front().barrier) return running == 0;
        return true;
    }

    void push(Item item) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            if (item.barrier) ++queuedBarriers;
            items.push_back(std::move(item));
            wake = startWorkLocked();
        }
        // Told after the lock is released, so that the worker does not wake into a held lock.
        if (wake) runnable.wakeOne();
    }

    // Takes the front item off the queue and counts it as running.
    Item takeFrontLocked() {
        Item item = std::move(items.front());
        items.pop_front();
        if (item.barrier) --queuedBarriers;
        ++running;
        if (item.barrier || !concurrent) exclusiveRunning = true;
        return item;
    }

    // Sync items at the front whose turn it is go to their callers.
    void handOverSyncTurnsLocked() {
        while (frontRunnableLocked() && items.front().gate) {
            Item item = takeFrontLocked();
            ++syncRunning;
            std::lock_guard gateLock(item.gate->mutex);
            item.gate->callersTurn = true;
            item.gate->changed.notify_all();
        }
    }

    // A sync item on a concurrent queue waits only for barriers: without one running or
    // queued it runs at once, beside whatever runs, however many items wait for a worker.
    bool syncRunsAtOnceLocked(bool barrier) {
        if (!concurrent || barrier || exclusiveRunning || queuedBarriers > 0) return false;
        ++running;
        ++syncRunning;
        return true;
    }

    // The caller of a sync item ran its work: the queue goes on.
    void syncDone(bool barrier) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            --running;
            --syncRunning;
            if (barrier || !concurrent) exclusiveRunning = false;
            wake = startWorkLocked();
        }
        if (wake) runnable.wakeOne();
    }

    // Hands the queue to sync callers whose turn came; then a waiting worker takes runnable
    // work (true: notify `runnable`), or a new worker starts when every existing worker is busy
    // and more work could start.
    bool startWorkLocked() {
        handOverSyncTurnsLocked();
        if (!frontRunnableLocked()) return false;
        if (waitingWorkers > 0) return true;
        if (workers < maxWorkers && workers <= running - syncRunning) {
            ++workers;
            // A worker that could not be made is not counted: the next item or worker that
            // finds work waiting starts one again.
            auto core = shared_from_this();
            if (!threads::startDetached(qos, [core] { core->workerLoop(); }, [core] { core->unstartedWorker(); })) {
                --workers;
            }
        }
        return false;
    }

    void unstartedWorker() {
        std::lock_guard lock(mutex);
        --workers;
    }

    // Waits (the lock released while asleep) for runnable work, at most the linger; false
    // when none came.
    bool awaitRunnable(std::unique_lock<std::mutex>& lock) {
        const auto deadline = std::chrono::steady_clock::now() + kWorkerLinger;
        ++waitingWorkers;
        bool more = false;
        for (;;) {
            const std::uint32_t seen = runnable.current();
            more = frontRunnableLocked();
            if (more) break;
            lock.unlock();
            const bool inTime = runnable.sleepUntil(seen, deadline);
            lock.lock();
            if (!inTime) {
                more = frontRunnableLocked();
                break;
            }
        }
        --waitingWorkers;
        return more;
    }

    // Runs `work` on the calling thread as the queue's one item, when the queue is serial and
    // idle; false (nothing ran) otherwise.
    bool runHereIfIdle(const DispatchQueue::Work& work) {
        {
            std::lock_guard lock(mutex);
            if (concurrent || !items.empty() || running > 0 || exclusiveRunning) return false;
            ++running;
            exclusiveRunning = true;
        }
        ExitGate& exitGate = ExitGate::shared();
        const bool entered = exitGate.enter();
        if (entered) {
            const Tag* previous = tlsCurrentQueue;
            tlsCurrentQueue = tag.get();
            work();
            tlsCurrentQueue = previous;
            exitGate.leave();
        }
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            --running;
            exclusiveRunning = false;
            // What arrived meanwhile waited behind this item; a worker takes it now.
            wake = startWorkLocked();
        }
        if (wake) runnable.wakeOne();
        if (entered) MainQueue::shared().wakeWaiters();
        return entered;
    }

    void workerLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            handOverSyncTurnsLocked();
            if (!frontRunnableLocked() && !awaitRunnable(lock)) {
                --workers;
                return;
            }
            if (items.front().gate) continue; // a caller's turn, handed over above
            Item item = takeFrontLocked();
            const bool exclusive = item.barrier || !concurrent;
            const bool wake = startWorkLocked();
            lock.unlock();
            if (wake) runnable.wakeOne();

            {
                const Tag* previous = tlsCurrentQueue;
                tlsCurrentQueue = tag.get();
                ExitGate& exitGate = ExitGate::shared();
                if (!exitGate.enter()) exitGate.park();
                item.work();
                exitGate.leave();
                item.work = nullptr; // captures are released on this queue, in order
                tlsCurrentQueue = previous;
                WorkInFlight::end();
                // A main-thread wait may be watching what this item changed.
                MainQueue::shared().wakeWaiters();
            }

            lock.lock();
            --running;
            if (exclusive) exclusiveRunning = false;
            // This worker looks for the next item itself; taking it starts any further ones.
        }
    }
};

class BackgroundQueue final : public DispatchQueue {
public:
    BackgroundQueue(std::string label, bool concurrent, QoS qos)
        : DispatchQueue(std::move(label)),
          core_(std::make_shared<QueueCore>(tag(), concurrent, concurrent ? threads::processorCount() : 1, qos)) {}

protected:
    void submit(Work work, bool barrier) override {
        WorkInFlight::begin();
        core_->push({std::move(work), barrier, {}});
    }

    void runSync(const Work& work, bool barrier) override {
        auto core = core_; // the work may drop the last handle to this queue
        bool atOnce = false;
        {
            std::lock_guard lock(core->mutex);
            atOnce = core->syncRunsAtOnceLocked(barrier);
        }
        if (!atOnce) {
            auto gate = std::make_shared<SyncGate>();
            core->push({nullptr, barrier, gate});
            std::unique_lock gateLock(gate->mutex);
            gate->changed.wait(gateLock, [&] { return gate->callersTurn; });
        }
        // The queue goes on however the work ends.
        struct HandBack {
            QueueCore& core;
            bool barrier;
            ~HandBack() { core.syncDone(barrier); }
        } handBack{*core, barrier};
        CurrentQueueMarker marker(tag().get());
        work();
    }

    // The core is held for the run: the work may drop the last handle to this queue.
    bool runNowIfIdle(const Work& work) override {
        auto core = core_;
        return core->runHereIfIdle(work);
    }

    void submitAfter(double delaySeconds, Work work) override {
        Clock& clock = Clock::shared();
        clock.schedule(clock.uptime() + delaySeconds, [core = core_, work = std::move(work)]() mutable {
            WorkInFlight::begin();
            core->push({std::move(work), false, {}});
        });
    }

private:
    std::shared_ptr<QueueCore> core_;
};

} // namespace

DispatchQueue::CurrentQueueMarker::CurrentQueueMarker(const Tag* queue)
    : previous_(tlsCurrentQueue) {
    tlsCurrentQueue = queue;
}

DispatchQueue::CurrentQueueMarker::~CurrentQueueMarker() { tlsCurrentQueue = previous_; }

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, Attributes attributes,
                                                     QoS qos) {
    return std::make_shared<BackgroundQueue>(std::move(label), attributes == Attributes::concurrent, qos);
}

DispatchQueue& DispatchQueue::main() { return MainQueue::shared(); }

DispatchQueue& DispatchQueue::global(QoS qos) {
    // Never destroyed: work may still run on them while the process exits.
    static BackgroundQueue* const queues[] = {
        new BackgroundQueue("global.background", true, QoS::background),
        new BackgroundQueue("global.utility", true, QoS::utility),
        new BackgroundQueue("global.default", true, QoS::defaultQoS),
        new BackgroundQueue("global.userInitiated", true, QoS::userInitiated),
        new BackgroundQueue("global.userInteractive", true, QoS::userInteractive),
    };
    return *queues[static_cast<int>(qos)];
}

std::string DispatchQueue::currentLabel() {
    if (tlsCurrentQueue) return tlsCurrentQueue->label;
    if (MainQueue::isMainThread()) return MainQueue::shared().label();
    return {};
}

bool DispatchQueue::isCurrent() const {
    if (tlsCurrentQueue) return tlsCurrentQueue == tag_.get();
    return this == &MainQueue::shared() && MainQueue::isMainThread();
}

void DispatchQueue::async(DispatchGroup& group, Work work) {
    group.enter();
    submit([&group, work = std::move(work)] {
        work();
        group.leave();
    }, false);
}

void DispatchQueue::asyncAfter(double delaySeconds, Work work) {
    submitAfter(delaySeconds < 0 ? 0 : delaySeconds, std::move(work));
}

DispatchQueue::DispatchQueue(std::string label) : tag_(std::make_shared<Tag>(Tag{std::move(label)})) {}

} // namespace kestrevane::platform
