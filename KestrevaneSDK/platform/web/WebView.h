#pragma once
// A web view, headless: it hands what it is asked to load and evaluate to its engine (see
// WebEngine.h) and reports navigation, script messages and URL-scheme requests as the
// platform's web view does, as its engine tells it through the engine side below. Main thread
// only.
//
// Loads. Each load call starts a main-frame navigation, hands it to the engine and returns it:
// on a later turn of the main queue the navigation delegate decides (`webViewDecidePolicyFor`,
// navigation type `other`); allowed, it gets `webViewDidStartProvisionalNavigation`;
// cancelled, it gets `webViewDidFailProvisionalNavigation` with "Frame load interrupted". A
// file URL whose file is missing, or that lies outside the read-access folder, then fails
// provisionally too. The navigation finishes (`webViewDidFinish`) or fails when the engine
// says so. A new load or `stopLoading` cancels the navigation in progress (it fails
// provisionally with "cancelled") and stops the URL-scheme tasks of the page being left.
// `url()` is the URL being loaded while a navigation is in progress, else the last one loaded.
//
// Scripts. `evaluateJavaScript` hands the text to the engine; a completion gets the engine's
// result on a later turn of the main queue, exactly once (the headless engine answers null). An
// answer longer than `WebEngine::maximumAnswerLength` arrives as an error; the answer of a
// script without a completion is not converted at all.
//
// Snapshots. `takeSnapshot` draws the page as shown into a PNG image, through the engine; the
// completion gets it (or the error) on a later turn of the main queue, exactly once.
//
// URL schemes. Requests of a scheme registered on the configuration are handed to its
// handler's `webViewStart`; when the view leaves the page or goes away, unfinished tasks get
// `webViewStop` (during destruction the view passed is being destroyed: use it only for
// identity).
//
// Delegates are held weakly; the configuration is copied at creation (see
// WebViewConfiguration.h for what stays shared).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>


#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/Navigation.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/NavigationAction.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebUIDelegate.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"

namespace kestrevane::platform {

struct ScriptMessage;

class WebView : public View {
public:
    using JavaScriptCompletion = std::function<void(const nlohmann::json& result, const std::optional<WebError>& error)>;

    /// A web view with its scroll view in place.
    static std::shared_ptr<WebView> create(const Rect& frame, const WebViewConfiguration& configuration);
    ~WebView() override;

    // Use `create`; the constructor is public only for std::make_shared.
    struct Token {
    private:
        Token() = default;
        friend class WebView;
    };
    WebView(Token, const Rect& frame, const WebViewConfiguration& configuration);

    /// The view's own copy of the configuration it was created with.
    const WebViewConfiguration& configuration() const;

    std::shared_ptr<NavigationDelegate> navigationDelegate() const;
    void setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& delegate);
    std::shared_ptr<WebUIDelegate> uiDelegate() const;
    void setUIDelegate(const std::shared_ptr<WebUIDelegate>& delegate);

