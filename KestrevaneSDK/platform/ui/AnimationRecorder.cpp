/*
 * Provides the single recorder, created on first use and shared by its callers.
 */
#include "KestrevaneSDK/platform/ui/AnimationRecorder.h"

namespace kestrevane::platform {

AnimationRecorder& AnimationRecorder::shared() {
    static AnimationRecorder instance;
    return instance;
}

} // namespace kestrevane::platform
