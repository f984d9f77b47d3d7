#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/OperationQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"

using namespace kestrevane::platform;

namespace {
MainQueue& mainQueue() { return MainQueue::shared(); }
} // namespace

TEST(VirtualClock, DelayedWorkRunsInDueTimeOrderAtItsDueTime) {
    std::vector<std::pair<std::string, double>> ran;
    Clock& clock = Clock::shared();
    const double start = clock.uptime();
    auto record = [&](std::string name) {
        return [&, name] { ran.emplace_back(name, clock.uptime() - start); };
    };
    mainQueue().asyncAfter(5, record("5s"));
    mainQueue().asyncAfter(1, record("1s"));
    mainQueue().asyncAfter(0.01, record("10ms"));
    mainQueue().asyncAfter(1, record("1s-second"));
    mainQueue().async(record("now"));
    // Work scheduled by due work lands in order too.
    mainQueue().asyncAfter(2, [&] { mainQueue().asyncAfter(0.5, record("2.5s")); });

    mainQueue().runUntilIdle();
    ASSERT_EQ(ran.size(), 1u);
    mainQueue().advance(3);
    std::vector<std::pair<std::string, double>> expected{
        {"now", 0}, {"10ms", 0.01}, {"1s", 1}, {"1s-second", 1}, {"2.5s", 2.5}};
    EXPECT_EQ(ran, expected);
    mainQueue().advance(2);
    ASSERT_EQ(ran.size(), 6u);
    EXPECT_EQ(ran.back(), (std::pair<std::string, double>{"5s", 5}));
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 5);
}

TEST(VirtualClock, NowIsTheFixedStartDatePlusAdvancedTime) {
    const double before = Clock::shared().now();
    mainQueue().advance(15);
    EXPECT_DOUBLE_EQ(Clock::shared().now() - before, 15);
}

TEST(VirtualClock, BackgroundDelaysUseTheSameClock) {
    auto queue = DispatchQueue::create("bg.delays");
    std::atomic<bool> ran{false};
    queue->asyncAfter(10, [&] { ran = true; });
    EXPECT_FALSE(mainQueue().waitPumping([&] { return ran.load(); }, 0.05));
    mainQueue().advance(10);
    EXPECT_TRUE(mainQueue().waitPumping([&] { return ran.load(); }));
}

// Every scheduled entry that fires counts once, however it fires; a cancelled one never does.
TEST(VirtualClock, FiredCountCountsWakeUps) {
    Clock& clock = Clock::shared();
    const auto before = clock.firedCount();
    int ran = 0;
    mainQueue().asyncAfter(1, [&] { ++ran; });
    mainQueue().asyncAfter(1, [&] { ++ran; });
    auto cancelled = clock.schedule(clock.uptime() + 0.5, [] {});
    EXPECT_TRUE(clock.cancel(cancelled));
    auto timer = Timer::scheduledTimer(0.25, true, [](Timer&) {});
    mainQueue().async([] {});
    mainQueue().advance(1);
    timer->invalidate();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(clock.firedCount() - before, 2u + 4u) << "two delays and four timer fires; posted work is no wake-up";
}

// Under the real clock the pumping thread runs main-queue delays and timers itself and
// sleeps until the earliest is due; work that becomes due earlier while it sleeps (scheduled
// from another thread) wakes it. Background delays run on their own. The test ends as soon as
// the work is done; the late item only shows whether the early one waited for it.
TEST(RealClock, ThePumpRunsDueWorkAndWakesForEarlierWork) {
    Clock::shared().useRealTime(); // the test environment returns to virtual time afterwards
    std::atomic<bool> late{false};
    std::atomic<bool> early{false};
    std::atomic<bool> background{false};
    int ticks = 0;
    mainQueue().asyncAfter(3, [&] { late = true; });
    DispatchQueue::create("bg.real")->asyncAfter(0.001, [&] { background = true; });
    Timer::scheduledTimer(0.001, true, [&](Timer& timer) {
        if (++ticks == 3) timer.invalidate();
    });
    ASSERT_TRUE(mainQueue().waitPumping([&] { return background.load() && ticks == 3; }, 10));

    std::thread other([&] { mainQueue().asyncAfter(0.002, [&] { early = true; }); });
    EXPECT_TRUE(mainQueue().waitPumping([&] { return early.load(); }, 10));
    other.join();
    EXPECT_FALSE(late.load()) << "the early work waited for the late one";
    EXPECT_EQ(ticks, 3);
}

