/*
 * Builds the web view of a banner page by filling in a style and passing it, with the caller's
 * container, script names and handlers, to the shared content web view builder. Nothing is stored
 * between calls.
 */
#include "KestrevaneSDK/banners/KSVBannersCreator.h"

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/PageHost.h"

namespace kestrevane {

std::shared_ptr<platform::WebView> KSVBannersCreator::makeWebView(
    const std::shared_ptr<platform::View>& container, const Handlers& handler,
    const std::vector<std::string>& scriptNames, const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
    const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler) {
    // Only the style is decided here; the rest passes through. The builder takes the script names
    // ahead of the handler, the reverse of this method's order.
    ContentWebViewStyle style;
    style.logLevel = KSVLogLevel::banner;
    style.name = "banner";
    style.processGroup = PageHost::bannersProcessGroup;
    return CurrentStoryCreator::makeContentWebView(container, scriptNames, handler, assetsHandler, vodHandler, style);
}

} // namespace kestrevane
