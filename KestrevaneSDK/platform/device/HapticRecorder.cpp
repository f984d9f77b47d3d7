/*
 * Collects haptic records in a process-wide, mutex-guarded list that grows until it is cleared.
 */
#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

HapticRecorder& HapticRecorder::shared() {
    static HapticRecorder instance;
    return instance;
}

std::vector<HapticRecord> HapticRecorder::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can walk it while other threads record.
    return records_;
}

void HapticRecorder::record(HapticRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

void HapticRecorder::record(HapticRecord::Kind kind, int value, std::string generator) {
    HapticRecord entry;
    entry.kind = kind;
    entry.value = value;
    entry.generator = std::move(generator);
    // The other overload takes the lock; holding it here as well would deadlock.
    record(std::move(entry));
}

void HapticRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

} // namespace kestrevane::platform
