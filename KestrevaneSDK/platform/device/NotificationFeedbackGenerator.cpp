#include "KestrevaneSDK/platform/device/NotificationFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

void NotificationFeedbackGenerator::prepare() {
    HapticRecorder::shared().record(HapticRecord::Kind::generatorPrepared, 0, "notification");
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    HapticRecorder::shared().record(HapticRecord::Kind::notificationOccurred, static_cast<int>(type));
}

} // namespace kestrevane::platform
