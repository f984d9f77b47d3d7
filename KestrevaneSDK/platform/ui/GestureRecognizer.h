#pragma once
// Gesture recognizers: a state machine fed with touches (by a TouchSequence), with
// target-action, a delegate, failure requirements and simultaneous recognition. Main thread
// only.
//
// Rules (what the caller may rely on):
// - Actions run on began, changed, ended and cancelled of continuous gestures (pan, long
//   press) and once on recognition of discrete ones (tap, swipe, whose state is then ended).
// - Before leaving `possible` for began/ended a recognizer asks, in order: its failure
//   requirements (it waits while a required recognizer may still recognize, and fails when
//   that one recognizes), the other recognizers of the same touch (when one of them is
//   active and neither delegate allows simultaneous recognition, it fails), then its
//   delegate's gestureRecognizerShouldBegin (false: it fails). When it begins, the other
//   recognizers of the touch that are still possible and may not recognize simultaneously
//   fail.
// - A delegate's gestureRecognizerShouldReceiveTouch(false) keeps the touch from the
//   recognizer for that touch sequence.
// - Disabling a recognizer cancels an active gesture (cancelled, with actions) or fails a
//   possible one. Finished recognizers return to `possible` when the next touch begins.
// - Touch locations are window coordinates; `location(in:)` converts them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Point.h"

namespace kestrevane::platform {

class View;
class GestureRecognizer;
class GestureArena;

enum class GestureState { possible, began, changed, ended, cancelled, failed };

/// One finger's contact.
struct Touch {
    Point locationInWindow;
    double timestamp = 0;  // clock uptime
    int tapCount = 1;
};

/// Platform name mapping: gestureRecognizerShouldBegin(_:), gestureRecognizer(_:
/// shouldRecognizeSimultaneouslyWith:) → shouldRecognizeSimultaneously(r, other),
/// gestureRecognizer(_:shouldReceive:) → shouldReceiveTouch(r, touch),
/// gestureRecognizer(_:shouldRequireFailureOf:) → shouldRequireFailureOf(r, other).
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& r) {
        (void)r;
        return true;
    }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& r, GestureRecognizer& other) {
        (void)r, (void)other;
        return false;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer& r, const Touch& touch) {
        (void)r, (void)touch;
        return true;
    }
    virtual bool shouldRequireFailureOf(GestureRecognizer& r, GestureRecognizer& other) {
        (void)r, (void)other;
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    /// With one action (the platform's init(target:action:)).
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    /// Adds an action; `target` (only compared) lets `removeTarget` find it again.
    void addTarget(const void* target, Action action);
    /// Removes the actions of `target` (all actions when null).
    void removeTarget(const void* target);

    GestureState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool v) { delaysTouchesBegan_ = v; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool v) { delaysTouchesEnded_ = v; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    /// Held weakly, as on the platform.
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }
    /// This recognizer may only recognize once `other` failed.
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);

    /// Where the touch is (the last one, or the centroid), in `view`'s coordinates (window
    /// coordinates for null).
    Point location(const View* view) const;
    Point location(const std::shared_ptr<View>& view) const { return location(view.get()); }
    int numberOfTouches() const { return touching_ ? 1 : 0; }

    // ---- fed by the touch machinery (TouchSequence) ---------------------------------------
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    /// Back to `possible` and forgets the last gesture.
    virtual void reset();
    /// True for tap and swipe (one action on recognition).
    virtual bool isDiscrete() const { return false; }

protected:
    /// Asks for a state change; the rules above decide whether it happens.
    void setState(GestureState state);
    /// True while the recognizer could still recognize the current gesture (a touch is down,
    /// it waits for a requirement, or — taps — for the next tap).
    virtual bool mayStillRecognize() const { return touching_ || pending_; }
    Touch lastTouch_;
    bool touching_ = false;

private:
    friend class View;
    friend class GestureArena;
    friend class TouchSequence;
    void applyState(GestureState state);
    void fireActions();
    bool mayBegin();
    void requirementFailed();
    void requirementRecognized();
    bool waitsForRequirement() const;
    bool isActive() const { return state_ == GestureState::began || state_ == GestureState::changed; }

    GestureState state_ = GestureState::possible;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::string name_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::pair<const void*, Action>> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    std::shared_ptr<GestureArena> arena_;
    bool pending_ = false;  // waiting for a requirement before entering pendingState_
    GestureState pendingState_ = GestureState::possible;
    bool endedWhilePending_ = false;
};

} // namespace kestrevane::platform
