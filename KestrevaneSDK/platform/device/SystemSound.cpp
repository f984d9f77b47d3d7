#include "KestrevaneSDK/platform/device/SystemSound.h"

#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

void SystemSound::play(ID sound) {
    HapticRecorder::shared().record(HapticRecord::Kind::systemSoundPlayed, static_cast<int>(sound));
}

} // namespace kestrevane::platform
