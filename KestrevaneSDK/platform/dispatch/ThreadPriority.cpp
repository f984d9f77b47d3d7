#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace kestrevane::platform::threads {

namespace {

constexpr int kLowestPriority = 19; // the largest nice value there is

// How far below the main thread each class runs. The scheduler shares a processor by weight,
// and each nice step weighs about a quarter less: a userInitiated thread weighs two thirds of
// the main thread (beside one on a processor the main thread gets three fifths of it, and the
// scheduler, which balances processors by weight, would rather pair two workers), and each
// class below about half the one above it. Background work weighs a tenth of the main thread
// and still runs: beside a busy thread of the process's own priority it gets about a tenth of
// the processor, where nice 19 would get under 2% and SCHED_IDLE nothing while anything else
// runs, so work that a test (CI runs many suites at once on two processors) or a person waits
// for would stall on a loaded machine.
int stepOf(DispatchQueue::QoS qos) {
    switch (qos) {
    case DispatchQueue::QoS::userInteractive: return 0;
    case DispatchQueue::QoS::userInitiated: return 2;
    case DispatchQueue::QoS::defaultQoS: return 4;
    case DispatchQueue::QoS::utility: return 7;
    case DispatchQueue::QoS::background: return 10;
    }
    return 4;
}

// The nice value of thread (or, for the process's id, first thread) `who`, 0 for the calling
// thread; `fallback` when it cannot be read (-1 is a nice value too, so errno tells).
int niceOf(pid_t who, int fallback) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(who));
    return errno == 0 ? nice : fallback;
}

int processNice() { return niceOf(::getpid(), 0); }

// The calling thread's nice value, when this file started it and so knows it; other threads'
// values may be changed by their owners at any time and are asked for.
thread_local std::optional<int> knownOwnNice;

int ownNice() { return knownOwnNice ? *knownOwnNice : niceOf(0, processNice()); }

// Run first on a new thread that started at `inherited`: takes `nice` as far as the system lets.
void takeNice(int nice, int inherited) {
    int now = inherited;
    if (nice != inherited &&
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice) == 0) {
        now = nice;
    }
    knownOwnNice = now;
}

// Starts `body` on a detached thread that takes `nice` before it runs it; false when no thread
// could be made.
bool spawnDetached(int nice, int inherited, std::function<void()>& body) {
    try {
        std::thread([nice, inherited, body = std::move(body)] {
            takeNice(nice, inherited);
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The thread that starts threads for callers whose own priority is below the new thread's
// class. It keeps the process's own priority, so it is only ever made by a thread at that
// priority (or above it, as a thread may always lower its own): at load, by the thread that
// runs the program's static initialisation (its first thread, whose value is the process's),
// or later by the first such thread that starts a thread here (a forked child, or a load by
// another thread). A thread below the process's priority never makes it: whichever thread
// makes the library's first thread, the starter made after it could never raise the threads
// it starts above its own. It only ever starts threads, so a caller may wait for it.
class Starter {
public:
    // The process's starter; made here when there is none and the calling thread may make it.
    // Nullptr when there is none (it is tried again at the next start).
    static Starter* shared() {
        Starter* starter = current().load(std::memory_order_acquire);
        if (starter && starter->pid_ == ::getpid()) return starter;
        const int nice = processNice();
        const int inherited = ownNice();
        if (inherited > nice) return nullptr;
        std::lock_guard lock(making());
        starter = current().load(std::memory_order_acquire);
        if (starter && starter->pid_ == ::getpid()) return starter;
        auto* made = new Starter; // never destroyed: starts may be asked for while the process exits
        try {
            std::thread([made, nice, inherited] {
                takeNice(nice, inherited);
                made->loop();
            }).detach();
        } catch (const std::system_error&) {
            delete made;
            return nullptr;
        }
        current().store(made, std::memory_order_release);
        return made;
    }

    void post(std::function<void()> start) {
        {
            std::lock_guard lock(mutex_);
            starts_.push_back(std::move(start));
        }
        asked_.notify_one();
    }

private:
    [[noreturn]] void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            asked_.wait(lock, [this] { return !starts_.empty(); });
            std::function<void()> start = std::move(starts_.front());
            starts_.pop_front();
            lock.unlock();
            start();
            start = nullptr;
            lock.lock();
        }
    }

    static std::atomic<Starter*>& current() {
        static std::atomic<Starter*> starter{nullptr};
        return starter;
    }
    static std::mutex& making() {
        static std::mutex* const mutex = new std::mutex; // used while the process exits
        return *mutex;
    }

    const pid_t pid_ = ::getpid();
    std::mutex mutex_;
    std::condition_variable asked_;
    std::deque<std::function<void()>> starts_;
};

// Made while the program loads, before any thread of the host's can ask for a thread here.
[[maybe_unused]] const bool starterMadeAtLoad = Starter::shared() != nullptr;

} // namespace

int processorCount() {
    static const int count = [] {
        int processors = static_cast<int>(std::thread::hardware_concurrency());
        // The machine's count ignores the processors the process was kept to (taskset, a
        // container's processor set).
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            const int mayRunOn = CPU_COUNT(&allowed);
            if (mayRunOn > 0 && (processors <= 0 || mayRunOn < processors)) processors = mayRunOn;
        }
        return std::max(processors, 2);
    }();
    return count;
}

int niceValueOf(DispatchQueue::QoS qos) { return std::min(processNice() + stepOf(qos), kLowestPriority); }

bool startDetached(DispatchQueue::QoS qos, std::function<void()> body, std::function<void()> unstarted) {
    const int nice = niceValueOf(qos);
    const int own = ownNice();
    // Asked for first, so that a thread at the process's priority makes the starter before any
    // thread of a lower class exists.
    Starter* starter = Starter::shared();
    // A thread may always raise its own nice value; only the starter can hand on a lower one.
    // Without a starter (no thread at the process's priority has made one yet) the new thread
    // runs at the caller's priority.
    if (own <= nice || !starter) return spawnDetached(nice, own, body);
    starter->post([nice, body = std::move(body), unstarted = std::move(unstarted)]() mutable {
        if (!spawnDetached(nice, ownNice(), body) && unstarted) unstarted();
    });
    return true;
}

std::thread startAtProcessPriority(std::function<void()> body) {
    const int nice = processNice();
    const int own = ownNice();
    Starter* starter = Starter::shared();
    if (own <= nice || !starter) {
        return std::thread([nice, own, body = std::move(body)] {
            takeNice(nice, own);
            body();
        });
    }
    std::promise<std::thread> made;
    std::future<std::thread> thread = made.get_future();
    starter->post([&made, &body, nice] {
        try {
            made.set_value(std::thread([nice, inherited = ownNice(), body = std::move(body)] {
                takeNice(nice, inherited);
                body();
            }));
        } catch (...) {
            made.set_exception(std::current_exception());
        }
    });
    return thread.get();
}

} // namespace kestrevane::platform::threads
