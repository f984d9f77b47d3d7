#pragma once
// The light tick of a changing selection. `prepare()` readies the actuator;
// `selectionChanged()` plays the tick. Both go to the HapticOutput. Main thread.
namespace kestrevane::platform {

class SelectionFeedbackGenerator {
public:
    void prepare();
    void selectionChanged();
};

} // namespace kestrevane::platform
