#pragma once
// A one-shot physical impact (a tap felt through the case). `prepare()` readies the actuator
// to cut latency; `impactOccurred()` plays the impact. Both go to the HapticOutput
// (the generator's style as the record's value). Main thread.
namespace kestrevane::platform {

enum class ImpactFeedbackStyle { light = 0, medium = 1, heavy = 2, soft = 3, rigid = 4 };

class ImpactFeedbackGenerator {
public:
    /// The plain generator plays medium impacts.
    ImpactFeedbackGenerator() = default;
    explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style) : style_(style) {}

    ImpactFeedbackStyle style() const { return style_; }
    void prepare();
    void impactOccurred();

private:
    ImpactFeedbackStyle style_ = ImpactFeedbackStyle::medium;
};

} // namespace kestrevane::platform
