/*
 * Plays the part of the motion sensor by passing reports to MotionManager's static functions. A
 * report has a motion slot and an error slot: feed fills the first, feedError the second and
 * feedEmpty neither.
 */
#include "testing/platform/device/MotionDriver.h"

#include "KestrevaneSDK/platform/device/MotionManager.h"

namespace kestrevane::platform {

void MotionDriver::setAvailable(bool available) { MotionManager::setDeviceMotionAvailable(available); }

void MotionDriver::feed(double x, double y, double z) {
    MotionManager::deviceReport(DeviceMotion{MotionAcceleration{x, y, z}}, std::nullopt);
}

void MotionDriver::feedError(const std::string& description) {
    MotionManager::deviceReport(std::nullopt, MotionError{description});
}

void MotionDriver::feedEmpty() { MotionManager::deviceReport(std::nullopt, std::nullopt); }

std::size_t MotionDriver::activeManagers() { return MotionManager::activeManagerCount(); }

// Same as setAvailable(false), so a test that needs the sensor must turn it on again.
void MotionDriver::reset() { MotionManager::setDeviceMotionAvailable(false); }

} // namespace kestrevane::platform
