/*
 * Records each sound played with HapticOutput, the id converted to the record's int value.
 */
#include "KestrevaneSDK/platform/device/SystemSound.h"

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

void SystemSound::play(ID sound) {
    HapticOutput::report(HapticRecord::Kind::systemSoundPlayed, static_cast<int>(sound));
}

} // namespace kestrevane::platform
