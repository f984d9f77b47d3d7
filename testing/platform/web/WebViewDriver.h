#pragma once
// Test driver of web views: it plays the page and the network through each view's engine side,
// and its engine (installed by `install()`, which the test environment calls at start) records
// what views are asked to load and evaluate and answers scripts as told.
//
// Every member runs on the main thread. Members that wait (`runSchemeRequest`,
// `answerChallenge`, `activateLink`) pump the main queue while they wait, so answers that
// hop through the main queue arrive.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/AuthChallengeDisposition.h"
#include "KestrevaneSDK/platform/net/URLAuthenticationChallenge.h"
#include "KestrevaneSDK/platform/net/URLCredential.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/web/NavigationAction.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"

namespace kestrevane::platform {

class WebView;

class WebViewDriver {
public:
    /// Makes web views created from now on use the driver's recording engine.
    static void install();

    // ---- what the view was asked ----------------------------------------------------------
    /// Every load call, in order.
    static const std::vector<WebViewLoad>& loads(const WebView& view);
    /// Every evaluated script, in call order.
    static const std::vector<std::string>& javaScriptLog(const WebView& view);
    /// Misuse of callbacks: a decision handler or challenge completion called twice, a
    /// load with a non-file URL given to `loadFileURL`.
    static const std::vector<std::string>& callbackViolations(const WebView& view);

    // ---- scripts ------------------------------------------------------------------------------
    /// The result the next `evaluateJavaScript` call that has a completion gets (results
    /// queue up in order). Without a scripted result a completion gets null.
    static void scriptNextJavaScriptResult(WebView& view, nlohmann::json result);
    static void scriptNextJavaScriptError(WebView& view, WebError error);
    /// The page posts `body` under `name`: delivered on a later turn of the main queue to the
    /// handler registered under that name (dropped and recorded on the content controller
    /// when there is none; dropped when the view is gone). Posted from the main frame, the
    /// message carries the document the view shows (its URL, as `url()` says, and that URL's
    /// origin), as the real engine's do; from a sub-frame, nothing of its document.
    static void postScriptMessage(WebView& view, const std::string& name, nlohmann::json body,
                                  bool isMainFrame = true);
    /// As above, from the frame `frame` describes, exactly as given.
    static void postScriptMessage(WebView& view, const std::string& name, nlohmann::json body, FrameInfo frame);
    /// The page posts a body longer than `ScriptMessage::maximumBodyLength` (`length`) under
    /// `name`, from the main frame: it arrives as the engine hands such a body over.
    static void postOversizedScriptMessage(WebView& view, const std::string& name, std::size_t length);

    // ---- navigation ---------------------------------------------------------------------------
    /// Runs pending main-queue work, then finishes the navigation in progress
    /// (`webViewDidFinish`). False when no navigation has started provisionally.
    static bool finishNavigation(WebView& view);
    /// As `finishNavigation`, but the navigation fails: provisionally
    /// (`webViewDidFailProvisionalNavigation`), or after commit (`webViewDidFail`).
    static bool failNavigation(WebView& view, const WebError& error, bool provisional = true);
    /// The page's web content process ends: unfinished scheme tasks are stopped and the
    /// navigation delegate is told.
    static void terminateWebContentProcess(WebView& view);

    /// The user follows a link to `url` (`targetsMainFrame` false: a "_blank" link). Asks the
    /// navigation delegate (navigation type `linkActivated`, a person's gesture unless
    /// `isUserGesture` says otherwise) and waits for its decision; allowed, a main-frame link
    /// starts a navigation and a new-window link asks the UI delegate for a web view, which
    /// then loads the URL.
    struct LinkActivation {
        std::optional<NavigationActionPolicy> decision;
        std::shared_ptr<WebView> createdWebView;
    };
    static LinkActivation activateLink(WebView& view, const URL& url, bool targetsMainFrame = true,
                                       double timeoutSeconds = 5, bool isUserGesture = true);
    /// The page asks to go where `action` says (a script setting its location, a form, a
    /// link): as `activateLink`, with the action as given.
    static LinkActivation requestNavigation(WebView& view, const NavigationAction& action, double timeoutSeconds = 5);

    // ---- authentication -----------------------------------------------------------------------
    struct ChallengeAnswer {
        AuthChallengeDisposition disposition;
        std::optional<URLCredential> credential;
    };
    /// Hands `challenge` to the navigation delegate and waits (pumping) for its answer, which
    /// may come from any thread; none on time-out.
    static std::optional<ChallengeAnswer> answerChallenge(WebView& view, const URLAuthenticationChallenge& challenge,
                                                          double timeoutSeconds = 5);

    // ---- URL schemes --------------------------------------------------------------------------
    /// The page requests `request`: its scheme's handler gets `webViewStart` now. Null when the
    /// configuration has no handler for the scheme. The task keeps the body's bytes for the
    /// test to read unless `body` is `counted` (sizes only, as a page that plays a stream).
    static std::shared_ptr<URLSchemeTask> startSchemeRequest(
        WebView& view, const URLRequest& request, URLSchemeTask::Body body = URLSchemeTask::Body::collected);
    /// Starts the request and pumps until the task finishes or fails (or the time-out),
    /// then returns what it received. None when there is no handler for the scheme.
    static std::optional<URLSchemeTask::Answer> runSchemeRequest(
        WebView& view, const URLRequest& request, double timeoutSeconds = 5,
        URLSchemeTask::Body body = URLSchemeTask::Body::collected);
    /// The page gives up the request: the handler gets `webViewStop` (unless the task is
    /// complete or stopped already; false then).
    static bool stopSchemeTask(WebView& view, const std::shared_ptr<URLSchemeTask>& task);
    /// Violations recorded on every scheme task the view started, in task order.
    static std::vector<URLSchemeTaskViolation> schemeTaskViolations(const WebView& view);
};

} // namespace kestrevane::platform
