#pragma once
// The haptic engine: plays haptic patterns on hardware that has an actuator.
//
// - `capabilitiesForHardware()` tells whether the hardware plays haptics; on Linux it does
//   not unless a host or test says so (`setHardwareSupportsHaptics`).
// - `make()` fails on hardware without haptics; `start()` returns nullopt on success.
// - The stopped and reset handlers are called when the system stops or resets the engine, on
//   the thread that reports it (the engine's own queue on a device; the caller of
//   `systemDidStop`/`systemDidReset` here). After a reset the engine is stopped and must be
//   started again.
// - Every creation and start goes to the HapticOutput, which may also refuse an operation
//   (the operation then fails with the output's error). Thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/device/HapticError.h"
#include "KestrevaneSDK/platform/device/HapticOutput.h"
#include "KestrevaneSDK/platform/device/HapticPattern.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

class HapticPatternPlayer;

class HapticEngine : public std::enable_shared_from_this<HapticEngine> {
public:
    struct Capabilities {
        bool supportsHaptics = false;
        bool supportsAudio = false;
    };
    enum class StoppedReason {
        systemError = -1,
        audioSessionInterrupt = 1,
        applicationSuspended = 2,
        idleTimeout = 3,
        notifyWhenFinished = 4,
        engineDestroyed = 5,
        gameControllerDisconnect = 6,
    };
    /// The operations the output can refuse.
    using Operation = HapticOperation;

    static Capabilities capabilitiesForHardware();
    /// Hosts that know their hardware (none on Linux by default).
    static void setHardwareSupportsHaptics(bool supports);

    /// A new, stopped engine, or why none can be made.
    static Result<std::shared_ptr<HapticEngine>, HapticError> make();

    /// Starts the engine (nothing happens when it runs already); nullopt on success.
    std::optional<HapticError> start();
    void stop();
    bool isRunning() const;

    void setStoppedHandler(std::function<void(StoppedReason)> handler);
    void setResetHandler(std::function<void()> handler);

    /// A player of `pattern` bound to this engine.
    Result<std::shared_ptr<HapticPatternPlayer>, HapticError> makePlayer(const HapticPattern& pattern);

    /// The name of a stop reason ("audioSessionInterrupt", "systemError", ...).
    static std::string describe(StoppedReason reason);

    // ---- the system's side ---------------------------------------------------------------------
    /// The system stopped the engine: it stops and the stopped handler is called on the calling
    /// thread.
    void systemDidStop(StoppedReason reason);
    /// The system reset the engine: it stops and the reset handler is called on the calling
    /// thread.
    void systemDidReset();

    struct Token {
    private:
        Token() = default;
        friend class HapticEngine;
    };
    explicit HapticEngine(Token) {}

private:
    mutable std::mutex mutex_;
    bool running_ = false;
    std::function<void(StoppedReason)> stoppedHandler_;
    std::function<void()> resetHandler_;
};

} // namespace kestrevane::platform
