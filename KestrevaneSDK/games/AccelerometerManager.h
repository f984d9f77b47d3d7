#pragma once
// The game page's motion sensor: device-motion updates of the user's acceleration, turned into
// metres per second squared with the opposite sign (each axis in g × −9.81), and the errors
// the page is told about.
//
// - `make(frequency)`: a manager reporting `frequency` times a second; none for a frequency
//   that is not a finite number above 0 (the page gets an "OptionsError").
// - `start()`: false, with `errorHandler(notReadableError)`, on a device without the sensor;
//   otherwise updates start on the main queue and each one reaches `dataHandler`, or
//   `errorHandler(runtimeError)` for a sensor error or an update without a value.
// - `stop()`: no update reaches the handlers any more; `start()` resumes.
// Handlers hold their owner weakly; the updates hold the manager weakly. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/device/MotionManager.h"

namespace kestrevane {

struct AccelerometerData {
    double x = 0;
    double y = 0;
    double z = 0;
    friend bool operator==(const AccelerometerData&, const AccelerometerData&) = default;
};

struct AccelerometerError {
    enum class Kind { optionsError, runtimeError, notCreatedError, notReadableError, securityError };

    static AccelerometerError optionsError(std::string message) { return {Kind::optionsError, std::move(message)}; }
    static AccelerometerError runtimeError(std::string message) { return {Kind::runtimeError, std::move(message)}; }
    static AccelerometerError notCreatedError() { return {Kind::notCreatedError, {}}; }
    static AccelerometerError notReadableError() { return {Kind::notReadableError, {}}; }
    static AccelerometerError securityError() { return {Kind::securityError, {}}; }

    Kind kind;
    /// The text an options or runtime error carries.
    std::string detail;

    /// "OptionsError", "RuntimeError", "NotCreatedError", "NotReadableError", "SecurityError".
    std::string name() const;
    /// The text the page is told: the options text, "Runtime error: " + the runtime text, or the
    /// fixed text of the other kinds.
    std::string message() const;
};

class AccelerometerManager : public std::enable_shared_from_this<AccelerometerManager> {
public:
    static std::shared_ptr<AccelerometerManager> make(double frequency);
    ~AccelerometerManager();

    /// The update period in seconds (1 / frequency).
    const double updateFrequency;
    const std::shared_ptr<platform::MotionManager> motionManager;
    std::function<void(const AccelerometerData&)> dataHandler;
    std::function<void(const AccelerometerError&)> errorHandler;

    bool start();
    void stop();

    struct Token {
    private:
        Token() = default;
        friend class AccelerometerManager;
    };
    AccelerometerManager(Token, double period);

private:
    void handleUpdate(const std::optional<platform::DeviceMotion>& motion,
                      const std::optional<platform::MotionError>& error);
};

} // namespace kestrevane
