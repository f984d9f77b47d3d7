#pragma once
// The real web engine a build may carry, chosen with the build option KESTREVANE_WEB_ENGINE
// ("webkitgtk" or "none"). Its pages run their own scripts: they post real script messages,
// get real evaluated answers, load through the configuration's URL-scheme handlers and can be
// drawn into snapshots. Its event loop and the main queue run on the main thread, the queue's
// pump driving the loop (see ForeignLoop.h); every report of the engine reaches the web view on
// the main queue.
//
// Pages run off screen, each in a window of its own on the display the process has
// ($DISPLAY or $WAYLAND_DISPLAY); without one the engine cannot run and web views stay
// headless (logged once). A page reads files only inside the folder its load allowed, opens
// no windows, shows no document in its main frame but those its web view loaded (every other
// navigation goes to the navigation delegate first), and never prints, goes full screen or
// downloads.
#include <map>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/web/WebEngine.h"

namespace kestrevane::platform {

struct WebKitEngineOptions {
    /// A page that answers nothing for this many seconds, while a script of the library waits
    /// on it or while its web view is in a window (a script that loops for ever), has its
    /// content process ended, and its web view hears that the process ended. Long enough that
    /// a page slowed by a busy machine is not taken for a stuck one.
    double unresponsiveSeconds = 30;

    /// Whether pages of one process group (see `WebViewConfiguration::processGroup`) share a
    /// content process. Off: every page has one of its own.
    bool sharesContentProcesses = true;
    /// Groups renamed before use: a page of group `first` joins group `second` instead (an
    /// empty `second` gives such pages a process of their own each). Groups not named here
    /// stay as they are.
    std::map<std::string, std::string> processGroupNames;

    /// Hardware acceleration for pages that may draw with GL (see
    /// `WebViewConfiguration::drawsWithGL`), and for pages that do not.
    bool acceleratesGLPages = true;
    bool acceleratesPagesWithoutGL = false;
};

/// "webkitgtk" or "none": the engine this build carries.
const char* builtInWebEngineName();

/// Makes real-engine web views with `options`; empty when the build has no engine or it cannot
/// run in this process. Main thread.
WebEngine::Factory webKitEngineFactory(WebKitEngineOptions options = {});

/// The engine web views get when no factory is installed: the real one with default options
/// where it can run, else null (the headless engine). Main thread.
std::shared_ptr<WebEngine> makeBuiltInWebEngine();

} // namespace kestrevane::platform
