#pragma once
// One web view's page in the engine: an engine view in an undecorated window of its own, with
// the configuration's script-message handlers, user scripts, preferences and URL schemes. It
// loads what the web view's navigations allow, confined to the load's folder, and reports the
// page's navigation, messages, scheme requests and the end of its content process through the
// web view's engine side. A page that answers no script for the options' time has its content
// process ended. Main thread.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/UserScript.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace kestrevane::platform {

class WebKitPage final : public WebEngine, public std::enable_shared_from_this<WebKitPage> {
public:
    explicit WebKitPage(WebKitEngineOptions options);
    ~WebKitPage() override;
    WebKitPage(const WebKitPage&) = delete;
    WebKitPage& operator=(const WebKitPage&) = delete;

    void attach(WebView& view) override;
    void startLoading(WebView& view, const WebViewLoad& load) override;
    void stopLoading(WebView& view) override;
    void evaluateJavaScript(WebView& view, const std::string& script, JavaScriptCompletion completion) override;
    void takeSnapshot(WebView& view, SnapshotCompletion completion) override;

    /// The engine asks this page's scheme handler for `request`.
    void schemeRequestArrived(WebKitURISchemeRequest* request);

    /// The engine's own view (tests and tools reach the page through it).
    WebKitWebView* engineView() const { return engineView_; }

private:
    struct MessageName;
    struct PendingScript;

    void syncConfiguration(WebView& view);
    void sizeTo(WebView& view);
    void perform(const WebViewLoad& load);
    void watchResponsiveness();
    void answerPendingScripts();

    // What the engine's signals report (see WebKitPage.cpp).
    friend struct WebKitPageSignals;
    void loadChanged(bool committed, bool finished);
    void loadFailed(const std::string& domain, long code, const std::string& message, bool cancelled);
    bool decidePolicy(WebKitPolicyDecision* decision, int type);
    void processTerminated();

    WebKitEngineOptions options_;
    std::weak_ptr<WebView> view_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* engineView_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::vector<std::unique_ptr<MessageName>> names_;
    std::vector<UserScript> scripts_;
    // The local files the view's last file load allowed.
    WebKitProcess::FileAccess fileAccess_;
    int width_ = 0;
    int height_ = 0;

    // The load in progress: its number, whether the engine is still to decide on it, whether
    // it committed.
    std::uint64_t loadSerial_ = 0;
    bool loading_ = false;
    bool ownLoadPending_ = false;
    bool committed_ = false;

    // The responsiveness check: a script sent after the page's own, answered in time or not.
    std::uint64_t pingSerial_ = 0;
    bool pingOutstanding_ = false;
    unsigned watchdog_ = 0;

    std::set<std::shared_ptr<PendingScript>> pendingScripts_;
};

} // namespace kestrevane::platform
