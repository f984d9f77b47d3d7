/*
 * Assembles the views of an in-app message and places them with layout constraints. The web view
 * is delegated to the builder that slides use, with a style for messages. The other three builders
 * follow one order: create and configure the view, return it unplaced if there is no container,
 * otherwise add it and only then activate its constraints. The class holds no state, so what is
 * built belongs to the caller and the view hierarchy.
 */
#include "KestrevaneSDK/messages/IAMContentCreator.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

namespace {

using platform::LayoutConstraint;

// A size or distance from the server: negative or not finite counts as 0.
double serverLength(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

std::shared_ptr<platform::WebView> IAMContentCreator::makeWebView(
    const std::shared_ptr<platform::View>& container, const IAMWebViewHandlers& handler,
    const std::vector<std::string>& scriptNames, const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
    const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler) {
    // The message's corners are its container's (set per kind), not the web view's.
    ContentWebViewStyle style;
    style.roundedCorners = false;
    style.logLevel = KSVLogLevel::iam;
    style.name = "message";
    style.processGroup = PageHost::messagesProcessGroup;
    // The script names go before the handlers here, the reverse of this method's own parameter
    // order.
    return CurrentStoryCreator::makeContentWebView(container, scriptNames, handler, assetsHandler, vodHandler, style);
}

std::shared_ptr<IAMContentView> IAMContentCreator::makeContentView(const std::shared_ptr<platform::View>& container,
                                                                   std::shared_ptr<IAMessage> message,
                                                                   const platform::Rect& frame) {
    auto view = IAMContentView::create(std::move(message), frame);
    // Without this the autoresizing mask would produce constraints of its own that clash with
    // those activated below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (!container) {
        logError(KSVLogLevel::iam, "The message content view has no container", "makeContentView", __LINE__);
        // The caller still gets a usable view, but one without any constraint, not even its
        // height.
        return view;
    }
    // Must precede the activation: constraints between two views need a common ancestor.
    container->addSubview(view);
    // No bottom edge is pinned, so the height stays constant when the container resizes. A 375 ×
    // 500 frame in a container 390 wide ends as 390 × 500.
    LayoutConstraint::activate({view->topAnchor().constraintEqualTo(container->topAnchor()),
                                view->leadingAnchor().constraintEqualTo(container->leadingAnchor()),
                                view->trailingAnchor().constraintEqualTo(container->trailingAnchor()),
                                view->heightAnchor().constraintEqualToConstant(frame.size.height)});
    return view;
}

std::shared_ptr<platform::View> IAMContentCreator::makeSheetHandle(const std::shared_ptr<platform::View>& container,
                                                                   const IAMCloseBar& closeBar) {
    // The cleaned numbers serve both the corner radius and the constraints, so neither sees a
    // negative or NaN value. A width of -4 becomes 0: the line is still built and added, but has
    // no extent.
    const double width = serverLength(closeBar.width);
    const double height = serverLength(closeBar.height);
    const double top = serverLength(closeBar.marging);
    auto line = platform::View::create();
    line->setBackgroundColor(UIColor::colorWithRGBA(closeBar.color));
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    line->setClipsToBounds(true);
    // Half the smaller side gives fully round ends: a 40 × 4 line gets a radius of 2.
    line->layer()->setCornerRadius(std::min(width, height) / 2);
    if (!container) {
        logError(KSVLogLevel::iam, "The sheet handle has no container", "makeSheetHandle", __LINE__);
        return line;
    }
    container->addSubview(line);
    // Anchors, not a format text: the numbers come from the server.
    LayoutConstraint::activate({line->widthAnchor().constraintEqualToConstant(width),
                                line->centerXAnchor().constraintEqualTo(container->centerXAnchor()),
                                line->topAnchor().constraintEqualTo(container->topAnchor(), top),
                                line->heightAnchor().constraintEqualToConstant(height)});
    return line;
}

std::shared_ptr<CustomIconButton> IAMContentCreator::makeCloseButton(const std::shared_ptr<platform::View>& container,
                                                                     IAMClosePosition position, const void* target,
                                                                     platform::Control::Action action) {
    // With no factory set, the button is created with a null icon view.
    auto factory = Kestrevane::shared().closeReaderIconView;
    auto button = CustomIconButton::create(factory ? factory() : nullptr);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->setBackgroundColor(platform::Color::clear());
    // The target is a raw pointer, so this method takes no ownership of it. The action is attached
    // before the container check, so even an unplaced button carries it.
    button->addTarget(target, std::move(action), platform::ControlEvent::touchUpInside);
    if (!container) {
        logError(KSVLogLevel::iam, "The close button has no container", "makeCloseButton", __LINE__);
        return button;
    }
    container->addSubview(button);
    // Size and vertical place are the same for every position; the switch adds the horizontal
    // constraint. The top follows the safe area, whereas the sides are measured from the
    // container's own edges.
    std::vector<std::shared_ptr<LayoutConstraint>> constraints{
        button->topAnchor().constraintEqualTo(container->safeAreaLayoutGuide()->topAnchor(), 8),
        button->heightAnchor().constraintEqualToConstant(40),
        button->widthAnchor().constraintEqualToConstant(40)};
    switch (position) {
    case IAMClosePosition::leading:
        constraints.push_back(button->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 8));
        break;
    case IAMClosePosition::trailing:
        // Offsets grow towards the trailing side, so moving inwards takes a negative constant. In
        // a left-to-right container 390 wide the button spans 342 to 382.
        constraints.push_back(button->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -8));
        break;
    // The button is still added and returned, held only by its top and size constraints.
    case IAMClosePosition::none:
        break;
    }
    LayoutConstraint::activate(constraints);
    return button;
}

} // namespace kestrevane
