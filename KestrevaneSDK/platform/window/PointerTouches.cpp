#include "KestrevaneSDK/platform/window/PointerTouches.h"

#include <vector>

#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TextInput.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

// The nearest control at or above `view`, if it is enabled.
std::shared_ptr<Control> enabledControl(std::shared_ptr<View> view) {
    for (; view; view = view->superview()) {
        if (auto control = std::dynamic_pointer_cast<Control>(view)) {
            return control->isEnabled() ? control : nullptr;
        }
    }
    return nullptr;
}

// Whether a recognizer that took the touch keeps it from the view under it.
bool touchTaken(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    for (const auto& recognizer : recognizers) {
        const auto state = recognizer->state();
        const bool recognized = state == GestureState::began || state == GestureState::changed ||
                                state == GestureState::ended;
        if (recognized && recognizer->cancelsTouchesInView()) return true;
    }
    return false;
}

// A tap on a control is the control's: tap recognizers of the views above it do not see it
// (drags and long presses still do, so a swipe that starts on a button still swipes).
std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& hit,
                                                               const std::shared_ptr<Control>& control) {
    auto recognizers = TouchSequence::recognizersFor(hit);
    if (!control) return recognizers;
    std::erase_if(recognizers, [&](const std::shared_ptr<GestureRecognizer>& recognizer) {
        if (!std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer)) return false;
        auto view = recognizer->view();
        return view && !view->isDescendant(*control);
    });
    return recognizers;
}

} // namespace

void PointerTouches::pressed(Point point) {
    if (sequence_) released(point);
    auto window = window_.lock();
    if (!window) return;
    auto hit = window->hitTest(point);
    if (!hit) return;
    auto control = enabledControl(hit);
    recognizers_ = recognizersFor(hit, control);
    control_ = control;
    sequence_.emplace(recognizers_, point);
}

void PointerTouches::moved(Point point) {
    if (sequence_) sequence_->move(point);
}

void PointerTouches::released(Point point) {
    if (!sequence_) return;
    sequence_->move(point);
    sequence_->up();
    sequence_.reset();
    auto recognizers = std::move(recognizers_);
    recognizers_.clear();
    auto control = control_.lock();
    control_.reset();
    if (!control || touchTaken(recognizers)) return;
    auto window = window_.lock();
    if (!window) return;
    // The release must land on the control itself, as a finger lifted outside cancels the tap.
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        if (view == control) {
            control->simulateTap();
            return;
        }
    }
}

void PointerTouches::cancelled() {
    if (sequence_) sequence_->cancel();
    sequence_.reset();
    recognizers_.clear();
    control_.reset();
}

bool PointerTouches::typed(const std::string& text) {
    auto window = window_.lock();
    auto* input = window ? dynamic_cast<TextInput*>(window->firstResponder().get()) : nullptr;
    return input && input->insertText(text);
}

bool PointerTouches::backspace() {
    auto window = window_.lock();
    auto* input = window ? dynamic_cast<TextInput*>(window->firstResponder().get()) : nullptr;
    return input && input->deleteBackward();
}

} // namespace kestrevane::platform
