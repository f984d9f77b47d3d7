#pragma once
// Serves the "story-asset" scheme to slide, message and banner pages: "story-asset://<name>"
// answers with the whole file of the session asset whose `filename` is <name> (the address
// with every "story-asset://" removed, taken as it is: no percent-decoding, query and fragment
// included). A page's name reaches a file only through an asset of the session's list.
//
// Answer: status 200 with "Access-Control-Allow-Origin" "*", "Content-Type" the asset's
// `mimeType` and "Content-Length" the file's size, then the bytes in one piece; a "Range"
// header is ignored. No listed asset, or a file that cannot be read: `assetFailure` runs, then
// the task fails (URL-loading domain, -1100, "The file does not exist: <address>"). Every
// task ends once, inside `webViewStart`; `webViewStop` has nothing to do.
//
// Main thread, as the web view calls it; `assetFailure` runs there.
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"

namespace kestrevane {

class AssetsSchemeHandler : public platform::URLSchemeHandler {
public:
    static constexpr const char* scheme = "story-asset";

    explicit AssetsSchemeHandler(std::function<void()> assetFailure);
    AssetsSchemeHandler() = delete;

    /// What the owning view does when a request cannot be served.
    std::function<void()> assetFailure;

    void webViewStart(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void webViewStop(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
};

} // namespace kestrevane
