#pragma once
// Serves the requests of one custom URL scheme to a web view. The web view calls both members
// on the main thread. After `webViewStart` the handler answers the task (from any thread it
// likes, though the task only accepts calls made on the main thread); after `webViewStop`
// it must not touch the task again.
//
// Renamed from the platform's overloads (C++ cannot overload on argument labels):
//   webView(_:start:) -> webViewStart      webView(_:stop:) -> webViewStop
#include <memory>

namespace kestrevane::platform {

class WebView;
class URLSchemeTask;

class URLSchemeHandler {
public:
    virtual ~URLSchemeHandler() = default;
    virtual void webViewStart(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
    virtual void webViewStop(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
};

} // namespace kestrevane::platform
