#pragma once
// The feel of a success, a warning or an error. `prepare()` readies the actuator;
// `notificationOccurred(type)` plays it. Both go to the HapticOutput (the type as the
// record's value). Main thread.
namespace kestrevane::platform {

enum class NotificationFeedbackType { success = 0, warning = 1, error = 2 };

class NotificationFeedbackGenerator {
public:
    void prepare();
    void notificationOccurred(NotificationFeedbackType type);
};

} // namespace kestrevane::platform
