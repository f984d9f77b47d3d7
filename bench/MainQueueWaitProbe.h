#pragma once
// A host thread that posts an item to the main queue every millisecond while it lives: the
// longest an item waited before it ran is the longest the host's own work would have waited.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::bench {

class MainQueueWaitProbe {
public:
    MainQueueWaitProbe() : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_] {
            while (!state->stop.load()) {
                const auto posted = Clock::now();
                platform::MainQueue::shared().async([state, posted] {
                    const double waited = std::chrono::duration<double>(Clock::now() - posted).count();
                    state->longest = std::max(state->longest, waited);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~MainQueueWaitProbe() {
        state_->stop = true;
        if (thread_.joinable()) thread_.join();
    }
    MainQueueWaitProbe(const MainQueueWaitProbe&) = delete;
    MainQueueWaitProbe& operator=(const MainQueueWaitProbe&) = delete;

    /// Stops posting, lets the items already posted run, and answers the longest wait (seconds).
    /// Main thread.
    double finish() {
        state_->stop = true;
        if (thread_.joinable()) thread_.join();
        platform::MainQueue::shared().waitPumping([] { return platform::MainQueue::shared().pendingCount() == 0; }, 5);
        return state_->longest;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::atomic<bool> stop{false};
        double longest = 0; // main thread only
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace kestrevane::bench
