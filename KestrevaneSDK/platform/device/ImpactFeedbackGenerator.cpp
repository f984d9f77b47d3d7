#include "KestrevaneSDK/platform/device/ImpactFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

void ImpactFeedbackGenerator::prepare() {
    HapticRecorder::shared().record(HapticRecord::Kind::generatorPrepared, static_cast<int>(style_), "impact");
}

void ImpactFeedbackGenerator::impactOccurred() {
    HapticRecorder::shared().record(HapticRecord::Kind::impactOccurred, static_cast<int>(style_));
}

} // namespace kestrevane::platform
