#pragma once
// Reaches the loopback media server's clocks: tests shorten the time a request head may take
// and the time a connection may sit idle, so that what waits on them is seen in moments.
#include <chrono>

namespace kestrevane::platform {

class LoopbackMediaServer;

struct LoopbackMediaServerTestAccess {
    /// For the runs of `server` that start after this (its next first site).
    static void setTimes(LoopbackMediaServer& server, std::chrono::milliseconds headDeadline,
                         std::chrono::milliseconds idleTime);
};

} // namespace kestrevane::platform
