/*
 * Puts the host's goods view on screen and passes on what the user does there. loadView() takes
 * the view, viewDidLoad() fills it and links it back, and its calls then arrive in
 * goodsItemClick() and close(). The presenter's fields are read as they stand at loading and at
 * each report, so they must be set before presentation.
 */
#include "KestrevaneSDK/slide/CustomGoodsController.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/slide/CustomGoodsView.h"
#include "KestrevaneSDK/slide/GoodsWidgetReports.h"

namespace kestrevane {

void CustomGoodsController::prepareForPresentation() {
    setModalPresentationStyle(platform::ModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(platform::ModalTransitionStyle::crossDissolve);
    setModalPresentationCapturesStatusBarAppearance(true);
}

void CustomGoodsController::loadView() {
    // Only made when the host set its view; without one the screen is a plain view.
    if (auto hostView = Kestrevane::shared().goodsView) {
        setView(hostView);
    } else {
        platform::ViewController::loadView();
    }
}

void CustomGoodsController::viewDidLoad() {
    // The cast fails for a plain view, which is then left alone.
    if (auto hostView = std::dynamic_pointer_cast<CustomGoodsView>(viewIfLoaded())) {
        hostView->setSKUItems(skus);
        hostView->setReaderFrame(readerFrame);
        hostView->delegate_ = std::static_pointer_cast<CustomGoodsController>(shared_from_this());
    }
    platform::ViewController::viewDidLoad();
}

void CustomGoodsController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    if (openReported_) return;
    openReported_ = true;
    GoodsWidgetReports::reportOpen(context(), true);
}

GoodsWidgetContext CustomGoodsController::context() const {
    return {widgetID, storyID, slideIndex, storyTitle, storyTags, storyType, cardsCount, source, feedStories};
}

void CustomGoodsController::goodsItemClick(const std::string& sku) {
    GoodsWidgetReports::reportClick(context(), sku, true);
}

void CustomGoodsController::close() {
    if (closed_) return;
    // Set before the owner is called, so a second close() during the dismissal does nothing.
    closed_ = true;
    if (auto owner = delegate.lock()) {
        owner->customGoodsControllerDidClose(std::static_pointer_cast<CustomGoodsController>(shared_from_this()));
    }
}

} // namespace kestrevane
