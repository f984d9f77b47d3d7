#pragma once
// A web view, headless: it records what it is asked to load and evaluate and reports
// navigation, script messages and URL-scheme requests as the platform's web view does, with a
// test driver (WebViewDriver) playing the page and the network. Main thread only.
//
// Loads. Each load call starts a main-frame navigation and returns it: on a later turn of the
// main queue the navigation delegate decides (`webViewDecidePolicyFor`, navigation type
// `other`); allowed, it gets `webViewDidStartProvisionalNavigation`; cancelled, it gets
// `webViewDidFailProvisionalNavigation` with "Frame load interrupted". A file URL whose file is
// missing, or that lies outside the read-access folder, then fails provisionally too. The
// navigation finishes (`webViewDidFinish`) or fails when the driver says so. A new load or
// `stopLoading` cancels the navigation in progress (it fails provisionally with "cancelled")
// and stops the URL-scheme tasks of the page being left. `url()` is the URL being loaded while
// a navigation is in progress, else the last one loaded.
//
// Scripts. `evaluateJavaScript` appends the text to the view's ordered log; a completion gets
// its result on a later turn of the main queue, exactly once (null unless the driver scripted
// another result or an error).
//
// URL schemes. Requests of a scheme registered on the configuration are handed to its
// handler's `webViewStart`; when the view leaves the page or goes away, unfinished tasks get
// `webViewStop` (during destruction the view passed is being destroyed: use it only for
// identity).
//
// Delegates are held weakly; the configuration is copied at creation (see
// WebViewConfiguration.h for what stays shared).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/Navigation.h"
#include "KestrevaneSDK/platform/web/NavigationDelegate.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebUIDelegate.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"

namespace kestrevane::platform {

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
    const WebViewConfiguration& configuration() const { return configuration_; }

    std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    void setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& delegate) { navigationDelegate_ = delegate; }
    std::shared_ptr<WebUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(const std::shared_ptr<WebUIDelegate>& delegate) { uiDelegate_ = delegate; }

    /// Loads a local file, allowing the page to read files under `readAccessURL` (a file URL of
    /// a folder, or the file itself). Null, with nothing loaded, when either is not a local
    /// file URL.
    std::shared_ptr<const Navigation> loadFileURL(const URL& url, const URL& readAccessURL);
    std::shared_ptr<const Navigation> load(const URLRequest& request);
    /// Loads `html` as a page whose URL is `baseURL` ("about:blank" when none).
    std::shared_ptr<const Navigation> loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);
    /// Loads the last request again; null when nothing was loaded yet.
    std::shared_ptr<const Navigation> reload();
    void stopLoading();

    std::optional<URL> url() const;
    bool isLoading() const;

    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = {});

    /// The scroll view the page is shown in (a subview of the web view).
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }

    bool isInspectable() const { return inspectable_; }
    void setInspectable(bool inspectable) { inspectable_ = inspectable; }
    const std::optional<std::string>& customUserAgent() const { return customUserAgent_; }
    void setCustomUserAgent(std::optional<std::string> userAgent) { customUserAgent_ = std::move(userAgent); }

private:
    friend class WebViewDriver;

    enum class Phase { idle, deciding, provisional };
    struct ScriptedResult {
        nlohmann::json value;
        std::optional<WebError> error;
    };
    struct RunningTask {
        std::shared_ptr<URLSchemeTask> task;
        std::shared_ptr<URLSchemeHandler> handler;
    };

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

    WebViewConfiguration configuration_;
    std::shared_ptr<ScrollView> scrollView_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebUIDelegate> uiDelegate_;
    bool inspectable_ = false;
    std::optional<std::string> customUserAgent_;

    std::shared_ptr<const Navigation> current_;
    Phase phase_ = Phase::idle;
    std::optional<WebViewLoad> currentLoad_;
    std::optional<URL> committedURL_;
    std::optional<WebViewLoad> lastLoad_;
    std::uint64_t nextNavigation_ = 1;

    std::vector<WebViewLoad> loads_;
    std::vector<std::string> javaScriptLog_;
    std::deque<ScriptedResult> scriptedResults_;
    struct ViolationRecord {
        std::mutex mutex;
        std::vector<URLSchemeTaskViolation> violations;
    };

    std::vector<RunningTask> runningTasks_;
    std::shared_ptr<ViolationRecord> schemeViolations_ = std::make_shared<ViolationRecord>();
    std::vector<std::string> callbackViolations_;
};

} // namespace kestrevane::platform