TEST(Timers, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(15, true, [&](Timer&) { ++fired; });
    mainQueue().advance(14.9);
    EXPECT_EQ(fired, 0);
    mainQueue().advance(0.1);
    EXPECT_EQ(fired, 1);
    mainQueue().advance(45);
    EXPECT_EQ(fired, 4);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    mainQueue().advance(100);
    EXPECT_EQ(fired, 4);
}

TEST(Timers, OneShotFiresOnceAndTimerCanInvalidateItselfFromItsBlock) {
    int oneShot = 0, selfStopping = 0;
    std::weak_ptr<Timer> weakOneShot;
    {
        auto timer = Timer::scheduledTimer(1, false, [&](Timer&) { ++oneShot; });
        weakOneShot = timer;
    }
    Timer::scheduledTimer(1.0 / 64, true, [&](Timer& t) {
        if (++selfStopping == 3) t.invalidate();
    });
    mainQueue().advance(10);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(selfStopping, 3);
    EXPECT_TRUE(weakOneShot.expired()) << "the run loop releases a timer once it is done";
}

TEST(Timers, DisplayLinkFollowsItsPreferredRate) {
    int frames = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++frames; });
    link->setPreferredFramesPerSecond(2);
    link->addToMainRunLoop();
    mainQueue().advance(3);
    EXPECT_EQ(frames, 6);
    link->setPaused(true);
    mainQueue().advance(1);
    EXPECT_EQ(frames, 6);
    link->invalidate();
    mainQueue().advance(5);
    EXPECT_EQ(frames, 6);
}

