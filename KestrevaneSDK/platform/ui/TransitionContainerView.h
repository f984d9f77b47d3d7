#pragma once
// The view that holds a presented controller's view while it is presented. Each layout pass
// calls the presentation controller's containerViewWillLayoutSubviews before and
// containerViewDidLayoutSubviews after the container lays out.
#include <memory>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class PresentationController;

class TransitionContainerView : public View {
public:
    TransitionContainerView(const Rect& frame, const std::shared_ptr<PresentationController>& controller)
        : View(frame), controller_(controller) {}
    void layoutSubviews() override;

private:
    std::weak_ptr<PresentationController> controller_;
};

} // namespace kestrevane::platform
