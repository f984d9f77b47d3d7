/*
 * Starts and cancels one pattern, passing each accepted request to the HapticOutput as a record.
 * The playing flag follows these calls, not the pattern's duration.
 */
#include "KestrevaneSDK/platform/device/HapticPatternPlayer.h"

#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

HapticPatternPlayer::HapticPatternPlayer(std::weak_ptr<HapticEngine> engine, HapticPattern pattern)
    : engine_(std::move(engine)), pattern_(std::move(pattern)) {}

std::optional<HapticError> HapticPatternPlayer::start(double time) {
    if (auto refused = HapticOutput::refusalOf(HapticOperation::startPlayer)) return refused;
    // The locked pointer keeps the engine alive for the rest of this call, so the isRunning check
    // cannot hit a destroyed engine.
    auto engine = engine_.lock();
    if (!engine) return HapticError{"The player's engine no longer exists."};
    if (!engine->isRunning()) return HapticError{"The player's engine is stopped."};
    {
        std::lock_guard lock(mutex_);
        playing_ = true;
    }
    // Filled in by hand because the shorter report overload carries no events or start time.
    HapticRecord record;
    record.kind = HapticRecord::Kind::patternStarted;
    record.events = pattern_.events();
    record.startTime = time;
    HapticOutput::report(std::move(record));
    return std::nullopt;
}

// Does not look at the engine, so cancelling also works once the engine is stopped or gone.
std::optional<HapticError> HapticPatternPlayer::cancel() {
    if (auto refused = HapticOutput::refusalOf(HapticOperation::cancelPlayer)) return refused;
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
    }
    HapticOutput::report(HapticRecord::Kind::playerCancelled);
    return std::nullopt;
}

bool HapticPatternPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

} // namespace kestrevane::platform
