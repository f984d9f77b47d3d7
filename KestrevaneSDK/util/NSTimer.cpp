/*
 * Maps both overloads onto one scheduledTimer call; the type of the first argument alone decides
 * the repeat flag, false for Delay and true for RepeatInterval.
 */
#include "KestrevaneSDK/util/NSTimer.h"

namespace kestrevane {

std::shared_ptr<platform::Timer> NSTimer::schedule(Delay delay, Handler handler) {
    return platform::Timer::scheduledTimer(delay.seconds, false, std::move(handler));
}

std::shared_ptr<platform::Timer> NSTimer::schedule(RepeatInterval repeatInterval, Handler handler) {
    return platform::Timer::scheduledTimer(repeatInterval.seconds, true, std::move(handler));
}

} // namespace kestrevane
