/*
 * Holds the one installed observer in a function-local slot and forwards each reported record to
 * it, dropping the record when the slot is empty.
 */
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"

namespace kestrevane::platform {

namespace {
std::shared_ptr<AnimationObserver>& installed() {
    static auto& observer = *new std::shared_ptr<AnimationObserver>();
    return observer;
}
} // namespace

void AnimationObserver::setShared(std::shared_ptr<AnimationObserver> observer) { installed() = std::move(observer); }

std::shared_ptr<AnimationObserver> AnimationObserver::shared() { return installed(); }

void AnimationObserver::report(const AnimationRecord& record) {
    // The local copy keeps the observer alive if it replaces itself during the call.
    if (auto observer = installed()) observer->animationStarted(record);
}

} // namespace kestrevane::platform
