/*
 * Turns device-motion updates into readings or errors for the game page. make() validates the
 * rate, start() subscribes, and handleUpdate() passes each update to one handler. Set the handlers
 * before start(), because an update without a matching handler is dropped.
 */
#include "KestrevaneSDK/games/AccelerometerManager.h"

#include <cmath>

namespace kestrevane {

namespace {
// The minus sign reverses each axis: 0.5 g becomes -4.905.
constexpr double kStandardGravity = -9.81;
}

std::string AccelerometerError::name() const {
    switch (kind) {
    case Kind::optionsError: return "OptionsError";
    case Kind::runtimeError: return "RuntimeError";
    case Kind::notCreatedError: return "NotCreatedError";
    case Kind::notReadableError: return "NotReadableError";
    case Kind::securityError: return "SecurityError";
    }
    return "RuntimeError";
}

std::string AccelerometerError::message() const {
    switch (kind) {
    case Kind::optionsError: return detail;
    case Kind::runtimeError: return "Runtime error: " + detail;
    case Kind::notCreatedError: return "The sensor has not been created yet";
    case Kind::notReadableError: return "Accelerometer not available";
    case Kind::securityError: return "Access to sensor features is disallowed by permissions policy";
    }
    return detail;
}

std::shared_ptr<AccelerometerManager> AccelerometerManager::make(double frequency) {
    // Zero, negative, not-a-number and infinite frequencies give no usable period.
    if (!std::isfinite(frequency) || frequency <= 0) return nullptr;
    const double period = 1.0 / frequency;
    // A tiny frequency can pass the first check and still overflow here: 1e-310 gives an infinite
    // period.
    if (!std::isfinite(period) || period <= 0) return nullptr;
    // Shared ownership is required, since start() relies on weak_from_this(); the Token keeps
    // outside code from constructing a manager directly.
    return std::make_shared<AccelerometerManager>(Token{}, period);
}

AccelerometerManager::AccelerometerManager(Token, double period)
    : updateFrequency(period), motionManager(platform::MotionManager::create()) {
    // Despite its name, updateFrequency holds seconds: make(50) sets an interval of 0.02.
    motionManager->setDeviceMotionUpdateInterval(updateFrequency);
}

// motionManager is a shared pointer others may also hold, so its updates are stopped explicitly.
AccelerometerManager::~AccelerometerManager() { motionManager->stopDeviceMotionUpdates(); }

bool AccelerometerManager::start() {
    if (!motionManager->isDeviceMotionAvailable()) {
        if (errorHandler) errorHandler(AccelerometerError::notReadableError());
        return false;
    }
    // A strong capture would form a cycle: this object owns motionManager, which holds the
    // callback.
    std::weak_ptr<AccelerometerManager> weak = weak_from_this();
    motionManager->startDeviceMotionUpdates(nullptr, [weak](const auto& motion, const auto& error) {
        if (auto self = weak.lock()) self->handleUpdate(motion, error);
    });
    return true;
}

void AccelerometerManager::stop() { motionManager->stopDeviceMotionUpdates(); }

void AccelerometerManager::handleUpdate(const std::optional<platform::DeviceMotion>& motion,
                                        const std::optional<platform::MotionError>& error) {
    // An error takes precedence, even if a motion value came with it.
    if (error) {
        if (errorHandler) errorHandler(AccelerometerError::runtimeError(error->localizedDescription));
        return;
    }
    if (!motion) {
        if (errorHandler) errorHandler(AccelerometerError::runtimeError("Data not received"));
        return;
    }
    const auto& a = motion->userAcceleration;
    if (dataHandler) dataHandler({a.x * kStandardGravity, a.y * kStandardGravity, a.z * kStandardGravity});
}

} // namespace kestrevane
