#pragma once
// What a web view is created with: its content controller (script-message handlers and user
// scripts), preferences, media playback options, URL-scheme handlers, data store, the group of
// pages whose content process it may share and whether it draws with GL.
//
// A web view takes a copy when it is created; the copy shares the content controller and the
// scheme handlers with the original, so later changes to the original's plain settings do not
// reach an existing web view, while handler registrations on the shared controller do.
//
// URL-scheme handlers are held strongly (the configuration keeps them alive as long as any web
// view made from it). Registering a second handler for a scheme, a built-in scheme ("http",
// "https", "file", "about", "data", "blob", "javascript", "ws", "wss") or a text that is no
// valid scheme is refused (false) and recorded — the platform raises an exception instead.
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebPreferences.h"
#include "KestrevaneSDK/platform/web/WebsiteDataStore.h"

namespace kestrevane::platform {

/// Media kinds that start playing only after a user gesture (a bit set).
enum class AudiovisualMediaTypes : unsigned {
    none = 0,
    audio = 1,
    video = 2,
    all = 3,
};

class WebViewConfiguration {
public:
    WebViewConfiguration();

    const std::shared_ptr<UserContentController>& userContentController() const { return userContentController_; }
    /// A null controller is replaced by a new, empty one.
    void setUserContentController(std::shared_ptr<UserContentController> controller);

    WebPreferences& preferences() { return preferences_; }
    const WebPreferences& preferences() const { return preferences_; }

    /// False unless set (videos play full screen).
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool allowed) { allowsInlineMediaPlayback_ = allowed; }
    /// `all` unless set.
    AudiovisualMediaTypes mediaTypesRequiringUserActionForPlayback() const { return mediaTypesRequiringUserAction_; }
    void setMediaTypesRequiringUserActionForPlayback(AudiovisualMediaTypes types) {
        mediaTypesRequiringUserAction_ = types;
    }

    const WebsiteDataStore& websiteDataStore() const { return websiteDataStore_; }
    void setWebsiteDataStore(WebsiteDataStore store) { websiteDataStore_ = store; }

    /// The pages this page may share an engine content process with: pages of the same non-empty
    /// group (and the same kind of data store) share one while any of them lives. Sharing pages
    /// share an address space and a script thread, and a process that ends ends every page in it
    /// (each hears of it). Empty, the default: a process of the page's own. The headless engine
    /// ignores it; a real one may map or refuse groups as its options say.
    const std::string& processGroup() const { return processGroup_; }
    void setProcessGroup(std::string group) { processGroup_ = std::move(group); }

    /// Whether the page may draw with GL (WebGL, accelerated canvas and compositing): true unless
    /// set. An engine may draw a page that does not without hardware acceleration, which costs
    /// far less memory.
    bool drawsWithGL() const { return drawsWithGL_; }
    void setDrawsWithGL(bool draws) { drawsWithGL_ = draws; }

    /// Registers `handler` for `scheme` (compared without case). False, with a recorded
    /// refusal, for a null handler, a taken scheme, a built-in scheme or an invalid name.
    bool setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme);
    /// The handler of `scheme` (compared without case), or null.
    std::shared_ptr<URLSchemeHandler> urlSchemeHandler(const std::string& scheme) const;
    /// Schemes with a handler, in lower case, sorted.
    std::vector<std::string> registeredURLSchemes() const;
    /// True for the schemes the web view handles itself.
    static bool handlesURLScheme(const std::string& scheme);

    /// A description of every refused scheme registration, oldest first.
    const std::vector<std::string>& refusedSchemeRegistrations() const { return refusedSchemes_; }

private:
    std::shared_ptr<UserContentController> userContentController_;
    WebPreferences preferences_;
    bool allowsInlineMediaPlayback_ = false;
    AudiovisualMediaTypes mediaTypesRequiringUserAction_ = AudiovisualMediaTypes::all;
    WebsiteDataStore websiteDataStore_;
    std::string processGroup_;
    bool drawsWithGL_ = true;
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> schemeHandlers_;
    std::vector<std::string> refusedSchemes_;
};

} // namespace kestrevane::platform
