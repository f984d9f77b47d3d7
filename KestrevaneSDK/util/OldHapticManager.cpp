/*
 * Chooses between a feedback generator and the system vibration by asking what the current device
 * supports.
 */
#include "KestrevaneSDK/util/OldHapticManager.h"

#include "KestrevaneSDK/platform/device/SystemSound.h"
#include "KestrevaneSDK/util/HapticFeedbackStyle.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

OldHapticManager& OldHapticManager::shared() {
    static OldHapticManager instance;
    return instance;
}

void OldHapticManager::vibrateWith(const VibrateSettings& settings) {
    // Support alone decides the branch: a supporting device without a style returns silently, even
    // when enableVibrateFallback is set.
    if (supportTaptic(platform::Device::current())) {
        if (settings.fallbackStyle) playFeedbackStyle(*settings.fallbackStyle);
        return;
    }
    if (settings.enableVibrateFallback) platform::SystemSound::play(platform::SystemSound::vibrate);
}

} // namespace kestrevane
