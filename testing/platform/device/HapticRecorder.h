#pragma once
// The device's haptic output in tests: everything the device was asked to feel, in call
// order, and refusals a test scripts (the next calls of an operation fail). `shared()` is
// installed as the HapticOutput when first used (and by `install()`). Thread-safe: engines
// report from their own queue.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/HapticOutput.h"

namespace kestrevane::platform {

class HapticRecorder final : public HapticOutput {
public:
    static HapticRecorder& shared();
    /// Makes `shared()` the HapticOutput again.
    static void install();

    std::vector<HapticRecord> records() const;
    /// Forgets the records (scripted failures stay).
    void clear();
    /// Forgets the scripted failures.
    void clearFailures();
    /// The next `times` calls of `operation` (on any engine, pattern or player) fail with
    /// `description`.
    void injectFailure(HapticOperation operation, std::string description, int times = 1);

    void play(const HapticRecord& record) override;
    std::optional<HapticError> refusal(HapticOperation operation) override;

private:
    mutable std::mutex mutex_;
    std::vector<HapticRecord> records_;
    std::map<HapticOperation, std::deque<HapticError>> failures_;
};

/// No haptics hardware, no scripted failures, no records; the recorder installed.
void resetHapticsForTesting();

} // namespace kestrevane::platform
