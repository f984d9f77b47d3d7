#include "testing/platform/ui/AnimationRecorder.h"

#include <memory>

namespace kestrevane::platform {

namespace {
std::shared_ptr<AnimationRecorder>& instance() {
    static std::shared_ptr<AnimationRecorder> recorder = [] {
        auto made = std::make_shared<AnimationRecorder>();
        AnimationObserver::setShared(made);
        return made;
    }();
    return recorder;
}
} // namespace

AnimationRecorder& AnimationRecorder::shared() { return *instance(); }

void AnimationRecorder::install() { AnimationObserver::setShared(instance()); }

} // namespace kestrevane::platform