TEST(Queues, SyncToMainFromAWorkerDoesNotDeadlockAndRunsOnMain) {
    auto queue = DispatchQueue::create("bg.sync");
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    queue->async([&] {
        mainQueue().sync([&] { ranOnMain = MainQueue::isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(mainQueue().waitPumping([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
    int inline_ = mainQueue().sync([] { return 7; });
    EXPECT_EQ(inline_, 7);
}

// The queues' sleepers: a wake-up that comes between a sleeper's look and its sleep must end
// the sleep at once, and the deadline is a point on the steady clock.
TEST(Queues, WakeSignalNeverLosesAWakeUpAndKeepsItsDeadline) {
    using SteadyClock = std::chrono::steady_clock;
    WakeSignal signal;
    const std::uint32_t before = signal.current();
    signal.wakeOne(); // nobody sleeps yet: the sleep below must not start
    EXPECT_TRUE(signal.sleepUntil(before, SteadyClock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(signal.sleepUntil(signal.current(), SteadyClock::now() - std::chrono::milliseconds(1)));

    for (int round = 0; round < 50; ++round) {
        const std::uint32_t seen = signal.current();
        std::thread waker([&] { signal.wakeAll(); });
        EXPECT_TRUE(signal.sleepUntil(seen, SteadyClock::now() + std::chrono::seconds(30)));
        waker.join();
    }
}

TEST(Queues, SerialQueueRunsInOrderAndSyncReturnsValues) {
    auto queue = DispatchQueue::create("bg.serial");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue->async([&, i] { order.push_back(i); });
    auto size = queue->sync([&] { return order.size(); });
    EXPECT_EQ(size, 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(queue->sync([] { return DispatchQueue::currentLabel(); }), "bg.serial");
}

// A thread about to post to an idle serial queue may run the work itself, as the queue's item.
// It must never do so while the queue has work running or waiting (that would break the
// queue's one-at-a-time order), and what arrives meanwhile runs after it, in order.
TEST(Queues, RunHereIfIdleHoldsAnIdleSerialQueueAndNeverJumpsAhead) {
    auto queue = DispatchQueue::create("bg.here");
    std::vector<int> order;
    std::thread::id ranOn;
    bool current = false;
    ASSERT_TRUE(queue->runHereIfIdle([&] {
        ranOn = std::this_thread::get_id();
        current = queue->isCurrent() && DispatchQueue::currentLabel() == "bg.here";
        order.push_back(1);
        queue->async([&] { order.push_back(3); }); // waits behind this item
        order.push_back(2);
    }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue->isCurrent());
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Busy: an item runs, and one waits behind it. Neither state lets the caller in.
    DispatchSemaphore entered(0);
    DispatchSemaphore release(0);
    queue->async([&] {
        entered.signal();
        release.wait();
        order.push_back(4);
    });
    entered.wait();
    bool ranWhileBusy = false;
    EXPECT_FALSE(queue->runHereIfIdle([&] { ranWhileBusy = true; }));
    queue->async([&] { order.push_back(5); });
    EXPECT_FALSE(queue->runHereIfIdle([&] { ranWhileBusy = true; }));
    release.signal();
    queue->sync([] {});
    EXPECT_FALSE(ranWhileBusy);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));

    // Queues that are never held this way.
    auto concurrent = DispatchQueue::create("bg.here.concurrent", DispatchQueue::Attributes::concurrent);
    EXPECT_FALSE(concurrent->runHereIfIdle([&] { ranWhileBusy = true; }));
    EXPECT_FALSE(mainQueue().runHereIfIdle([&] { ranWhileBusy = true; }));
    EXPECT_FALSE(ranWhileBusy);
}

TEST(Queues, ConcurrentBarrierRunsAloneBetweenReaders) {
    auto queue = DispatchQueue::create("bg.concurrent", DispatchQueue::Attributes::concurrent);
    std::atomic<int> active{0};
    std::atomic<bool> overlapSeen{false};
    std::atomic<int> readersBefore{0}, readersAfter{0};
    std::atomic<bool> barrierDone{false};
    for (int i = 0; i < 20; ++i) {
        queue->async([&] {
            ++active;
            std::this_thread::yield();
            ++readersBefore;
            --active;
        });
    }
    queue->asyncBarrier([&] {
        if (active.load() != 0 || readersBefore.load() != 20) overlapSeen = true;
        barrierDone = true;
    });
    for (int i = 0; i < 20; ++i) {
        queue->async([&] {
            if (!barrierDone) overlapSeen = true;
            ++readersAfter;
        });
    }
    queue->syncBarrier([] {});
    EXPECT_FALSE(overlapSeen);
    EXPECT_EQ(readersAfter.load(), 20);
}

// A sync onto a concurrent queue takes none of its threads and waits only for barriers: items
// filling every slot of the queue may each sync onto it while more items wait for a slot, and a
// sync queued behind a barrier runs after it.
TEST(Queues, SyncOntoAConcurrentQueueWaitsOnlyForBarriers) {
    const int width = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    auto own = DispatchQueue::create("bg.concurrent.sync", DispatchQueue::Attributes::concurrent);
    for (auto* queue : {own.get(), &DispatchQueue::global(DispatchQueue::QoS::utility)}) {
        SCOPED_TRACE(queue->label());
        // Shared with the items, which may outlive a failed run.
        auto synced = std::make_shared<std::atomic<int>>(0);
        DispatchGroup group;
        for (int i = 0; i < width + 2; ++i)
            queue->async(group, [queue, synced] { queue->sync([synced] { ++*synced; }); });
        EXPECT_TRUE(group.wait(30)) << "items syncing onto their own queue stopped it";
        EXPECT_EQ(synced->load(), width + 2);
    }
    // An item holds the queue a while (nobody lets it go: a sync that ignored the barrier would
    // run before it ends), a barrier waits behind it, and a sync is asked for behind both.
    auto queue = DispatchQueue::create("bg.concurrent.barrier", DispatchQueue::Attributes::concurrent);
    auto holding = std::make_shared<DispatchSemaphore>(0);
    queue->async([holding] {
        holding->signal();
        DispatchSemaphore(0).wait(0.5);
    });
    ASSERT_TRUE(holding->wait(30));
    auto barrierRan = std::make_shared<std::atomic<bool>>(false);
    queue->asyncBarrier([barrierRan] { *barrierRan = true; });
    bool ranAfterTheBarrier = false;
    queue->sync([&] { ranAfterTheBarrier = barrierRan->load(); });
    EXPECT_TRUE(ranAfterTheBarrier);
}

TEST(Queues, GroupNotifiesOnMainWhenAllWorkLeft) {
    DispatchGroup group;
    std::atomic<int> count{0};
    bool notified = false;
    for (int i = 0; i < 10; ++i) DispatchQueue::global().async(group, [&] { ++count; });
    group.notify(mainQueue(), [&] { notified = true; });
    ASSERT_TRUE(mainQueue().waitPumping([&] { return notified; }));
    EXPECT_EQ(count.load(), 10);
    EXPECT_TRUE(group.wait(0));
}

TEST(Queues, SemaphoreTimesOutAndCountsSignals) {
    DispatchSemaphore semaphore(0);
    EXPECT_FALSE(semaphore.wait(0.01));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(Queues, OperationQueueSkipsCancelledOperationsAndHonoursItsLimit) {
    OperationQueue queue("ops", 1);
    DispatchSemaphore release(0);
    std::atomic<int> ran{0};
    std::atomic<int> completions{0};
    auto blocker = queue.addOperation([&] { release.wait(); ++ran; });
    auto skipped = BlockOperation::create([&] { ++ran; });
    skipped->completionBlock = [&] { ++completions; };
    queue.addOperation(skipped);
    EXPECT_EQ(queue.operationCount(), 2u);
    skipped->cancel();
    release.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(skipped->isFinished());
    EXPECT_EQ(completions.load(), 1) << "a cancelled operation still completes";
}

// ---- quality of service ---------------------------------------------------------------------------

namespace {

using QoS = DispatchQueue::QoS;

// The nice value of the calling thread, and of the process (its first thread).
int ownNiceValue() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(errno, 0);
    return nice;
}
int processNiceValue() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())); }

// Each class's nice value above the process's own, as the README states them.
struct ClassStep {
    QoS qos;
    int step;
    const char* name;
};
constexpr ClassStep kClassSteps[] = {
    {QoS::userInteractive, 0, "userInteractive"}, {QoS::userInitiated, 2, "userInitiated"},
    {QoS::defaultQoS, 4, "defaultQoS"},           {QoS::utility, 7, "utility"},
    {QoS::background, 10, "background"},
};
int expectedNice(const ClassStep& entry) { return std::min(processNiceValue() + entry.step, 19); }

// The nice value of the thread that ran an item of `queue` (-100 when it did not run in time).
int niceOfWorker(DispatchQueue& queue) {
    auto nice = std::make_shared<std::atomic<int>>(-100);
    DispatchSemaphore ran(0);
    queue.async([nice, &ran] {
        *nice = ownNiceValue();
        ran.signal();
    });
    EXPECT_TRUE(ran.wait(30));
    return nice->load();
}

// The calling thread gives up the right to raise priorities (CAP_SYS_NICE, where the process
// has it, as root), as on a person's machine; threads it starts inherit that.
void giveUpRaisingPriorities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, caps) == 0) {
        const unsigned bit = 1u << (CAP_SYS_NICE % 32);
        auto& word = caps[CAP_SYS_NICE / 32];
        word.effective &= ~bit;
        word.permitted &= ~bit;
        word.inheritable &= ~bit;
        ::syscall(SYS_capset, &header, caps);
    }
}

// Runs `work` on a thread that may not raise priorities.
void runWithoutRaisingPriorities(const std::function<void()>& work) {
    std::thread([&] {
        giveUpRaisingPriorities();
        work();
    }).join();
}

// The processors the process may run on, as the queues count them.
int processors() {
    int count = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && (count <= 0 || CPU_COUNT(&allowed) < count))
        count = CPU_COUNT(&allowed);
    return std::max(count, 2);
}

// True when no thread of this process but the caller is running or waiting to run: nothing
// more happens until a thread is woken. (A preempted thread, or one just woken or made, reads
// "R".)
bool everyOtherThreadSleeps() {
    const std::string own = std::to_string(::syscall(SYS_gettid));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == own) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue; // ended meanwhile
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state == 'R' || state == 'D') return false;
    }
    return !error;
}

} // namespace

