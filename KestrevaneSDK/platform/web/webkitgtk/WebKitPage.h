#pragma once
// One web view's page in the engine: an engine view in an off-screen window of its own (one no
// window manager lists, see WebKitOffScreenWindow.h), with the configuration's script-message
// handlers, user scripts, preferences and URL schemes. It loads what the web view's navigations
// allow, confined to the load's folder, and reports the page's navigation, messages, scheme
// requests and the end of its content process through the web view's engine side.
//
// What the page may not do: leave the documents the web view loaded in its main frame (every
// navigation it starts there is stopped and handed to the navigation delegate; see
// WebKitNavigationGuard.h), print, go full screen, download, or hold the host: a page that
// answers nothing for the options' time, while a script of the library waits or while it is
// shown in a window, has its content process ended. Main thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/UserScript.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitMediaRoad.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitNavigationGuard.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitWatchdog.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkEventController GtkEventController;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _JSCValue JSCValue;

namespace kestrevane::platform {

class DispatchQueue;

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
    void tap(WebView& view, double x, double y) override;

    /// The engine asks this page's scheme handler for `request`.
    void schemeRequestArrived(WebKitURISchemeRequest* request);
    /// The network session cancelled a download of `url` this page started.
    void downloadRefused(const std::string& url);
    /// Downloads the engine started for pages of this process (each cancelled as it started);
    /// none while every road to one is refused before. Main thread.
    static std::uint64_t downloadsStarted();

    /// The engine's own view (tests and tools reach the page through it).
    WebKitWebView* engineView() const { return engineView_; }
    /// Whether the engine draws the page with hardware acceleration (false without an engine
    /// view).
    bool drawsWithHardwareAcceleration() const;

    /// The page shown live in another window: `lendWidget` takes the engine's widget out of
    /// the page's own window (hidden meanwhile) and returns it without a parent, for the
    /// caller to place in a widget of its own with `gtk_widget_set_parent` (null without an
    /// engine view, or when it is lent already). The page keeps a reference. `takeWidgetBack`
    /// takes it out of the caller's widget and back into the page's window; a page that goes
    /// while its widget is lent takes it out of the caller's widget.
    GtkWidget* lendWidget();
    void takeWidgetBack();
    bool isWidgetLent() const { return lent_; }
    /// The engine's widget takes the web view's size now.
    void sizeToView();
    /// Engine views made by pages of this process and not yet let go by everything that held
    /// them (the page, its window, a widget it was lent to). Main thread.
    static std::size_t liveEngineViews();
    /// Answers of scripts the engine converted for a completion so far, by every page of the
    /// process (an answer without a completion, or one too long, is never converted). Main
    /// thread.
    static std::uint64_t answersConverted();

private:
    struct MessageName;
    struct PendingScript;

    void syncConfiguration(WebView& view);
    void sizeTo(WebView& view);
    void perform(const WebViewLoad& load);
    void addMediaRulesThenPerform(const WebViewLoad& load, std::uint64_t serial);
    void answerPendingScripts();
    void askDelegate(const NavigationAction& action);
    void askAboutPageNavigation();

    // What the engine's signals report (see WebKitPage.cpp).
    friend struct WebKitPageSignals;
    void loadStarted();
    void loadRedirected();
    void loadChanged(bool committed, bool finished);
    void loadFailed(const std::string& uri, const std::string& domain, long code, const std::string& message,
                    bool cancelled);
    bool decidePolicy(WebKitPolicyDecision* decision, int type);
    bool beforeUnload();
    void mainFrameLeaving();
    void messageArrived(const std::string& name, JSCValue* value);
    void processTerminated();

    // The page's reports to the main queue, in the order the engine made them (see
    // WebKitPage.cpp): a message with a long body is read on the page's own queue, and what the
    // page reports after it waits until it is read.
    struct HeldReport;
    void readOffTheMainThread(WebView& view, const std::string& name, JSCValue* posted);
    void handOver(std::function<void()> report);
    void releaseHeldReports();

    WebKitEngineOptions options_;
    std::weak_ptr<WebView> view_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* engineView_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkEventController* input_ = nullptr;
    std::vector<std::unique_ptr<MessageName>> names_;
    std::vector<UserScript> scripts_;
    // The handler names the page's bridge script offers, once it is in place.
    std::vector<std::string> bridgedNames_;
    bool bridgeInstalled_ = false;
    // The local files the view's last file load allowed, and the rules of the load in progress
    // or shown.
    WebKitProcess::FileAccess fileAccess_;
    std::shared_ptr<WebKitProcess::PageRules> rules_;
    int width_ = 0;
    int height_ = 0;
    bool lent_ = false;

    // The load in progress: its number, whether it is under way and whether it committed.
    std::uint64_t loadSerial_ = 0;
    bool loading_ = false;
    bool committed_ = false;
    WebKitNavigationGuard guard_;
    // The frame the last message came from, and the text the library's world gave of it.
    std::string lastFrameText_;
    PostingFrame lastFrame_;

    WebKitWatchdog watchdog_;
    std::set<std::shared_ptr<PendingScript>> pendingScripts_;
    // The road of the page's media to the engine's player (see WebKitMediaRoad.h).
    std::unique_ptr<WebKitMediaRoad> media_;

    // Reports held behind a message still being read, oldest first, and the queue that reads.
    std::deque<std::shared_ptr<HeldReport>> heldReports_;
    std::shared_ptr<DispatchQueue> readingQueue_;
};

} // namespace kestrevane::platform
