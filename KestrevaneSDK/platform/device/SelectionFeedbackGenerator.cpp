#include "KestrevaneSDK/platform/device/SelectionFeedbackGenerator.h"

#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

void SelectionFeedbackGenerator::prepare() {
    HapticRecorder::shared().record(HapticRecord::Kind::generatorPrepared, 0, "selection");
}

void SelectionFeedbackGenerator::selectionChanged() {
    HapticRecorder::shared().record(HapticRecord::Kind::selectionChanged);
}

} // namespace kestrevane::platform
