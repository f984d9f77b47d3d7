#include "KestrevaneSDK/platform/device/HapticEngine.h"

#include <atomic>
#include <deque>
#include <map>

#include "KestrevaneSDK/platform/device/HapticPatternPlayer.h"
#include "KestrevaneSDK/platform/device/HapticRecorder.h"

namespace kestrevane::platform {

namespace {

std::atomic<bool>& hardwareSupport() {
    static std::atomic<bool> supports{false};
    return supports;
}

std::mutex& failuresMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<HapticEngine::Operation, std::deque<HapticError>>& failures() {
    static std::map<HapticEngine::Operation, std::deque<HapticError>> pending;
    return pending;
}

} // namespace

HapticEngine::Capabilities HapticEngine::capabilitiesForHardware() {
    const bool supports = hardwareSupport().load();
    return Capabilities{supports, supports};
}

void HapticEngine::setHardwareSupportsHaptics(bool supports) { hardwareSupport().store(supports); }

Result<std::shared_ptr<HapticEngine>, HapticError> HapticEngine::make() {
    using R = Result<std::shared_ptr<HapticEngine>, HapticError>;
    if (auto injected = takeInjectedFailure(Operation::make)) return R::failure(*injected);
    if (!capabilitiesForHardware().supportsHaptics) {
        return R::failure(HapticError{"The haptic engine is not supported on this hardware."});
    }
    HapticRecorder::shared().record(HapticRecord::Kind::engineCreated);
    return R::success(std::make_shared<HapticEngine>(Token{}));
}

std::optional<HapticError> HapticEngine::start() {
    if (auto injected = takeInjectedFailure(Operation::start)) return injected;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    HapticRecorder::shared().record(HapticRecord::Kind::engineStarted);
    return std::nullopt;
}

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
    if (auto injected = takeInjectedFailure(Operation::makePlayer)) return R::failure(*injected);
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
    return "unknown";
}

void HapticEngine::simulateStop(StoppedReason reason) {
    std::function<void(StoppedReason)> handler;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        handler = stoppedHandler_;
    }
    if (handler) handler(reason);
}

void HapticEngine::simulateReset() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        handler = resetHandler_;
    }
    if (handler) handler();
}

void HapticEngine::injectFailure(Operation operation, std::string description, int times) {
    std::lock_guard lock(failuresMutex());
    for (int i = 0; i < times; ++i) failures()[operation].push_back(HapticError{description});
}

std::optional<HapticError> HapticEngine::takeInjectedFailure(Operation operation) {
    std::lock_guard lock(failuresMutex());
    auto found = failures().find(operation);
    if (found == failures().end() || found->second.empty()) return std::nullopt;
    HapticError error = std::move(found->second.front());
    found->second.pop_front();
    return error;
}

void HapticEngine::resetForTesting() {
    setHardwareSupportsHaptics(false);
    {
        std::lock_guard lock(failuresMutex());
        failures().clear();
    }
    HapticRecorder::shared().clear();
}

} // namespace kestrevane::platform
