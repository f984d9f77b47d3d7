#pragma once
// What a web view asks of its UI delegate, on the main thread.
//
// Renamed from the platform's overload:
//   webView(_:createWebViewWith:for:windowFeatures:) -> webViewCreateWebViewWith
#include <memory>

#include "KestrevaneSDK/platform/web/NavigationAction.h"

namespace kestrevane::platform {

class WebView;
class WebViewConfiguration;

class WebUIDelegate {
public:
    virtual ~WebUIDelegate() = default;

    /// A page opens a new window (a "_blank" link, `window.open`). Return a web view made with
    /// `configuration` to load it there, or null to open nothing (the default).
    virtual std::shared_ptr<WebView> webViewCreateWebViewWith(WebView&, const WebViewConfiguration& configuration,
                                                              const NavigationAction&) {
        (void)configuration;
        return nullptr;
    }
};

} // namespace kestrevane::platform