    /// Loads a local file, allowing the page to read files under `readAccessURL` (a file URL of
    /// a folder, or the file itself). Null, with nothing loaded, when either is not a local
    /// file URL.
    std::shared_ptr<const Navigation> loadFileURL(const URL& url, const URL& readAccessURL);
    /// As above, but the page reads no local file but `url` itself and those of
    /// `readableFiles` that lie inside `readAccessURL`: the rest of that folder stays closed to
    /// it. A reload keeps the same files.
    std::shared_ptr<const Navigation> loadFileURL(const URL& url, const URL& readAccessURL,
                                                  std::vector<URL> readableFiles);
    std::shared_ptr<const Navigation> load(const URLRequest& request);
    /// Loads `html` as a page whose URL is `baseURL` ("about:blank" when none).
    std::shared_ptr<const Navigation> loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);
    /// Loads the last request again; null when nothing was loaded yet.
    std::shared_ptr<const Navigation> reload();
    void stopLoading();

    std::optional<URL> url() const;
    bool isLoading() const;

    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = {});

    using SnapshotCompletion = WebEngine::SnapshotCompletion;
    /// The platform's `takeSnapshot(with:completionHandler:)`: the page as shown, as PNG bytes.
    void takeSnapshot(SnapshotCompletion completion);

    /// A finger tapped the page at `point` (the view's points), as the window system delivers
    /// it when no recognizer took the touch: the engine hands it to the page. A point outside
    /// the bounds, or not finite, is dropped.
    void tapPage(Point point);

    /// The scroll view the page is shown in (a subview of the web view).
    const std::shared_ptr<ScrollView>& scrollView() const;

    bool isInspectable() const;
    void setInspectable(bool inspectable);
    const std::optional<std::string>& customUserAgent() const;
    void setCustomUserAgent(std::optional<std::string> userAgent);

    // ---- the engine's side ---------------------------------------------------------------------
    // What the engine showing the page reports. Main thread.

    /// The engine the view was created with.
    const std::shared_ptr<WebEngine>& engine() const;
    /// The page posted `message`: delivered on a later turn of the main queue to the handler
    /// registered under its name (dropped and recorded on the content controller when there is
    /// none; dropped when the view is gone by then). A message belongs to the page that posted
    /// it: when the view has started another load (or the page's process ended) before the
    /// message's turn, it is dropped unseen.
    void engineDidReceiveScriptMessage(ScriptMessage message);
    /// The same for a message the engine read inside the main queue pump's own turn of its
    /// loop: handed to its handler at once when nothing is queued on the main queue (nothing
    /// the engine reported before it waits), on a later turn as above otherwise. The handler
    /// may let the view go meanwhile.
    void engineDidReceiveScriptMessageInLoopTurn(ScriptMessage message);
    /// The document the view shows now, as a mark for a message the engine reads later (off the
    /// main thread): see `engineDeliverScriptMessage`.
    std::uint64_t engineDocumentMark() const;
    /// Hands `message`, which the page posted while the view showed the document of `mark`, to
    /// its handler now, as `engineDidReceiveScriptMessage` does on its turn: unless the view has
    /// started another load (or the page's process ended) since. For an engine that reads a
    /// message on a queue of its own and hands it over in an item of the main queue of its own.
    void engineDeliverScriptMessage(const ScriptMessage& message, std::uint64_t mark);
    /// The navigation in progress finished (`webViewDidFinish`). False when no navigation has
    /// started provisionally.
    bool engineDidFinishNavigation();
    /// As `engineDidFinishNavigation`, but the navigation failed: provisionally
    /// (`webViewDidFailProvisionalNavigation`), or after commit (`webViewDidFail`).
    bool engineDidFailNavigation(const WebError& error, bool provisional);
    /// The page's web content process ended: unfinished scheme tasks are stopped and the
    /// navigation delegate is told.
    void engineWebContentProcessDidTerminate();
    /// The user followed a link the navigation delegate allowed. A link to the main frame
    /// starts a navigation (type `linkActivated`, not asked again); a link to a new window
    /// asks the UI delegate for a web view, which then loads the request, and returns it.
    std::shared_ptr<WebView> engineFollowLink(const NavigationAction& action);
    /// The page asks to go to `action`'s request (a link, a script setting the location, a
    /// new window): the navigation delegate decides, and when it allows, the link is followed
    /// as `engineFollowLink` does. `done`, when given, gets the decision (none when the
    /// delegate never answered before the view went away) and the web view a new-window link
    /// created. Without a navigation delegate the link is allowed.
    using LinkDecision = std::function<void(std::optional<NavigationActionPolicy>, std::shared_ptr<WebView>)>;
    void engineRequestLink(const NavigationAction& action, LinkDecision done = {});
    /// The page requests `request`: its scheme's handler gets `webViewStart` now. Null when the
    /// configuration has no handler for the scheme. The task keeps the body's bytes only when
    /// `body` asks for it, as a page that reads it back would; `receiver` takes the answer on
    /// to the page.
    std::shared_ptr<URLSchemeTask> engineStartSchemeTask(const URLRequest& request,
                                                         URLSchemeTask::Body body = URLSchemeTask::Body::counted,
                                                         std::shared_ptr<URLSchemeTask::Receiver> receiver = nullptr);
    /// The page gives up the request: the handler gets `webViewStop` (unless the task is
    /// complete or stopped already; false then).
    bool engineStopSchemeTask(const std::shared_ptr<URLSchemeTask>& task);
    /// A callback handed to a delegate was misused (called twice, …).
    void engineRecordCallbackViolation(std::string description) { recordCallbackViolation(std::move(description)); }

    // ---- diagnostics -----------------------------------------------------------------------
    /// Misuse of callbacks: a decision handler or challenge completion called twice, a load
    /// with a non-file URL given to `loadFileURL`.
    const std::vector<std::string>& callbackViolations() const;
    /// Violations recorded on every scheme task the view started, in task order.
    std::vector<URLSchemeTaskViolation> schemeTaskViolations() const;

private:

    enum class Phase { idle, deciding, provisional };
    struct RunningTask;

    std::shared_ptr<const Navigation> loadFile(const URL& url, const URL& readAccessURL,
                                               std::optional<std::vector<URL>> readableFiles);
    std::shared_ptr<const Navigation> beginNavigation(WebViewLoad load, NavigationType type, bool askPolicy);
    void startProvisional(const std::shared_ptr<const Navigation>& navigation);
    /// Ends the navigation in progress (the page's URL becomes the one loaded when it
    /// `committed`) and returns it; null when none was in progress.
    std::shared_ptr<const Navigation> endNavigation(bool committed);
    void failCurrent(const WebError& error, bool provisional);
    void cancelNavigationInProgress();
    void stopRunningTasks();
    void recordCallbackViolation(std::string description);
    std::weak_ptr<WebView> weakSelf();

    struct ViolationRecord;
    /// The view's state (configuration, engine, delegates, the navigation under way, running
    /// scheme tasks), defined beside the implementation.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
