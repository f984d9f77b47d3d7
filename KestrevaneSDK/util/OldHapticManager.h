#pragma once
// The haptic fallback for systems without haptic patterns: a feedback generator chosen by
// the request's style on devices that have them (`iPhone6S` and later models), otherwise the
// system vibration when the request allows it. The pattern itself is not played.
// Main thread.
#include "KestrevaneSDK/util/VibrateSettings.h"

namespace kestrevane {

class OldHapticManager {
public:
    static OldHapticManager& shared();

    /// `iPhone6S` or later: the style's feedback (see HapticFeedbackStyle.h), nothing without
    /// a style. Earlier models: the system vibration when `enableVibrateFallback`, else
    /// nothing.
    void vibrateWith(const VibrateSettings& settings);
};

} // namespace kestrevane
