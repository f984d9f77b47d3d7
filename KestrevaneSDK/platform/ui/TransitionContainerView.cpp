#include "KestrevaneSDK/platform/ui/TransitionContainerView.h"

#include "KestrevaneSDK/platform/ui/PresentationController.h"

namespace kestrevane::platform {

void TransitionContainerView::layoutSubviews() {
    auto controller = controller_.lock();
    const Size size = bounds().size;
    // A size met during a transition is followed at the first layout after it.
    if (!controller || size == laidOutSize_ || controller->followContainerSize()) laidOutSize_ = size;
    if (controller) controller->containerViewWillLayoutSubviews();
    View::layoutSubviews();
    if (controller) controller->containerViewDidLayoutSubviews();
}

} // namespace kestrevane::platform
