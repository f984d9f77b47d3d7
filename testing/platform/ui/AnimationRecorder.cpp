/*
 * Holds one recorder for the whole process, which the observer slot shares ownership of once it is
 * set.
 */
#include "testing/platform/ui/AnimationRecorder.h"

#include <memory>

namespace kestrevane::platform {

namespace {
std::shared_ptr<AnimationRecorder>& animationRecorder() {
    // Runs once, so later shared() calls do not displace another observer; install() does.
    static std::shared_ptr<AnimationRecorder> recorder = [] {
        auto made = std::make_shared<AnimationRecorder>();
        AnimationObserver::setShared(made);
        return made;
    }();
    return recorder;
}
} // namespace

AnimationRecorder& AnimationRecorder::shared() { return *animationRecorder(); }

void AnimationRecorder::install() { AnimationObserver::setShared(animationRecorder()); }

} // namespace kestrevane::platform
