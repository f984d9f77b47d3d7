#pragma once
// An event loop of another library that lives on the main thread beside the main queue (a web
// engine's loop, say). Installed on the main queue, it is driven by the queue's pump: every
// turn of the pump dispatches what of the loop is ready, and a pump with nothing to do sleeps
// on the loop's sources and the queue's own wake-ups together, so neither side polls.
#include <chrono>

namespace kestrevane::platform {

class ForeignLoop {
public:
    virtual ~ForeignLoop() = default;
    /// Waits until one of the loop's sources is ready, `wake()` was called, or `deadline`
    /// passed (a deadline in the past: no wait at all), then dispatches whatever is ready.
    /// Called by the main queue's pump on the main thread, never from within the loop's own
    /// dispatch.
    virtual void waitAndDispatch(std::chrono::steady_clock::time_point deadline) = 0;
    /// Ends a wait in progress, or makes the next one return at once. Any thread.
    virtual void wake() = 0;
};

} // namespace kestrevane::platform
