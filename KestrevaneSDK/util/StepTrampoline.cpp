#include "KestrevaneSDK/util/StepTrampoline.h"

#include <deque>
#include <mutex>
#include <utility>

namespace kestrevane {

struct StepTrampoline::State {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    bool running = false;
};

StepTrampoline::StepTrampoline() : state_(std::make_shared<State>()) {}

void StepTrampoline::run(std::function<void()> step) const {
    // Held for the whole loop: a step may let go of the trampoline's owner.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->running) {
            state->waiting.push_back(std::move(step));
            return;
        }
        state->running = true;
    }
    // A step that throws leaves the loop; the steps still waiting run with the next `run`.
    bool ended = false;
    struct Release {
        State& state;
        const bool& ended;
        ~Release() {
            if (ended) return;
            std::lock_guard lock(state.mutex);
            state.running = false;
        }
    } release{*state, ended};
    for (;;) {
        if (step) step();
        // Let go of what the step held before the lock is taken: its captures may hand over
        // steps of their own when they are destroyed.
        step = nullptr;
        std::lock_guard lock(state->mutex);
        if (state->waiting.empty()) {
            state->running = false;
            ended = true;
            return;
        }
        step = std::move(state->waiting.front());
        state->waiting.pop_front();
    }
}

} // namespace kestrevane
