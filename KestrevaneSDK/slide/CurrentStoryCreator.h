#pragma once
// The construction kit of a story page: its web view, the constraints of its top panel (the
// timers row, the close button and the optional gradient strip) and the black button bar
// under the web view. It keeps nothing: the page owns every view and constraint it receives.
// Appearance options are read from the entry object at each call. Main thread only.
//
// Top panel layout (all constants in points; "top" is the top safe area + 8):
//   no close button    timers: height 18, top = target top + top, leading + 8, trailing - 8
//   codes 0 and 4      close at the top left; timers to its right, centred on it, 4 apart
//   codes 1 and 5      close at the top right; timers to its left, centred on it, 4 apart
//   codes 2 and 6      full-width timers; close 4 under their left end
//   codes 3 and 7      full-width timers; close 4 under their right end
// The close button is 30 x 30. Any other code lays the panel out as code 5, the entry
// object's default, and logs a warning.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/StackView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane {

class AssetsSchemeHandler;
class VODAssetsSchemeHandler;

/// What a story page's web view reports to the page: script messages, navigation and its
/// scroll view. Normally all three are the page itself.
struct CurrentStoryWebHandlers {
    std::shared_ptr<platform::ScriptMessageHandler> messageHandler;
    std::shared_ptr<platform::NavigationDelegate> navigationDelegate;
    std::shared_ptr<platform::ScrollViewDelegate> scrollViewDelegate;
};

/// How a content web view (a story page's, a banner's, a message's) looks and where it sits:
/// its background, whether it takes the entry object's `readerCornerRadius`, its distance from
/// the container's top and bottom edges, and what a missing container is logged as.
struct ContentWebViewStyle {
    platform::Color background = platform::Color::clear();
    bool clearScrollView = true;
    bool roundedCorners = true;
    double top = 0;
    double bottom = 0;
    KSVLogLevel logLevel = KSVLogLevel::reader;
    const char* name = "content";
    /// The engine process group of the kind's pages (see PageHost.h).
    const char* processGroup = "";
    const char* function = "makeWebView";
};

class CurrentStoryCreator {
public:
    using Views = platform::LayoutConstraint::Views;
    using Constraints = std::vector<std::shared_ptr<platform::LayoutConstraint>>;

    /// A content web view, added to `container` and pinned to it: full width, `style.top` and
    /// `style.bottom` from its edges. Its configuration registers every name of `scriptNames`
    /// (in order) for the message handler, lets pages read file URLs from file URLs
    /// ("allowFileAccessFromFileURLs": a page reads its own cached files, which its load lists), plays media
    /// inline without a user gesture, and serves "story-asset" and "vod-asset" with the given
    /// handlers. It never scrolls, is not opaque and clips to its bounds; only debug builds open
    /// it to the web inspector. A missing container gives a web view placed nowhere (logged).
    static std::shared_ptr<platform::WebView> makeContentWebView(
        const std::shared_ptr<platform::View>& container, const std::vector<std::string>& scriptNames,
        const CurrentStoryWebHandlers& handler, const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
        const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler, const ContentWebViewStyle& style);

    /// The slide web view, added to `container` and pinned to it: full width, from the top
    /// safe area down to bottom safe area + `bottomHeight`. Its configuration registers every
    /// name of `scriptsHandlers` (in order) for the message handler, lets pages read file URLs
    /// from file URLs ("allowFileAccessFromFileURLs": a layout reads its own cached files), plays media
    /// inline without a user gesture, and serves "story-asset" and "vod-asset" with the given
    /// handlers. Scrolling is off; the view is black, not opaque, with the entry object's
    /// `readerCornerRadius`. It is inspectable with the web inspector only in debug builds.
    static std::shared_ptr<platform::WebView> createWebView(const std::shared_ptr<platform::View>& container,
                                                            const std::vector<std::string>& scriptsHandlers,
                                                            const CurrentStoryWebHandlers& handler,
                                                            const std::shared_ptr<AssetsSchemeHandler>& assetsSchemeHandler,
                                                            const std::shared_ptr<VODAssetsSchemeHandler>& vodAssetsSchemeHandler,
                                                            double bottomHeight);
    /// The same, with one object (the page) as message handler, navigation delegate and
    /// scroll-view delegate.
    template <class Handler>
    static std::shared_ptr<platform::WebView> createWebView(const std::shared_ptr<platform::View>& container,
                                                            const std::vector<std::string>& scriptsHandlers,
                                                            const std::shared_ptr<Handler>& handler,
                                                            const std::shared_ptr<AssetsSchemeHandler>& assetsSchemeHandler,
                                                            const std::shared_ptr<VODAssetsSchemeHandler>& vodAssetsSchemeHandler,
                                                            double bottomHeight) {
        return createWebView(container, scriptsHandlers, CurrentStoryWebHandlers{handler, handler, handler},
                             assetsSchemeHandler, vodAssetsSchemeHandler, bottomHeight);
    }

    /// Activates the top panel's constraints: `pinPanel` with the entry object's
    /// `closeButtonPosition` ("targetView", "timersView", and "closeButton" unless
    /// `closeDisabled`), and, while `timerGradientEnable` is on, a full-width "gradient" 50
    /// high from the top safe area. A missing view is logged as an error and its constraints
    /// are left out (nothing at all without "targetView" or "timersView").
    static void layoutTopPanel(const Views& views, bool closeDisabled);

    /// The panel constraints for a position code (see above), not yet active: without a
    /// close button four (timers height, top, leading, trailing); with one, close width and
    /// height followed by six.
    static Constraints pinPanel(const std::shared_ptr<platform::View>& target,
                                const std::shared_ptr<platform::View>& timers,
                                const std::shared_ptr<platform::View>& close, int position);

    /// A number as a visual format writes it: the shortest text that reads back as the same
    /// number ("44", "47.333333333333336"), with a point whatever the process's locale; "0" for
    /// a value that is not finite.
    static std::string formatNumber(double value);

    /// The black button bar: added to `container`, full width, from the web view's bottom
    /// down to the bottom safe area, holding a left and a right horizontal stack (fill,
    /// fill-equally, spacing 0) at its two ends, at least 8 apart. Returns (left, right).
    static std::pair<std::shared_ptr<platform::StackView>, std::shared_ptr<platform::StackView>>
    createButtonStacks(const std::shared_ptr<platform::View>& container, const std::shared_ptr<platform::View>& webView);
};

} // namespace kestrevane
