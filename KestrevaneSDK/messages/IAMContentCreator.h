#pragma once
// The builders of the views an in-app message is made of on screen: its web view, its content
// view, the handle
// line of a bottom sheet and the close button of a pop-up or full-screen message. Each adds
// what it builds to the given container and activates its constraints. Nothing is kept.
// Main thread only.
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane {

class AssetsSchemeHandler;
class CustomIconButton;
class IAMContentView;
class IAMessage;
class VODAssetsSchemeHandler;

/// What a message's web view reports to its content view: script messages, navigation and
/// its scroll view.
using IAMWebViewHandlers = CurrentStoryWebHandlers;

class IAMContentCreator {
public:
    /// The message web view, pinned to the four edges of `container`. Its configuration
    /// registers every name of `scriptNames` (in order) for the message handler, lets the page
    /// read the cached files its HTML names by file URL, plays media inline without a user
    /// gesture and serves "story-asset" and "vod-asset" with the given handlers. It never
    /// scrolls (the page fits itself to the view), is clear, not opaque and clips to its
    /// bounds; only debug builds open it to the web inspector. A missing container gives a
    /// web view that is placed nowhere (logged).
    static std::shared_ptr<platform::WebView> makeWebView(const std::shared_ptr<platform::View>& container,
                                                          const IAMWebViewHandlers& handler,
                                                          const std::vector<std::string>& scriptNames,
                                                          const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
                                                          const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler);

    /// The content view of `message` (IAMContentView.h) added to `container`: its top, leading
    /// and trailing edges pinned to the container's, its height fixed to `frame`'s (the
    /// frame's width only sizes it at creation). A missing container gives a view placed
    /// nowhere (logged).
    static std::shared_ptr<IAMContentView> makeContentView(const std::shared_ptr<platform::View>& container,
                                                           std::shared_ptr<IAMessage> message,
                                                           const platform::Rect& frame);

    /// The handle line of a bottom sheet: `closeBar.width` × `closeBar.height` points,
    /// centred, `closeBar.marging` points below the container's top, coloured by the bar's hex
    /// colour (`UIColor::colorWithRGBA`), corners rounded by half its smaller side. A server
    /// number below 0 (or not finite) counts as 0. Answers the line.
    static std::shared_ptr<platform::View> makeSheetHandle(const std::shared_ptr<platform::View>& container,
                                                           const IAMCloseBar& closeBar);

    /// A 40 × 40 close button with the entry object's `closeReaderIconView`, 8 points below the
    /// container's top safe area and 8 points inside its leading or trailing edge (no
    /// horizontal constraint for `none`); `action` runs on touch-up-inside. Answers the button.
    static std::shared_ptr<CustomIconButton> makeCloseButton(const std::shared_ptr<platform::View>& container,
                                                             IAMClosePosition position, const void* target,
                                                             platform::Control::Action action);
};

} // namespace kestrevane
