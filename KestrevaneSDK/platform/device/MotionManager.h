#pragma once
// The device's motion sensor: device-motion updates (the user's acceleration, gravity removed,
// in units of g) delivered to a handler while updates run.
//
// Contract:
// - `isDeviceMotionAvailable()` tells whether the device has the sensor (a headless host has
//   none until its device side says so, `setDeviceMotionAvailable`).
// - `startDeviceMotionUpdates(queue, handler)` starts updates when the sensor is available (it
//   does nothing otherwise): each update the device reports is handed to `handler` as a
//   motion value, an error, or neither (an update that carried nothing), as one operation on
//   `queue`, or on the main queue when `queue` is null. A second start replaces the handler.
// - `stopDeviceMotionUpdates()` stops them: no update reaches the handler after it returns on
//   the main thread, not even one already queued. Updates stop too when the manager goes.
// - `deviceMotionUpdateInterval` is the period in seconds the device is asked to report at.
// Managers and the device side are used from the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrevane::platform {

class OperationQueue;

struct MotionAcceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    friend bool operator==(const MotionAcceleration&, const MotionAcceleration&) = default;
};

struct DeviceMotion {
    MotionAcceleration userAcceleration;
    friend bool operator==(const DeviceMotion&, const DeviceMotion&) = default;
};

struct MotionError {
    std::string localizedDescription;
};

class MotionManager : public std::enable_shared_from_this<MotionManager> {
public:
    using DeviceMotionHandler =
        std::function<void(const std::optional<DeviceMotion>&, const std::optional<MotionError>&)>;

    static std::shared_ptr<MotionManager> create();
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    double deviceMotionUpdateInterval() const { return updateInterval_; }
    void setDeviceMotionUpdateInterval(double seconds) { updateInterval_ = seconds; }

    bool isDeviceMotionAvailable() const;
    bool isDeviceMotionActive() const;
    void startDeviceMotionUpdates(std::shared_ptr<OperationQueue> queue, DeviceMotionHandler handler);
    void stopDeviceMotionUpdates();

    // ---- the device's side -----------------------------------------------------------------
    /// Whether the device has the sensor (false until set).
    static void setDeviceMotionAvailable(bool available);
    /// The device reports one update to every manager whose updates run.
    static void deviceReport(const std::optional<DeviceMotion>& motion, const std::optional<MotionError>& error);
    /// Managers whose updates run now.
    static std::size_t activeManagerCount();

    struct Token {
    private:
        Token() = default;
        friend class MotionManager;
    };
    explicit MotionManager(Token) {}

private:
    void deliver(const std::optional<DeviceMotion>& motion, const std::optional<MotionError>& error);

    double updateInterval_ = 0.01;
    struct Run;
    std::shared_ptr<Run> run_;
};

} // namespace kestrevane::platform
