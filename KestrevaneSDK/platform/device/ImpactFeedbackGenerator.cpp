/*
 * Turns prepare and impact calls into records for the HapticOutput, with the style's number as the
 * value, so a heavy generator sends 2.
 */
#include "KestrevaneSDK/platform/device/ImpactFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

void ImpactFeedbackGenerator::prepare() {
    HapticOutput::report(HapticRecord::Kind::generatorPrepared, static_cast<int>(style_), "impact");
}

void ImpactFeedbackGenerator::impactOccurred() {
    HapticOutput::report(HapticRecord::Kind::impactOccurred, static_cast<int>(style_));
}

} // namespace kestrevane::platform
