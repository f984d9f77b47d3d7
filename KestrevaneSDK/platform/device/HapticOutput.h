#pragma once
// Where the device's haptics go: engines made and started, patterns played and players
// cancelled, feedback generators prepared and fired, and system sounds, in call order. The
// output also says whether an operation of the haptic engine can be done now. The default
// output (a headless host has no actuator) plays nothing and refuses nothing.
// Thread-safe: engines report from their own queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/HapticError.h"
#include "KestrevaneSDK/platform/device/HapticEvent.h"

namespace kestrevane::platform {

/// One thing the device is asked to feel.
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

/// The operations of the haptic engine, its patterns and players that can be refused.
enum class HapticOperation { make, start, makePattern, makePlayer, startPlayer, cancelPlayer };

class HapticOutput {
public:
    virtual ~HapticOutput() = default;

    /// Plays what `record` describes. Any thread.
    virtual void play(const HapticRecord& record);
    /// Why `operation` cannot be done now (a busy actuator, a lost audio session); nullopt
    /// when it can. Asked once by each call of the operation, before it acts. Any thread.
    virtual std::optional<HapticError> refusal(HapticOperation operation);

    /// The output in use (never null).
    static std::shared_ptr<HapticOutput> shared();
    /// The output used from now on; null restores the default.
    static void setShared(std::shared_ptr<HapticOutput> output);

    /// Plays `record` on the output in use (the device layer calls these).
    static void report(const HapticRecord& record);
    /// A record of `kind` with `value` and `generator`, everything else empty.
    static void report(HapticRecord::Kind kind, int value = 0, std::string generator = {});
    /// The refusal of the output in use.
    static std::optional<HapticError> refusalOf(HapticOperation operation);
};

} // namespace kestrevane::platform
