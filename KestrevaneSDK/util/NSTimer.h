#pragma once
// Shortcuts for block timers on the main run loop.
//
// Both return the scheduled timer; keep it to invalidate it. A one-shot timer needs no
// invalidation after it has fired. The handler runs on the main queue (whatever thread
// scheduled the timer) and receives the timer. Times come from the one clock, so under the
// virtual clock a timer fires only when the main queue is advanced past its fire date.
//
// The two delays are told apart by type, as their argument labels would:
//   NSTimer::schedule(NSTimer::Delay{2.0}, handler)            fires once after 2 s
//   NSTimer::schedule(NSTimer::RepeatInterval{15.0}, handler)  fires every 15 s
#include <memory>

#include "KestrevaneSDK/platform/dispatch/Timer.h"

namespace kestrevane {

struct NSTimer {
    using Handler = platform::Timer::Block;

    struct Delay {
        double seconds = 0;
    };
    struct RepeatInterval {
        double seconds = 0;
    };

    /// Fires once, `delay` seconds from now (a delay of 0 or less: on the next pass of the
    /// main run loop).
    static std::shared_ptr<platform::Timer> schedule(Delay delay, Handler handler);
    /// Fires every `repeatInterval` seconds, the first time one interval from now, until
    /// invalidated.
    static std::shared_ptr<platform::Timer> schedule(RepeatInterval repeatInterval, Handler handler);
};

} // namespace kestrevane
