#pragma once
// What the engine suite's tests of the page rules share: another site (a plain-HTTP local
// backend, so that nothing but the library's rules keeps its pages out) whose page would use
// the bridge if it ever loaded in a library page, and the ways a page can try to take its view
// there.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedLogRecorder.h"

namespace kestrevane::testing {

/// Another host: "/evil.html" asks the library (through any bridge it finds) for the API path
/// "evil/probe" and posts "storyShowNext"; "/frame.html" is a frame that posts `frameMessage`.
class OtherSite {
public:
    explicit OtherSite(std::string frameMessage = "storyShowNext");
    std::string pageURL() const;
    std::string frameURL() const;

    LocalBackend server;
};

/// A way for a page to send its main frame to `url`: a script to run in the page.
struct NavigationSpelling {
    std::string what;
    std::string script;
};
/// Location (set, assign, replace, href), a form sent with GET and with POST, a meta refresh, a
/// link clicked by a script, and a frame of the page setting `top`. (A window a script opens
/// on its own is the engine's to block; a person's is the link road's.)
std::vector<NavigationSpelling> navigationSpellings(const std::string& url);

/// Runs every spelling in `page` and checks that nothing of the other site's page loads: the
/// library cancels the navigation (its warning is the event waited for), the page stays the
/// library's (`ownPage` holds), and the API never hears of "evil/probe".
void expectNoNavigationLeavesThePage(platform::WebView& page, const OtherSite& other, const LocalBackend& api,
                                     const std::function<bool()>& ownPage);

/// Ends the content process of `page` alone, as a page that hangs has it ended: the page loops
/// for ever while a script of the library waits, and the engine's watchdog ends it.
void endContentProcess(platform::WebView& page);

/// True once a warning of the library says a page tried to go to `url`.
bool libraryRefusedNavigationTo(const ScopedLogRecorder& log, const std::string& url);

} // namespace kestrevane::testing
