#pragma once
// The feedback-generator fallback both haptic managers share; they use it on devices whose
// model may use the feedback generators (`supportTaptic` in UIDevice.h). Main thread.
//
// Style names (exact, case-sensitive): "notificationError", "notificationSuccess",
// "notificationWarning" play a notification of that kind; "selection" plays an impact of the
// plain impact generator (medium); "impactLight", "impactMedium", "impactHeavy" play an impact
// of that weight; any other name plays a selection change. Each generator is prepared first
// and released afterwards.
#include <string>

namespace kestrevane {

void playFeedbackStyle(const std::string& style);

} // namespace kestrevane
