#pragma once
// Builds the web view of a banner page. Keeps nothing. Main thread only.
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane {

class AssetsSchemeHandler;
class VODAssetsSchemeHandler;

class KSVBannersCreator {
public:
    /// What the web view reports to its banner view: script messages, navigation and its
    /// scroll view.
    using Handlers = CurrentStoryWebHandlers;

    /// The banner web view, added to `container` and pinned to its four edges. Its
    /// configuration registers every name of `scriptNames` (in order) for the message handler,
    /// lets the page read the cached files next to it by file URL, plays media inline without a
    /// user gesture, and serves "story-asset" and "vod-asset" with the given handlers. It never
    /// scrolls, is clear and not opaque, has the entry object's `readerCornerRadius` and clips
    /// to it; only debug builds open it to the web inspector. A missing container gives a web
    /// view placed nowhere (logged).
    static std::shared_ptr<platform::WebView> makeWebView(const std::shared_ptr<platform::View>& container,
                                                          const Handlers& handler,
                                                          const std::vector<std::string>& scriptNames,
                                                          const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
                                                          const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler);
};

} // namespace kestrevane
