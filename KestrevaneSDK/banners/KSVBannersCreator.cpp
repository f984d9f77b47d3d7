#include "KestrevaneSDK/banners/KSVBannersCreator.h"

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"

namespace kestrevane {

std::shared_ptr<platform::WebView> KSVBannersCreator::makeWebView(
    const std::shared_ptr<platform::View>& container, const Handlers& handler,
    const std::vector<std::string>& scriptNames, const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
    const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler) {
    auto contentController = platform::UserContentController::create();
    for (const auto& name : scriptNames) contentController->add(handler.messageHandler, name);

    platform::WebViewConfiguration configuration;
    // The page reads the cached files next to it.
    configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
    configuration.setUserContentController(contentController);
    configuration.setAllowsInlineMediaPlayback(true);
    configuration.setMediaTypesRequiringUserActionForPlayback(platform::AudiovisualMediaTypes::none);
    configuration.setURLSchemeHandler(assetsHandler, AssetsSchemeHandler::scheme);
    configuration.setURLSchemeHandler(vodHandler, VODAssetsSchemeHandler::scheme);

    auto webView = platform::WebView::create(container ? container->bounds() : platform::Rect(), configuration);
    webView->setNavigationDelegate(handler.navigationDelegate);
    webView->setTranslatesAutoresizingMaskIntoConstraints(false);
    webView->scrollView()->setScrollEnabled(false);
    webView->scrollView()->setDelegate(handler.scrollViewDelegate);
    webView->scrollView()->setBackgroundColor(platform::Color::clear());
    webView->scrollView()->setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustmentBehavior::never);
    webView->setOpaque(false);
    webView->setBackgroundColor(platform::Color::clear());
    webView->layer()->setCornerRadius(Kestrevane::shared().readerCornerRadius);
    webView->layer()->setMasksToBounds(true);
#ifndef NDEBUG
    // Debug builds only: a shipped page is not open to the web inspector.
    webView->setInspectable(true);
#endif

    if (!container) {
        logError(KSVLogLevel::banner, "The banner web view has no container", "makeWebView", __LINE__);
        return webView;
    }
    container->addSubview(webView);
    const platform::LayoutConstraint::Views views{{"webView", webView}};
    auto constraints = platform::LayoutConstraint::constraints("H:|-(0)-[webView]-(0)-|", {}, views);
    auto vertical = platform::LayoutConstraint::constraints("V:|-(0)-[webView]-(0)-|", {}, views);
    constraints.insert(constraints.end(), vertical.begin(), vertical.end());
    platform::LayoutConstraint::activate(constraints);
    return webView;
}

} // namespace kestrevane