// Every background thread runs its queue's class: below the main thread for every class but
// userInteractive, the same on a queue of one's own and on the global queue of the class.
TEST(QualityOfService, EveryQueueRunsItsWorkAtItsClassPriority) {
    const int mainNice = ownNiceValue();
    for (const auto& entry : kClassSteps) {
        SCOPED_TRACE(entry.name);
        auto queue = DispatchQueue::create("bg.qos", DispatchQueue::Attributes::serial, entry.qos);
        EXPECT_EQ(niceOfWorker(*queue), expectedNice(entry));
        EXPECT_EQ(niceOfWorker(DispatchQueue::global(entry.qos)), expectedNice(entry));
        auto concurrent = DispatchQueue::create("bg.qos.concurrent", DispatchQueue::Attributes::concurrent, entry.qos);
        EXPECT_EQ(niceOfWorker(*concurrent), expectedNice(entry));
        if (entry.qos != QoS::userInteractive && mainNice < 19) {
            EXPECT_GT(expectedNice(entry), mainNice);
        }
    }
    EXPECT_EQ(ownNiceValue(), mainNice) << "the thread that submits keeps its own";
}

// A thread never gets its nice value lower again without the right to raise priorities, and a
// new thread starts with its starter's: a queue's first worker, started from work of the lowest
// class, must still run at its own class.
TEST(QualityOfService, AWorkerStartedFromLowerClassWorkRunsAtItsOwnClass) {
    runWithoutRaisingPriorities([] {
        auto lowest = DispatchQueue::create("bg.qos.lowest", DispatchQueue::Attributes::serial, QoS::background);
        std::vector<int> nices(std::size(kClassSteps), -100);
        int lowestNice = -100;
        DispatchGroup group;
        lowest->async(group, [&] {
            lowestNice = ownNiceValue();
            for (std::size_t i = 0; i < std::size(kClassSteps); ++i) {
                // A new queue has no worker yet: this work is what starts it.
                auto queue = DispatchQueue::create("bg.qos.from-lowest", DispatchQueue::Attributes::serial,
                                                   kClassSteps[i].qos);
                queue->async(group, [&nices, i] { nices[i] = ownNiceValue(); });
            }
        });
        ASSERT_TRUE(group.wait(30));
        EXPECT_EQ(lowestNice, expectedNice(kClassSteps[4]));
        for (std::size_t i = 0; i < std::size(kClassSteps); ++i) {
            EXPECT_EQ(nices[i], expectedNice(kClassSteps[i])) << kClassSteps[i].name;
        }
    });
}

