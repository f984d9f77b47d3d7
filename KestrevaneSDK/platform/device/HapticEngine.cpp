/*
 * Controls the making and starting of haptic engines and keeps each engine's running flag and
 * handlers. Creation, start and player making first ask the HapticOutput for a refusal, and the
 * first two are reported to it once they succeed. Players refer back to their engine and check its
 * running flag when they start. Handlers are called only from the two system-side methods.
 */
#include "KestrevaneSDK/platform/device/HapticEngine.h"

#include <atomic>

#include "KestrevaneSDK/platform/device/HapticOutput.h"
#include "KestrevaneSDK/platform/device/HapticPatternPlayer.h"

namespace kestrevane::platform {

namespace {

std::atomic<bool>& hardwareSupport() {
    static std::atomic<bool> supports{false};
    return supports;
}

} // namespace

HapticEngine::Capabilities HapticEngine::capabilitiesForHardware() {
    const bool supports = hardwareSupport().load();
    // One flag answers for both haptics and audio.
    return Capabilities{supports, supports};
}

void HapticEngine::setHardwareSupportsHaptics(bool supports) { hardwareSupport().store(supports); }

Result<std::shared_ptr<HapticEngine>, HapticError> HapticEngine::make() {
    using R = Result<std::shared_ptr<HapticEngine>, HapticError>;
    // Asked before the hardware check, so a refusing output's error takes precedence over the
    // unsupported-hardware one.
    if (auto refused = HapticOutput::refusalOf(HapticOperation::make)) return R::failure(*refused);
    if (!capabilitiesForHardware().supportsHaptics) {
        return R::failure(HapticError{"The haptic engine is not supported on this hardware."});
    }
    HapticOutput::report(HapticRecord::Kind::engineCreated);
    // make_shared is what lets weak_from_this work later in makePlayer; the Token keeps outside
    // code from constructing an engine directly.
    return R::success(std::make_shared<HapticEngine>(Token{}));
}

std::optional<HapticError> HapticEngine::start() {
    if (auto refused = HapticOutput::refusalOf(HapticOperation::start)) return refused;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    // Reported after the mutex is released, so an output that calls isRunning() from play does not
    // deadlock.
    HapticOutput::report(HapticRecord::Kind::engineStarted);
    return std::nullopt;
}

// A stop by the caller is neither reported to the output nor passed to the stopped handler.
void HapticEngine::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool HapticEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void HapticEngine::setStoppedHandler(std::function<void(StoppedReason)> handler) {
    std::lock_guard lock(mutex_);
    stoppedHandler_ = std::move(handler);
}

void HapticEngine::setResetHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    resetHandler_ = std::move(handler);
}

Result<std::shared_ptr<HapticPatternPlayer>, HapticError> HapticEngine::makePlayer(const HapticPattern& pattern) {
    using R = Result<std::shared_ptr<HapticPatternPlayer>, HapticError>;
    if (auto refused = HapticOutput::refusalOf(HapticOperation::makePlayer)) return R::failure(*refused);
    // The player gets a weak reference and so does not keep the engine alive. The engine need not
    // be running yet.
    return R::success(std::make_shared<HapticPatternPlayer>(weak_from_this(), pattern));
}

std::string HapticEngine::describe(StoppedReason reason) {
    switch (reason) {
        case StoppedReason::systemError: return "systemError";
        case StoppedReason::audioSessionInterrupt: return "audioSessionInterrupt";
        case StoppedReason::applicationSuspended: return "applicationSuspended";
        case StoppedReason::idleTimeout: return "idleTimeout";
        case StoppedReason::notifyWhenFinished: return "notifyWhenFinished";
        case StoppedReason::engineDestroyed: return "engineDestroyed";
        case StoppedReason::gameControllerDisconnect: return "gameControllerDisconnect";
    }
    // Reached only by a value outside the enumerators, for example 0 cast to StoppedReason.
    return "unknown";
}

void HapticEngine::systemDidStop(StoppedReason reason) {
    std::function<void(StoppedReason)> handler;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // Copied under the lock and called outside it, so the handler may call start() or replace
        // itself without deadlocking.
        handler = stoppedHandler_;
    }
    if (handler) handler(reason);
}

void HapticEngine::systemDidReset() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the handler runs, so a handler that calls start() leaves the engine
        // running.
        running_ = false;
        handler = resetHandler_;
    }
    if (handler) handler();
}

} // namespace kestrevane::platform
