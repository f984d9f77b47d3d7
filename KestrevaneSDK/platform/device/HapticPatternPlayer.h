#pragma once
// Plays one pattern on the engine that made it. Starting hands the pattern's events to
// the HapticOutput; cancelling stops it (reported too). Either may be refused by the output.
// Both return nullopt on success. Thread-safe.
#include <memory>
#include <mutex>
#include <optional>

#include "KestrevaneSDK/platform/device/HapticError.h"
#include "KestrevaneSDK/platform/device/HapticPattern.h"

namespace kestrevane::platform {

class HapticEngine;

class HapticPatternPlayer {
public:
    HapticPatternPlayer(std::weak_ptr<HapticEngine> engine, HapticPattern pattern);

    /// Starts at `time` seconds (0: at once); fails when the engine is gone or stopped.
    std::optional<HapticError> start(double time);
    std::optional<HapticError> cancel();

    const HapticPattern& pattern() const { return pattern_; }
    bool isPlaying() const;

private:
    std::weak_ptr<HapticEngine> engine_;
    HapticPattern pattern_;
    mutable std::mutex mutex_;
    bool playing_ = false;
};

} // namespace kestrevane::platform
