#pragma once
// The view that holds a presented controller's view while it is presented. Each layout pass
// calls the presentation controller's containerViewWillLayoutSubviews before and
// containerViewDidLayoutSubviews after the container lays out. When the container changed
// size (its window resized, the screen turned), a built-in presentation controller first puts
// the presented view where it now belongs (outside a transition), as the platform's own
// full-screen and sheet presentations do; a custom one places it itself.
#include <memory>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class PresentationController;

class TransitionContainerView : public View {
public:
    TransitionContainerView(const Rect& frame, const std::shared_ptr<PresentationController>& controller)
        : View(frame), controller_(controller), laidOutSize_(frame.size) {}
    void layoutSubviews() override;

private:
    std::weak_ptr<PresentationController> controller_;
    Size laidOutSize_;
};

} // namespace kestrevane::platform
