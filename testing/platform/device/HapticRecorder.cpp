/*
 * Records haptic plays in order and hands out scripted failures, one per call, from a queue kept
 * for each operation. One process-wide recorder serves the tests, and one mutex guards both its
 * records and its failures.
 */
#include "testing/platform/device/HapticRecorder.h"

#include <memory>

#include "KestrevaneSDK/platform/device/HapticEngine.h"

namespace kestrevane::platform {

namespace {
std::shared_ptr<HapticRecorder>& hapticRecorder() {
    // The initialiser runs once even if threads race for it, so later calls return the recorder
    // without registering it again.
    static std::shared_ptr<HapticRecorder> recorder = [] {
        auto made = std::make_shared<HapticRecorder>();
        HapticOutput::setShared(made);
        return made;
    }();
    return recorder;
}
} // namespace

HapticRecorder& HapticRecorder::shared() { return *hapticRecorder(); }

void HapticRecorder::install() { HapticOutput::setShared(hapticRecorder()); }

std::vector<HapticRecord> HapticRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void HapticRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void HapticRecorder::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void HapticRecorder::injectFailure(HapticOperation operation, std::string description, int times) {
    std::lock_guard lock(mutex_);
    // Failures add up: calls with times 1 and then 2 queue three, taken oldest first. Zero or less
    // adds none.
    for (int i = 0; i < times; ++i) failures_[operation].push_back(HapticError{description});
}

void HapticRecorder::play(const HapticRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::optional<HapticError> HapticRecorder::refusal(HapticOperation operation) {
    std::lock_guard lock(mutex_);
    auto found = failures_.find(operation);
    // A used-up queue stays in the map, so a missing entry and an empty one both mean no refusal.
    if (found == failures_.end() || found->second.empty()) return std::nullopt;
    HapticError error = std::move(found->second.front());
    found->second.pop_front();
    return error;
}

void resetHapticsForTesting() {
    HapticEngine::setHardwareSupportsHaptics(false);
    HapticRecorder::shared().clear();
    HapticRecorder::shared().clearFailures();
    // Needed after shared(), which registers the recorder only on creation; another output may
    // have been set since.
    HapticRecorder::install();
}

} // namespace kestrevane::platform
