#pragma once
// Everything the device was asked to feel, in call order: engines made and started, patterns
// played and players cancelled, feedback generators prepared and fired, and system sounds.
// Tests assert on it; a real backend would play instead of (or besides) recording.
// Thread-safe: engines call back on their own queue.
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/HapticEvent.h"

namespace kestrevane::platform {

struct HapticRecord {
    enum class Kind {
        engineCreated,
        engineStarted,
        patternStarted,
        playerCancelled,
        generatorPrepared,
        impactOccurred,
        selectionChanged,
        notificationOccurred,
        systemSoundPlayed,
    };

    Kind kind = Kind::engineCreated;
    /// patternStarted: the events of the pattern.
    std::vector<HapticEvent> events;
    /// generatorPrepared: "impact", "selection" or "notification".
    std::string generator;
    /// impactOccurred and an impact generator's generatorPrepared: the style's raw value
    /// (light 0, medium 1, heavy 2, soft 3, rigid 4); notificationOccurred: the type's raw
    /// value (success 0, warning 1, error 2); systemSoundPlayed: the sound's id; else 0.
    int value = 0;
    /// patternStarted: the start time handed to the player.
    double startTime = 0;

    friend bool operator==(const HapticRecord&, const HapticRecord&) = default;
};

class HapticRecorder {
public:
    static HapticRecorder& shared();

    std::vector<HapticRecord> records() const;
    void record(HapticRecord record);
    /// A record of `kind` with `value` and `generator`, everything else empty.
    void record(HapticRecord::Kind kind, int value = 0, std::string generator = {});
    void clear();

private:
    HapticRecorder() = default;
    mutable std::mutex mutex_;
    std::vector<HapticRecord> records_;
};

} // namespace kestrevane::platform
