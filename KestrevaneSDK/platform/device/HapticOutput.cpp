/*
 * Holds the one output that haptic records and refusal questions go to, starting with a default
 * that plays nothing and refuses nothing. The static helpers fetch the current output under the
 * mutex and call it after the lock is released.
 */
#include "KestrevaneSDK/platform/device/HapticOutput.h"

#include <mutex>

namespace kestrevane::platform {

namespace {
std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<HapticOutput>& installed() {
    static auto& output = *new std::shared_ptr<HapticOutput>(std::make_shared<HapticOutput>());
    return output;
}
} // namespace

void HapticOutput::play(const HapticRecord&) {}

std::optional<HapticError> HapticOutput::refusal(HapticOperation) { return std::nullopt; }

std::shared_ptr<HapticOutput> HapticOutput::shared() {
    std::lock_guard lock(outputMutex());
    return installed();
}

void HapticOutput::setShared(std::shared_ptr<HapticOutput> output) {
    std::lock_guard lock(outputMutex());
    // Null is swapped for a new default output, which keeps shared() from returning null.
    installed() = output ? std::move(output) : std::make_shared<HapticOutput>();
}

// The returned shared_ptr keeps the output alive during play, even if setShared replaces it
// meanwhile.
void HapticOutput::report(const HapticRecord& record) { shared()->play(record); }

void HapticOutput::report(HapticRecord::Kind kind, int value, std::string generator) {
    HapticRecord entry;
    entry.kind = kind;
    entry.value = value;
    entry.generator = std::move(generator);
    report(entry);
}

std::optional<HapticError> HapticOutput::refusalOf(HapticOperation operation) { return shared()->refusal(operation); }

} // namespace kestrevane::platform
