#pragma once
// Test driver of the device's motion sensor: whether the device has one, and the updates it
// reports (a user acceleration in g, an error, or an update that carries nothing). Each
// update reaches the running managers' handlers on their queues; pump the main queue to
// deliver them. Main thread.
#include <cstddef>
#include <string>

namespace kestrevane::platform {

struct MotionDriver {
    /// The device has a sensor (`true`) or none; `reset()` removes it again.
    static void setAvailable(bool available);
    static void feed(double x, double y, double z);
    static void feedError(const std::string& description);
    static void feedEmpty();
    /// Managers whose updates run.
    static std::size_t activeManagers();
    /// No sensor (between tests).
    static void reset();
};

} // namespace kestrevane::platform
