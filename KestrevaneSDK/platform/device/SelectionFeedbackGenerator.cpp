/*
 * Passes both generator calls on as HapticOutput records, with the "selection" label marking which
 * kind of generator was prepared.
 */
#include "KestrevaneSDK/platform/device/SelectionFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

void SelectionFeedbackGenerator::prepare() {
    HapticOutput::report(HapticRecord::Kind::generatorPrepared, 0, "selection");
}

void SelectionFeedbackGenerator::selectionChanged() {
    HapticOutput::report(HapticRecord::Kind::selectionChanged);
}

} // namespace kestrevane::platform
