#pragma once
// A pan: begins once the touch has moved `hysteresis` points from where it went down, then
// reports changes and ends when the touch lifts (fails if it lifts before beginning).
// Translation is measured from the touch-down point (or from the last `setTranslation`);
// velocity is that of the last movement between two touch samples, in points per second.
// A subclass may refuse to begin for a given movement (`shouldBeginMoving`): the pan then
// fails at once and the touch is left to the other recognizers.
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double hysteresis = 10;

    using GestureRecognizer::GestureRecognizer;

    /// In `view`'s coordinate space (window space when null).
    Point translation(const View* view) const;
    Point translation(const std::shared_ptr<View>& view) const { return translation(view.get()); }
    void setTranslation(Point translation, const View* view);
    void setTranslation(Point translation, const std::shared_ptr<View>& view) { setTranslation(translation, view.get()); }
    Point velocity(const View* view) const;
    Point velocity(const std::shared_ptr<View>& view) const { return velocity(view.get()); }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void reset() override;

protected:
    /// Asked once the touch has moved `hysteresis` points, before beginning; `translation` is
    /// the travel so far in window coordinates. False fails the pan.
    virtual bool shouldBeginMoving(Point translation) const {
        (void)translation;
        return true;
    }

private:
    Point base_;            // window point translation is measured from
    Point baseTranslation_; // translation at base_
    Touch previous_;
    Touch segmentStart_;
    Touch segmentEnd_;
    bool hasSegment_ = false;
};

} // namespace kestrevane::platform
