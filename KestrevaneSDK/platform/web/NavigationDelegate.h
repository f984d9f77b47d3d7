#pragma once
// What a web view tells its navigation delegate. Every member is called on the main thread;
// each has a default (do nothing; allow; default handling), so a delegate overrides only what
// it needs. The decision handler and the challenge completion must each be called exactly
// once; the challenge completion may be called from any thread, the decision handler too
// (it then takes effect on the main queue).
//
// Renamed from the platform's overloads (C++ cannot overload on argument labels):
//   webView(_:decidePolicyFor:decisionHandler:)            -> webViewDecidePolicyFor
//   webView(_:didStartProvisionalNavigation:)              -> webViewDidStartProvisionalNavigation
//   webView(_:didFinish:)                                  -> webViewDidFinish
//   webView(_:didFail:withError:)                          -> webViewDidFail
//   webView(_:didFailProvisionalNavigation:withError:)     -> webViewDidFailProvisionalNavigation
//   webView(_:didReceive:completionHandler:)               -> webViewDidReceive
//   webViewWebContentProcessDidTerminate(_:)               -> webViewWebContentProcessDidTerminate
#include <functional>
#include <optional>

#include "KestrevaneSDK/platform/net/AuthChallengeDisposition.h"
#include "KestrevaneSDK/platform/net/URLAuthenticationChallenge.h"
#include "KestrevaneSDK/platform/net/URLCredential.h"
#include "KestrevaneSDK/platform/web/Navigation.h"
#include "KestrevaneSDK/platform/web/NavigationAction.h"
#include "KestrevaneSDK/platform/web/WebError.h"

namespace kestrevane::platform {

class WebView;

class NavigationDelegate {
public:
    using DecisionHandler = std::function<void(NavigationActionPolicy)>;
    using ChallengeCompletion = std::function<void(AuthChallengeDisposition, std::optional<URLCredential>)>;

    virtual ~NavigationDelegate() = default;

    virtual void webViewDecidePolicyFor(WebView&, const NavigationAction&, DecisionHandler decisionHandler) {
        decisionHandler(NavigationActionPolicy::allow);
    }
    virtual void webViewDidStartProvisionalNavigation(WebView&, const Navigation&) {}
    virtual void webViewDidFinish(WebView&, const Navigation&) {}
    virtual void webViewDidFail(WebView&, const Navigation&, const WebError&) {}
    virtual void webViewDidFailProvisionalNavigation(WebView&, const Navigation&, const WebError&) {}
    virtual void webViewWebContentProcessDidTerminate(WebView&) {}
    virtual void webViewDidReceive(WebView&, const URLAuthenticationChallenge&, ChallengeCompletion completionHandler) {
        completionHandler(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
};

} // namespace kestrevane::platform
