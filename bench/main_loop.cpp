// The main loop, under the real clock:
//
// main_loop_idle_run_for        wake-ups per second of the thread pumping `runFor` with
//                               nothing to do (the host's loop);
// main_loop_idle_wait_pumping   the same for `waitPumping` on a predicate that stays false;
// main_loop_timer_128hz         wake-ups per second of the whole process while the pump runs
//                               one repeating 1/128 s timer, ÷ the timer's 128 fires a second;
// main_queue_tasks              one million empty tasks posted to the main queue and run by
//                               it ÷ the same through a plain mutex-and-deque loop.
#include <deque>
#include <functional>
#include <mutex>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/Timer.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

constexpr double kWindowSeconds = 1.0;
constexpr int kTasks = 1000000;

platform::MainQueue& mainQueue() { return platform::MainQueue::shared(); }

void IdleRunFor(benchmark::State& state) {
    for (auto _ : state) {
        const long before = voluntarySwitches(false);
        const double seconds = secondsOf([] { mainQueue().runFor(kWindowSeconds); });
        const double perSecond = (voluntarySwitches(false) - before) / seconds;
        state.SetIterationTime(seconds);
        Figures::shared().add("main_loop_idle_run_for", perSecond,
                              "wake-ups per second of the pumping thread, nothing due", 2);
    }
}
BENCHMARK(IdleRunFor)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void IdleWaitPumping(benchmark::State& state) {
    for (auto _ : state) {
        const long before = voluntarySwitches(false);
        const double seconds = secondsOf([] { mainQueue().waitPumping([] { return false; }, kWindowSeconds); });
        const double perSecond = (voluntarySwitches(false) - before) / seconds;
        state.SetIterationTime(seconds);
        Figures::shared().add("main_loop_idle_wait_pumping", perSecond,
                              "wake-ups per second of the pumping thread, nothing due", 2);
    }
}
BENCHMARK(IdleWaitPumping)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void Timer128(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t fires = 0;
        auto timer = platform::Timer::scheduledTimer(1.0 / 128, true, [&](platform::Timer&) { ++fires; });
        const long before = voluntarySwitches(true);
        const double seconds = secondsOf([] { mainQueue().runFor(kWindowSeconds); });
        const double perSecond = (voluntarySwitches(true) - before) / seconds;
        timer->invalidate();
        state.SetIterationTime(seconds);
        state.counters["fires"] = static_cast<double>(fires);
        Figures::shared().add("main_loop_timer_128hz", perSecond / 128,
                              "128 timer fires per second; wake-ups of every thread of the process", 1.2);
        Figures::shared().note("main_loop_timer_128hz",
                               std::to_string(fires) + " fires in " + std::to_string(seconds).substr(0, 5) + " s (last run)");
    }
}
BENCHMARK(Timer128)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: what a bare run loop needs at least.
class PlainLoop {
public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    void runAll() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) return;
                work = std::move(items_.front());
                items_.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> items_;
};

void EmptyTasks(benchmark::State& state) {
    for (auto _ : state) {
        int ran = 0;
        const double queue = secondsOf([&] {
            for (int i = 0; i < kTasks; ++i) mainQueue().async([&ran] { ++ran; });
            mainQueue().runUntilIdle();
        });
        PlainLoop loop;
        int plainRan = 0;
        const double plain = secondsOf([&] {
            for (int i = 0; i < kTasks; ++i) loop.post([&plainRan] { ++plainRan; });
            loop.runAll();
        });
        if (ran != kTasks || plainRan != kTasks) {
            failFigure(state, "main_queue_tasks: tasks were lost");
            return;
        }
        state.SetIterationTime(queue);
        Figures::shared().add("main_queue_tasks", queue / plain, "a plain mutex-and-deque loop, 1M empty tasks", 1.5);
    }
}
BENCHMARK(EmptyTasks)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
