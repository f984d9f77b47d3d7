/*
 * Turns both generator calls into HapticOutput records; the "notification" label on the prepare
 * record names the kind of generator, and nothing is stored here.
 */
#include "KestrevaneSDK/platform/device/NotificationFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

void NotificationFeedbackGenerator::prepare() {
    HapticOutput::report(HapticRecord::Kind::generatorPrepared, 0, "notification");
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    HapticOutput::report(HapticRecord::Kind::notificationOccurred, static_cast<int>(type));
}

} // namespace kestrevane::platform
