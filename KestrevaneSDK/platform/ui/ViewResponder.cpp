// View: first responder and gesture recognizers.
#include "KestrevaneSDK/platform/ui/View.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

// ---- responder ----------------------------------------------------------------------------

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto w = window();
    if (!w) return false;
    auto current = w->firstResponder();
    // Asking again while already first responder succeeds without making the view resign.
    if (current.get() == this) return true;
    // The current responder must agree to resign before the window's record changes; a refusal
    // leaves it in place.
    if (current && !current->resignFirstResponder()) return false;
    w->setFirstResponder(shared_from_this());
    return true;
}

bool View::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    // A view that is not first responder still returns true here, and another view's status is
    // left untouched.
    if (auto w = window(); w && w->firstResponder().get() == this) w->setFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const {
    auto w = window();
    return w && w->firstResponder().get() == this;
}

bool View::canPerformAction(EditAction action, const void* sender) const {
    (void)action, (void)sender;
    return false;
}

bool View::endEditing(bool force) {
    auto w = window();
    if (!w) return true;
    auto responder = w->firstResponder();
    // Only a responder at or below this view matters; with focus elsewhere there is nothing to
    // end, so the answer is true.
    if (!responder || !responder->isDescendant(*this)) return true;
    if (responder->resignFirstResponder()) return true;
    if (force) {
        // A forced end clears the window's record even though the responder refused to resign.
        w->setFirstResponder(nullptr);
        return true;
    }
    return false;
}

// ---- gestures -----------------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time. It is detached from the old view first because
    // removal resets `view_`, which is set again at the end.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end())
        gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = weak_from_this();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    // Stopping here keeps a recognizer held by another view from losing its link to that view.
    if (it == gestureRecognizers_.end()) return;
    gestureRecognizers_.erase(it);
    recognizer->view_.reset();
}

} // namespace kestrevane::platform
