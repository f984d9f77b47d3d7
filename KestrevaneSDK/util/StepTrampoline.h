#pragma once
// Runs the steps of a chain in constant stack.
//
// A chain that starts its next step from the completion of the step before grows the stack by
// one step whenever a completion comes inside the call that started it. Handing each step to a
// trampoline keeps the stack flat: `run(step)` runs the step at once when no step of this
// trampoline runs; otherwise the step waits until the running one has returned and then runs
// in the same loop, on that loop's thread. Steps run one at a time, each exactly once, in the
// order they were handed over; a step handed over from within a step therefore runs after
// everything that step still does, which is the same as running it last.
//
// Copies share their steps. Safe from any thread. A step must not wait for a step it handed
// over: that one starts only once the waiting step has returned.
#include <functional>
#include <memory>

namespace kestrevane {

class StepTrampoline {
public:
    StepTrampoline();

    /// Runs `step` now, or right after the step that runs now (see above).
    void run(std::function<void()> step) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kestrevane
