#pragma once
// Plays the vibration patterns of page and game scripts on the haptic engine.
//
// `vibrateWith(settings)`:
// - on hardware without haptics: the style's feedback generator (`iPhone6S` and later models
//   with a style), else the system vibration when `enableVibrateFallback`, else nothing;
// - otherwise the engine is (re)started, or made anew when starting fails, and the pattern
//   plays at once: one continuous event per even entry, starting after the sum of the
//   entries before it, lasting the entry (milliseconds). Odd entries are pauses.
//   An empty pattern plays nothing and cancels the current player (`stop()`).
//   A pattern with a negative entry is refused (logged; nothing plays). A pattern is cut at
//   `maximumPatternDuration` seconds and at `maximumPatternEntries` entries, so a script
//   cannot keep the device vibrating.
// `stop()` cancels the last pattern's player, if any.
// Failures never reach the caller: engine failures are written to the console, pattern and
// player failures are logged (level reader). Requests come on the main thread; the engine's
// stop and reset handlers may run on another thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/device/HapticPatternPlayer.h"
#include "KestrevaneSDK/util/VibrateSettings.h"

namespace kestrevane {

class HapticManager {
public:
    static constexpr double maximumPatternDuration = 10.0;
    static constexpr std::size_t maximumPatternEntries = 128;

    /// Created on first use, kept for the life of the process.
    static HapticManager& shared();

    /// Makes and starts an engine and installs its handlers; a failure is logged (level
    /// initializ) and the next request tries again.
    HapticManager();
    ~HapticManager();
    HapticManager(const HapticManager&) = delete;
    HapticManager& operator=(const HapticManager&) = delete;

    void vibrateWith(const VibrateSettings& settings);
    void stop();

    std::shared_ptr<platform::HapticEngine> engine() const;
    /// The player of the last pattern (kept after it is cancelled).
    std::shared_ptr<platform::HapticPatternPlayer> player() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::shared_ptr<platform::HapticEngine> engine;
        std::shared_ptr<platform::HapticPatternPlayer> player;
    };

    static void createCallbacks(const std::shared_ptr<State>& state,
                                const std::shared_ptr<platform::HapticEngine>& engine);
    /// A running engine with its handlers, or null (the failure written to the console).
    std::shared_ptr<platform::HapticEngine> runningEngine();
    /// A new engine in the slot, started, with its handlers; null when making or starting it
    /// fails (written to the console after `failureLead`).
    std::shared_ptr<platform::HapticEngine> freshEngine(const std::string& failureLead);
    void setEngine(std::shared_ptr<platform::HapticEngine> engine);

    std::shared_ptr<State> state_;
};

} // namespace kestrevane
