/*
 * Works out where a presented view sits in its container, puts it back there when the container
 * changes size, and plays the swipe that dismisses a sheet. The swipe is first checked and put to
 * the delegate, then handed to ModalTransition. A transition held in the presented controller's
 * transition_ blocks both the resize and the swipe.
 */
#include "KestrevaneSDK/platform/ui/PresentationController.h"

#include "KestrevaneSDK/platform/ui/ModalTransition.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::platform {

PresentationController::PresentationController(const std::shared_ptr<ViewController>& presented,
                                               const std::shared_ptr<ViewController>& presenting)
    : presented_(presented), presenting_(presenting) {
    if (presented) style_ = resolvedPresentationStyle(presented->modalPresentationStyle());
}

std::shared_ptr<View> PresentationController::presentedView() const {
    auto presented = presented_.lock();
    return presented ? presented->view() : nullptr;
}

Rect PresentationController::frameOfPresentedViewInContainerView() const {
    if (!container_) return Rect::zero();
    const Rect bounds = container_->bounds();
    if (isSheetStyle(style_)) {
        // With a top inset of 47 in a container of 390 by 844, top is 57 and the frame is (0, 57,
        // 390, 787).
        const double top = container_->safeAreaInsets().top + 10;
        return Rect(bounds.minX(), bounds.minY() + top, bounds.width(), bounds.height() - top);
    }
    return bounds;
}

bool PresentationController::shouldRemovePresentersView() const { return builtIn_ && removesPresentersView(style_); }

bool PresentationController::followContainerSize() {
    auto presented = presented_.lock();
    if (presented && presented->transition_.lock()) return false;
    if (!builtIn_ || !container_ || !presented) return true;
    auto view = presentedView();
    // True means nothing is left to follow later, which also covers a view that now sits outside
    // the container.
    if (!view || view->superview() != container_) return true;
    const Rect frame = frameOfPresentedViewInContainerView();
    if (!(view->frame() == frame)) view->setFrame(frame);
    return true;
}

bool PresentationController::simulateInteractiveDismissal(bool completes) {
    auto presented = presented_.lock();
    if (!presented || !isSheetStyle(style_) || !container_) return false;
    // A sheet that itself presents another controller can't be swiped away.
    if (presented->transition_.lock() || presented->presented_) return false;
    auto self = shared_from_this();
    auto d = delegate();
    // The modal flag is tested first, so the delegate isn't asked about a modal sheet but still
    // hears of the attempt.
    if (presented->isModalInPresentation() || (d && !d->presentationControllerShouldDismiss(*this))) {
        if (d) d->presentationControllerDidAttemptToDismiss(*this);
        return false;
    }
    if (d) d->presentationControllerWillDismiss(*this);
    // The end callback may run much later, so it holds the controller weakly; a cancelled swipe
    // arrives with finished false and reports nothing.
    std::weak_ptr<PresentationController> weak = self;
    auto transition = ModalTransition::dismiss(presented, true, true, {}, [weak](bool finished) {
        auto controller = weak.lock();
        if (!controller || !finished) return;
        if (auto delegate = controller->delegate()) delegate->presentationControllerDidDismiss(*controller);
    });
    if (auto context = transition->context()) {
        if (completes)
            context->finishInteractiveTransition();
        else
            context->cancelInteractiveTransition();
    }
    return true;
}

} // namespace kestrevane::platform