// A host's thread below the process's priority that makes the library's first thread lowers
// no later one: the host program (testing/tools/priority_host_main.cpp), run without the right
// to raise priorities, checks every class's workers and a thread at the process's priority
// started from that thread, from its main thread and from background work.
TEST(QualityOfService, AHostThreadBelowTheProcessPriorityLowersNoLaterThread) {
    // Built beside the suite.
    const std::string program =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "kestrevane_priority_host").string();
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    pid_t child = -1;
    int spawned = -1;
    // The bounding set goes to the program: as root it then starts without CAP_SYS_NICE too.
    std::thread([&] {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
        giveUpRaisingPriorities();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::string name = program;
        char* arguments[] = {name.data(), nullptr};
        spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
    }).join();
    ::close(output[1]);
    ASSERT_EQ(spawned, 0) << program;
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
}

// However much waits, a concurrent queue runs no more items at once than the process has
// processors: items hold their thread until the test has seen how many started and that no
// further one is on its way, then are let go.
TEST(QualityOfService, AConcurrentQueueRunsNoMoreItemsAtOnceThanTheProcessHasProcessors) {
    // Shared with the items, which may outlive a failed run of the test.
    struct Turns {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        int running = 0;
        int most = 0;
        bool released = false;

        int enteredNow() {
            std::lock_guard lock(mutex);
            return entered;
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    const int width = processors();
    auto own = DispatchQueue::create("bg.qos.width", DispatchQueue::Attributes::concurrent);
    std::vector<std::pair<std::string, DispatchQueue*>> queues = {{"own concurrent queue", own.get()}};
    for (const auto& entry : kClassSteps) queues.emplace_back(entry.name, &DispatchQueue::global(entry.qos));
    for (const auto& [name, queue] : queues) {
        SCOPED_TRACE(name);
        auto turns = std::make_shared<Turns>();
        DispatchGroup group;
        for (int i = 0; i < width + 2; ++i) {
            queue->async(group, [turns] {
                std::unique_lock lock(turns->mutex);
                ++turns->entered;
                turns->most = std::max(turns->most, ++turns->running);
                turns->changed.notify_all();
                turns->changed.wait(lock, [&] { return turns->released; });
                --turns->running;
            });
        }
        bool filled = false;
        {
            std::unique_lock lock(turns->mutex);
            filled = turns->changed.wait_for(lock, std::chrono::seconds(30), [&] { return turns->entered >= width; });
        }
        EXPECT_TRUE(filled);
        // Settled: every other thread of the process asleep while the count stayed the same, so
        // no further item is about to start.
        int settled = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (filled && settled < 0 && std::chrono::steady_clock::now() < deadline) {
            const int before = turns->enteredNow();
            if (everyOtherThreadSleeps() && turns->enteredNow() == before) settled = before;
            else std::this_thread::yield();
        }
        EXPECT_EQ(settled, width);
        turns->release();
        ASSERT_TRUE(group.wait(60));
        EXPECT_EQ(turns->entered, width + 2);
        EXPECT_EQ(turns->most, width);
    }
}
