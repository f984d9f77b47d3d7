#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitOffScreenWindow.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPageAccess.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitSchemeAnswer.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

namespace kestrevane::platform {

// A handler name the page registered, and the page it posts to.
struct WebKitPage::MessageName {
    WebKitPage* page;
    std::string name;
};

// A script evaluation waiting for the engine's answer; answered once, by the engine or, when
// the page goes first, by the page.
struct WebKitPage::PendingScript {
    JavaScriptCompletion completion;
    std::atomic<bool> answered{false};
    bool wanted() const { return static_cast<bool>(completion); }
    void answer(nlohmann::json value, std::optional<WebError> error) {
        if (answered.exchange(true) || !completion) return;
        completion(std::move(value), std::move(error));
    }
};

namespace {

constexpr int kSmallestSide = 1;

void pageLog(const char* text) {
    std::fprintf(stderr, "[KestrevaneSDK web engine] %s\n", text);
}

// A window keeps a reference to its focus widget that taking the widget out of the window does
// not drop: an engine widget moved between windows with the focus in it would never be let go
// (nor its content process). The focus leaves it first.
void dropFocus(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) gtk_root_set_focus(root, nullptr);
}

// A weak reference to a page, handed to the engine's asynchronous calls.
using WeakPage = std::weak_ptr<WebKitPage>;

WeakPage* heapWeak(const std::shared_ptr<WebKitPage>& page) { return new WeakPage(page); }

NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
    default: return NavigationType::other;
    }
}

URLRequest requestOf(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto url = URL::make(uri ? uri : "");
    URLRequest made(url ? *url : URL::fileURL("/"));
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) made.httpMethod = method;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer into) {
                static_cast<URLRequest*>(into)->allHTTPHeaderFields.addValue(value, name);
            },
            &made);
    }
    // A body the page sent (a script request), read whole; the engine hands it over in memory.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        constexpr std::size_t kLargestBody = 64u << 20;
        Data bytes;
        char buffer[16384];
        gssize read = 0;
        while (bytes.size() < kLargestBody && (read = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + read);
        made.httpBody = std::move(bytes);
        g_object_unref(body);
    }
    return made;
}

// A link's `download` attribute is not the engine's to take: such a link is followed as any other
// (and so refused, or handed to the link road, as the page's navigations are), and the engine
// never decides to download it. Without the switch (another engine), the download the engine
// starts is cancelled as it starts (see WebKitProcess.cpp).
void turnDownloadAttributeOff(WebKitSettings* settings) {
    static constexpr const char* kFeature = "DownloadAttribute";
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), kFeature) != 0) continue;
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
        found = true;
    }
    webkit_feature_list_unref(features);
    static bool told = false;
    if (!found && !told) {
        told = true;
        pageLog("the engine has no switch for a link's download attribute: such a download is cancelled as it starts");
    }
}

bool isAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    std::string kind(disposition);
    kind = kind.substr(0, kind.find(';'));
    kind.erase(std::remove_if(kind.begin(), kind.end(), [](unsigned char c) { return std::isspace(c); }), kind.end());
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
    return kind == "attachment";
}

// The group whose content process a page of `configuration` shares, as the options have it
// (empty: a process of its own). Views of different network sessions never share one.
std::string processGroupOf(const WebKitEngineOptions& options, const WebViewConfiguration& configuration) {
    if (!options.sharesContentProcesses) return {};
    std::string group = configuration.processGroup();
    if (auto renamed = options.processGroupNames.find(group); renamed != options.processGroupNames.end())
        group = renamed->second;
    if (group.empty()) return {};
    return configuration.websiteDataStore().isPersistent ? group : group + "\n(in memory)";
}

} // namespace

// ---- the engine's signals ----------------------------------------------------------------------

struct WebKitPageSignals {
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* page = static_cast<WebKitPage*>(data);
        if (event == WEBKIT_LOAD_STARTED) page->loadStarted();
        else if (event == WEBKIT_LOAD_REDIRECTED) page->loadRedirected();
        else page->loadChanged(event == WEBKIT_LOAD_COMMITTED, event == WEBKIT_LOAD_FINISHED);
    }
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                               g_error_matches(error, WEBKIT_POLICY_ERROR,
                                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        static_cast<WebKitPage*>(data)->loadFailed(uri ? uri : "", g_quark_to_string(error->domain), error->code,
                                                   error->message, cancelled);
        return TRUE; // no error page of the engine's own
    }
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        return static_cast<WebKitPage*>(data)->decidePolicy(decision, static_cast<int>(type));
    }
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<WebKitPage*>(data)->processTerminated();
    }
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        // As a web view without a UI delegate: nothing is shown and a confirm is declined. The
        // question before a document is left is the main frame's guard (see beforeUnload).
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, static_cast<WebKitPage*>(data)->beforeUnload());
            break;
        default: break;
        }
        return TRUE;
    }
    static gboolean permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    static gboolean fileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    static gboolean refuse(WebKitWebView*, gpointer, gpointer) { return TRUE; }
    static gboolean refusePrinting(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
    static gboolean refuseFullScreen(WebKitWebView*, gpointer) { return TRUE; }
    static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* name = static_cast<WebKitPage::MessageName*>(data);
        name->page->messageArrived(name->name, value);
    }
    static void leaving(WebKitUserContentManager*, JSCValue*, gpointer data) {
        static_cast<WebKitPage*>(data)->mainFrameLeaving();
    }
    static gboolean personInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_END:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            static_cast<WebKitPage*>(data)->guard_.personInput();
            break;
        default: break;
        }
        return FALSE; // the engine's widget takes the event as ever
    }
};

// ---- life ----------------------------------------------------------------------------------------

namespace {
// Engine views made and not yet finalized, answers converted and downloads started (main thread
// only).
std::size_t liveViews = 0;
std::uint64_t convertedAnswers = 0;
std::uint64_t startedDownloads = 0;
} // namespace

WebKitPage::WebKitPage(WebKitEngineOptions options)
    : options_(options),
      watchdog_(options.unresponsiveSeconds,
                WebKitWatchdog::Hooks{
                    [this] {
                        auto view = view_.lock();
                        return engineView_ && committed_ && !guard_.isForeign() && view && view->window();
                    },
                    [this](std::function<void()> answered) {
                        // Answered from the page's own thread, with nothing of the page run.
                        webkit_web_view_can_execute_editing_command(
                            engineView_, WEBKIT_EDITING_COMMAND_COPY, nullptr,
                            [](GObject* source, GAsyncResult* result, gpointer data) {
                                std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
                                webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                                (*done)();
                            },
                            new std::function<void()>(std::move(answered)));
                    },
                    [this] {
                        std::fprintf(stderr,
                                     "[KestrevaneSDK web engine] a page answered nothing for %.1f s: its content process "
                                     "is ended\n",
                                     options_.unresponsiveSeconds);
                        if (engineView_) webkit_web_view_terminate_web_process(engineView_);
                    }}) {}

std::size_t WebKitPage::liveEngineViews() { return liveViews; }

bool WebKitPage::drawsWithHardwareAcceleration() const {
    return settings_ && webkit_settings_get_hardware_acceleration_policy(settings_) ==
                            WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

std::uint64_t WebKitPage::answersConverted() { return convertedAnswers; }

std::uint64_t WebKitPage::downloadsStarted() { return startedDownloads; }

WebKitPage::~WebKitPage() {
    answerPendingScripts();
    if (engineView_) {
        if (auto* process = WebKitProcess::shared()) process->removePage(engineView_);
        g_signal_handlers_disconnect_by_data(engineView_, this);
        if (input_) g_signal_handlers_disconnect_by_data(input_, this);
        if (lent_) {
            dropFocus(GTK_WIDGET(engineView_));
            if (gtk_widget_get_parent(GTK_WIDGET(engineView_))) gtk_widget_unparent(GTK_WIDGET(engineView_));
            g_object_unref(engineView_);
        }
    }
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        for (const auto& name : names_) g_signal_handlers_disconnect_by_data(content_, name.get());
        g_object_unref(content_);
    }
    if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    if (settings_) g_object_unref(settings_);
}

void WebKitPage::attach(WebView& view) {
    auto* process = WebKitProcess::shared();
    if (!process) return;
    view_ = std::static_pointer_cast<WebView>(view.shared_from_this());
    const auto& configuration = view.configuration();

    settings_ = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings_, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings_, FALSE);
    turnDownloadAttributeOff(settings_);
    // No element goes full screen: a request is refused as the page makes it.
    webkit_settings_set_enable_fullscreen(settings_, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(
        settings_, configuration.mediaTypesRequiringUserActionForPlayback() != AudiovisualMediaTypes::none);
    content_ = webkit_user_content_manager_new();
    // The main frame's guard, in the library's world (see WebKitNavigationGuard.h).
    webkit_user_content_manager_register_script_message_handler(content_, kLeaveHandler, kBridgeWorld);
    g_signal_connect(content_, (std::string("script-message-received::") + kLeaveHandler).c_str(),
                     G_CALLBACK(WebKitPageSignals::leaving), this);
    const bool autoplay = configuration.mediaTypesRequiringUserActionForPlayback() == AudiovisualMediaTypes::none;
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
                                                  nullptr);
    // GL only where the page may draw with it: without, a page's process needs no GL context.
    const bool accelerated =
        configuration.drawsWithGL() ? options_.acceleratesGLPages : options_.acceleratesPagesWithoutGL;
    webkit_settings_set_hardware_acceleration_policy(
        settings_, accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A page of a group shares the content process of a live page of its group: the engine
    // starts a view related to another in that one's process.
    // (A related view takes its context and network session from the view it is related to.)
    const std::string group = processGroupOf(options_, configuration);
    if (WebKitWebView* member = process->groupMember(group)) {
        engineView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", member, "user-content-manager",
                                                   content_, "settings", settings_, "website-policies", policies, nullptr));
    } else {
        engineView_ = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", process->context(), "network-session",
            process->session(configuration.websiteDataStore().isPersistent), "user-content-manager", content_,
            "settings", settings_, "website-policies", policies, nullptr));
    }
    g_object_unref(policies);
    ++liveViews;
    g_object_weak_ref(G_OBJECT(engineView_), +[](gpointer, GObject*) { --liveViews; }, nullptr);
    process->addPage(engineView_, this);
    process->joinGroup(group, engineView_);
    media_ = std::make_unique<WebKitMediaRoad>(view_);

    g_signal_connect(engineView_, "load-changed", G_CALLBACK(WebKitPageSignals::loadChanged), this);
    g_signal_connect(engineView_, "load-failed", G_CALLBACK(WebKitPageSignals::loadFailed), this);
    g_signal_connect(engineView_, "decide-policy", G_CALLBACK(WebKitPageSignals::decidePolicy), this);
    g_signal_connect(engineView_, "web-process-terminated", G_CALLBACK(WebKitPageSignals::processTerminated), this);
    g_signal_connect(engineView_, "create", G_CALLBACK(WebKitPageSignals::create), this);
    g_signal_connect(engineView_, "script-dialog", G_CALLBACK(WebKitPageSignals::scriptDialog), this);
    g_signal_connect(engineView_, "permission-request", G_CALLBACK(WebKitPageSignals::permission), this);
    g_signal_connect(engineView_, "run-file-chooser", G_CALLBACK(WebKitPageSignals::fileChooser), this);
    g_signal_connect(engineView_, "context-menu", G_CALLBACK(WebKitPageSignals::refuse), this);
    g_signal_connect(engineView_, "show-notification", G_CALLBACK(WebKitPageSignals::refuse), this);
    // Printing shows nothing (the engine's own dialog would hold the main queue) and a
    // request for full screen goes nowhere.
    g_signal_connect(engineView_, "print", G_CALLBACK(WebKitPageSignals::refusePrinting), this);
    g_signal_connect(engineView_, "enter-fullscreen", G_CALLBACK(WebKitPageSignals::refuseFullScreen), this);
    // A person's pointer and keys, where a desktop window shows the page's widget: what tells a
    // person's link from a script's.
    input_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
    g_signal_connect(input_, "event", G_CALLBACK(WebKitPageSignals::personInput), this);
    gtk_widget_add_controller(GTK_WIDGET(engineView_), input_);

    // Off screen: a window of the page's own at the view's size, which no window manager lists
    // (see WebKitOffScreenWindow.h). A page gets real input only where a desktop window shows
    // its widget (see WebKitPage::lendWidget).
    window_ = makeOffScreenWindow();
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(engineView_));
    sizeTo(view);
    presentOffScreen(window_);
    syncConfiguration(view);
}

void WebKitPage::sizeTo(WebView& view) {
    if (!window_) return;
    const auto bounds = view.bounds();
    auto side = [](double value) {
        return std::isfinite(value) ? std::clamp(static_cast<int>(std::lround(value)), kSmallestSide, 8192) : kSmallestSide;
    };
    const int width = side(bounds.width());
    const int height = side(bounds.height());
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    gtk_widget_set_size_request(GTK_WIDGET(engineView_), width, height);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
}

GtkWidget* WebKitPage::lendWidget() {
    if (!engineView_ || !window_ || lent_) return nullptr;
    auto* widget = GTK_WIDGET(engineView_);
    g_object_ref(widget);
    dropFocus(widget);
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    gtk_widget_set_visible(window_, FALSE);
    lent_ = true;
    return widget;
}

void WebKitPage::sizeToView() {
    if (auto view = view_.lock()) sizeTo(*view);
}

void WebKitPage::takeWidgetBack() {
    if (!lent_) return;
    auto* widget = GTK_WIDGET(engineView_);
    dropFocus(widget);
    if (gtk_widget_get_parent(widget)) gtk_widget_unparent(widget);
    lent_ = false;
    gtk_widget_set_visible(widget, TRUE);
    gtk_widget_set_opacity(widget, 1);
    gtk_window_set_child(GTK_WINDOW(window_), widget);
    g_object_unref(widget);
    presentOffScreen(window_);
}

// The configuration's handlers and scripts as they stand now (a shared content controller may
// have changed since the view was made), and the view's own settings.
void WebKitPage::syncConfiguration(WebView& view) {
    auto* process = WebKitProcess::shared();
    const auto& configuration = view.configuration();
    const auto& controller = *configuration.userContentController();

    auto wanted = controller.handlerNames();
    if (std::erase(wanted, std::string(kLeaveHandler)) != 0)
        pageLog((std::string("a page handler cannot take the name \"") + kLeaveHandler + "\": it is left out").c_str());
    for (auto it = names_.begin(); it != names_.end();) {
        if (std::find(wanted.begin(), wanted.end(), (*it)->name) != wanted.end()) {
            ++it;
            continue;
        }
        g_signal_handlers_disconnect_by_data(content_, it->get());
        webkit_user_content_manager_unregister_script_message_handler(content_, (*it)->name.c_str(), kBridgeWorld);
        it = names_.erase(it);
    }
    for (const auto& name : wanted) {
        const bool known = std::any_of(names_.begin(), names_.end(), [&](const auto& each) { return each->name == name; });
        if (known) continue;
        if (!webkit_user_content_manager_register_script_message_handler(content_, name.c_str(), kBridgeWorld)) continue;
        names_.push_back(std::make_unique<MessageName>(MessageName{this, name}));
        const std::string signal = "script-message-received::" + name;
        g_signal_connect(content_, signal.c_str(), G_CALLBACK(WebKitPageSignals::scriptMessage), names_.back().get());
    }

    std::vector<std::string> bridged;
    for (const auto& name : names_) bridged.push_back(name->name);
    if (!bridgeInstalled_ || controller.userScripts() != scripts_ || bridged != bridgedNames_) {
        bridgeInstalled_ = true;
        scripts_ = controller.userScripts();
        bridgedNames_ = std::move(bridged);
        webkit_user_content_manager_remove_all_scripts(content_);
        // The bridge first, in every frame, before anything of the page runs (its names as they
        // are at the load: a handler added later is there from the next load on); with no
        // names, it still guards the main frame.
        const std::string world = worldBridgeScript(bridgedNames_);
        const std::string page = pageBridgeScript(bridgedNames_);
        WebKitUserScript* bridge[] = {
            webkit_user_script_new_for_world(world.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr),
            webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
        for (auto* script : bridge) {
            webkit_user_content_manager_add_script(content_, script);
            webkit_user_script_unref(script);
        }
        if (media_) media_->addScript(content_);
        for (const auto& script : scripts_) {
            WebKitUserScript* made = webkit_user_script_new(
                script.source.c_str(),
                script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                script.injectionTime == UserScript::InjectionTime::atDocumentStart
                    ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                    : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                nullptr, nullptr);
            webkit_user_content_manager_add_script(content_, made);
            webkit_user_script_unref(made);
        }
    }

    const auto& preferences = configuration.preferences();
    webkit_settings_set_enable_javascript(settings_, preferences.javaScriptEnabled());
    // Reading local files from script: only what the load's own folder holds (the page's
    // content rules block every other file).
    webkit_settings_set_allow_file_access_from_file_urls(
        settings_, preferences.value("allowFileAccessFromFileURLs").value_or(false));
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings_, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings_, view.isInspectable());
#endif
    webkit_settings_set_user_agent(settings_, view.customUserAgent() ? view.customUserAgent()->c_str() : nullptr);

    for (const auto& scheme : configuration.registeredURLSchemes()) process->registerScheme(scheme);
}

// ---- loading ---------------------------------------------------------------------------------------

void WebKitPage::startLoading(WebView& view, const WebViewLoad& load) {
    if (!engineView_) return;
    syncConfiguration(view);
    sizeTo(view);
    const auto serial = ++loadSerial_;
    loading_ = true;
    committed_ = false;
    guard_.ownLoadStopped();
    // The page's rules first: nothing of it loads before it is kept inside its folder and its
    // main frame on its own document. A link the page followed to a local file keeps the
    // folder the view's file load allowed.
    auto access = fileAccessOf(load);
    if (media_) media_->loadStarting(load);
    if (load.readAccessURL) fileAccess_ = access;
    else if (load.request.url.isFileURL()) access = fileAccess_;
    access.documents = documentsOf(load);
    rules_ = WebKitProcess::shared()->rulesFor(access, [weak = weak_from_this(), serial, load](WebKitUserContentFilter* rules) {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial || !self->loading_) return;
        if (!rules) {
            self->loading_ = false;
            if (auto view = self->view_.lock())
                view->engineDidFailNavigation(WebError::noPermissionsToReadFile(load.request.url), true);
            return;
        }
        webkit_user_content_manager_remove_all_filters(self->content_);
        webkit_user_content_manager_add_filter(self->content_, rules);
        self->addMediaRulesThenPerform(load, serial);
    });
}

// The rules of the page's media road join the page's own before anything of it loads.
void WebKitPage::addMediaRulesThenPerform(const WebViewLoad& load, std::uint64_t serial) {
    if (!media_) return perform(load);
    media_->whenRulesReady([weak = weak_from_this(), load, serial](WebKitUserContentFilter* rules) {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial || !self->loading_) return;
        if (rules) webkit_user_content_manager_add_filter(self->content_, rules);
        self->perform(load);
    });
}

void WebKitPage::perform(const WebViewLoad& load) {
    const std::string url = load.request.url.absoluteString();
    if (load.html) {
        webkit_web_view_load_html(engineView_, load.html->c_str(), url == "about:blank" ? nullptr : url.c_str());
    } else {
        webkit_web_view_load_uri(engineView_, url.c_str());
    }
    // As the engine writes it.
    const char* pending = webkit_web_view_get_uri(engineView_);
    guard_.ownLoadStarting(pending ? pending : url);
}

void WebKitPage::stopLoading(WebView&) {
    if (!engineView_) return;
    ++loadSerial_;
    loading_ = false;
    guard_.ownLoadStopped();
    webkit_web_view_stop_loading(engineView_);
}

void WebKitPage::askDelegate(const NavigationAction& action) {
    handOver([weak = weak_from_this(), action] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->view_.lock()) view->engineRequestLink(action);
    });
}

void WebKitPage::askAboutPageNavigation() {
    if (auto action = guard_.takePageNavigation()) askDelegate(*action);
}

// The engine asks before a document is left: only for the engine's own load may it go. The
// answer is given at once, whatever the library's world said or has yet to say (see
// WebKitNavigationGuard.h).
bool WebKitPage::beforeUnload() {
    const auto leaving = guard_.beforeUnload();
    if (leaving == WebKitNavigationGuard::Leaving::pageNavigation) askAboutPageNavigation();
    return leaving == WebKitNavigationGuard::Leaving::ownLoad;
}

// The library's world of the main frame says that its document is about to be left: for a
// navigation the page started, the delegate hears of it once its question came too.
void WebKitPage::mainFrameLeaving() {
    if (guard_.mainFrameLeaving()) askAboutPageNavigation();
}

// The main frame starts a load: the engine's own, or one the page started that asked nothing
// before it was left (it moves the page into another content process): stopped here, before
// anything of it is shown, and handed to the navigation delegate.
void WebKitPage::loadStarted() {
    const char* uri = webkit_web_view_get_uri(engineView_);
    if (guard_.mainFrameStarted(uri ? uri : "")) return;
    webkit_web_view_stop_loading(engineView_);
    askAboutPageNavigation();
}

// The main frame's load was redirected: the view's own load goes on where the server sent it; a
// navigation of the page was stopped where it started.
void WebKitPage::loadRedirected() {
    const char* uri = webkit_web_view_get_uri(engineView_);
    guard_.mainFrameRedirected(uri ? uri : "");
}

void WebKitPage::loadChanged(bool committed, bool finished) {
    if (committed) {
        const char* uri = webkit_web_view_get_uri(engineView_);
        if (!guard_.mainFrameCommitted(uri ? uri : "")) {
            pageLog("the main frame shows a document the web view did not load: nothing of it reaches the library");
            // The view's own load, if one was under way, is over.
            if (loading_) {
                loading_ = false;
                handOver([weak = weak_from_this(), serial = loadSerial_, provisional = !committed_] {
                    auto self = weak.lock();
                    if (!self || self->loadSerial_ != serial) return;
                    if (auto view = self->view_.lock())
                        view->engineDidFailNavigation(WebError::frameLoadInterrupted(), provisional);
                });
            }
            committed_ = false;
            return;
        }
        committed_ = true;
        // The document counts as one a person has used, so that the engine asks before it is
        // left (see WebKitNavigationGuard.h); the script itself does nothing.
        webkit_web_view_evaluate_javascript(engineView_, "void 0", -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
        watchdog_.documentShown();
    }
    if (!finished || !loading_ || !committed_ || guard_.isForeign()) return;
    loading_ = false;
    handOver([weak = weak_from_this(), serial = loadSerial_] {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial) return;
        if (auto view = self->view_.lock()) view->engineDidFinishNavigation();
    });
}

void WebKitPage::loadFailed(const std::string& uri, const std::string& domain, long code, const std::string& message,
                            bool cancelled) {
    // Cancellations are the web view's own (a new load, a stop); a navigation of the page that
    // was stopped or blocked fails too, but it was never the view's.
    if (cancelled || !loading_ || !guard_.isOwnLoad(uri)) return;
    loading_ = false;
    handOver([weak = weak_from_this(), serial = loadSerial_, error = WebError{domain, code, message},
              provisional = !committed_] {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial) return;
        if (auto view = self->view_.lock()) view->engineDidFailNavigation(error, provisional);
    });
}

bool WebKitPage::decidePolicy(WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        const std::string url = uri ? uri : "";
        bool allowed = true;
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            // The main frame takes no document but the engine's own load.
            allowed = guard_.mainFrameResponded(url);
        } else {
            // A frame's own document: its navigation was not the main frame's.
            guard_.forget(url);
        }
        // What the engine cannot show, or what asks to be saved, is not downloaded either.
        allowed = allowed && webkit_response_policy_decision_is_mime_type_supported(response) &&
                  !isAttachment(webkit_response_policy_decision_get_response(response));
        if (allowed) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return true;
    }
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(navigation);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string target = uri ? uri : "";
    const char* method = webkit_uri_request_get_http_method(request);
    const auto navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
    const bool gesture = webkit_navigation_action_is_user_gesture(navigation);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // The engine does not say here whose navigation this is (a frame's or the main
        // frame's): the page's are let go, kept, and the main frame's stopped where it shows
        // itself (see WebKitNavigationGuard.h).
        guard_.navigationDecided(target, method ? method : "GET", navigationType, gesture);
        webkit_policy_decision_use(decision);
        return true;
    }
    // A new window goes through the navigation delegate as a link, to whatever the UI delegate
    // gives.
    webkit_policy_decision_ignore(decision);
    if (auto url = URL::make(target)) askDelegate(guard_.newWindowNavigation(*url, navigationType, gesture));
    return true;
}

void WebKitPage::processTerminated() {
    loading_ = false;
    committed_ = false;
    guard_.ownLoadStopped();
    watchdog_.reset();
    ++loadSerial_;
    handOver([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->view_.lock()) view->engineWebContentProcessDidTerminate();
    });
}

void WebKitPage::downloadRefused(const std::string& url) {
    ++startedDownloads;
    // The link's navigation was a download's, not the main frame's.
    guard_.forget(url);
    pageLog("a page started a download: it was cancelled");
}

// ---- script messages ---------------------------------------------------------------------------

// A report of the page held behind a message still being read: ready once the message is read
// (or at once, for any other report); `deliver` runs in an item of the main queue of its own.
struct WebKitPage::HeldReport {
    std::function<void()> deliver;
    bool ready = false;
};

// Posted on: the web view hands it to the handler now or on a later turn of the main queue (see
// WebView.h), unless the view has left the page by then. Nothing of a document the engine did not
// load gets through. A long body comes as the one text of an array, read off the main thread.
void WebKitPage::messageArrived(const std::string& name, JSCValue* value) {
    auto view = view_.lock();
    if (!view || guard_.isForeign()) return;
    auto text = textOfScriptValue(value);
    if (!text) {
        if (jsc_value_is_array(value)) readOffTheMainThread(*view, name, value);
        return;
    }
    auto posted = postedMessageOf(std::move(*text), ScriptMessage::maximumBodyLength);
    if (!posted) return;
    // A frame's document posts the same first line each time: it is read once.
    if (posted->frame != lastFrameText_) {
        lastFrame_ = postingFrameOf(posted->frame);
        lastFrameText_ = std::move(posted->frame);
    }
    if (lastFrame_.info.isMainFrame && lastFrame_.url != guard_.documentURL()) return;
    ScriptMessage message(name, std::move(posted->body), lastFrame_.info);
    message.oversizedBodyLength = posted->oversizedLength;
    if (!heldReports_.empty()) {
        // Behind a message still being read.
        handOver([weak = view_, mark = view->engineDocumentMark(), message = std::move(message)] {
            if (auto held = weak.lock()) held->engineDeliverScriptMessage(message, mark);
        });
        return;
    }
    // The handler may run now, inside the engine's signal, and let the view go (and this page
    // with it, when this call returns): nothing here is read after it ran.
    view->engineDidReceiveScriptMessageInLoopTurn(std::move(message));
}

// A long body: the main thread only takes the engine's value of its text and hands it to the
// page's own queue, which converts it, reads it (a text that holds JSON as JSON too) and gives
// the message back to the main queue; messages and the page's other reports that come
// meanwhile wait behind it, so that a handler sees all of them in the order the page made them.
// The value is let go on the main thread, where the engine made it: its script context is the
// main thread's, and only its conversion (the engine takes that context's lock for it) is done
// elsewhere.
void WebKitPage::readOffTheMainThread(WebView& view, const std::string& name, JSCValue* posted) {
    JSCValue* text = jsc_value_object_get_property_at_index(posted, 0);
    if (!text) return;
    auto held = std::make_shared<HeldReport>();
    heldReports_.push_back(held);
    // Work taken off the main thread that its next step waits for: it runs beside it.
    if (!readingQueue_)
        readingQueue_ = DispatchQueue::create("com.kestrevane.web.page-messages", DispatchQueue::Attributes::serial,
                                              DispatchQueue::QoS::userInteractive);
    struct Read {
        std::optional<PostedMessage> posted;
        PostingFrame frame;
        std::shared_ptr<const ScriptMessage::TextRead> textRead;
    };
    readingQueue_->async([page = weak_from_this(), held, text, name, view = view_, mark = view.engineDocumentMark(),
                          document = guard_.documentURL()] {
        auto read = std::make_shared<Read>();
        if (auto whole = textOfScriptValue(text)) {
            read->posted = postedMessageOf(std::move(*whole), ScriptMessage::maximumBodyLength);
            if (read->posted) {
                read->frame = postingFrameOf(read->posted->frame);
                read->textRead = readAheadOfTextBody(read->posted->body);
            }
        }
        MainQueue::shared().async([page, held, text, name, view, mark, document, read] {
            g_object_unref(text);
            auto self = page.lock();
            if (!self) return;
            held->ready = true;
            const bool fromDocument = read->posted && (!read->frame.info.isMainFrame || read->frame.url == document);
            if (fromDocument) {
                ScriptMessage message(name, std::move(read->posted->body), read->frame.info);
                message.oversizedBodyLength = read->posted->oversizedLength;
                message.bodyTextRead = std::move(read->textRead);
                held->deliver = [view, mark, message = std::move(message)]() mutable {
                    if (auto shown = view.lock()) shown->engineDeliverScriptMessage(message, mark);
                    // Its long text and value are let go off the main thread too.
                    DispatchQueue::global(DispatchQueue::QoS::background).async([gone = std::move(message)] {});
                };
            }
            self->releaseHeldReports();
        });
    });
}

// What the page reports to the main queue: at once, or behind a message still being read.
void WebKitPage::handOver(std::function<void()> report) {
    if (heldReports_.empty()) {
        MainQueue::shared().async(std::move(report));
        return;
    }
    auto held = std::make_shared<HeldReport>();
    held->deliver = std::move(report);
    held->ready = true;
    heldReports_.push_back(std::move(held));
}

// The reports read by now, up to the first still being read, each in an item of its own.
void WebKitPage::releaseHeldReports() {
    while (!heldReports_.empty() && heldReports_.front()->ready) {
        auto held = std::move(heldReports_.front());
        heldReports_.pop_front();
        if (held->deliver) MainQueue::shared().async(std::move(held->deliver));
    }
}

// ---- scripts -------------------------------------------------------------------------------------

void WebKitPage::evaluateJavaScript(WebView& view, const std::string& script, JavaScriptCompletion completion) {
    if (!engineView_) {
        WebEngine::evaluateJavaScript(view, script, std::move(completion));
        return;
    }
    sizeTo(view);
    auto pending = std::make_shared<PendingScript>();
    pending->completion = std::move(completion);
    pendingScripts_.insert(pending);
    struct Call {
        WeakPage page;
        std::shared_ptr<PendingScript> pending;
        std::uint64_t watchdogToken;
    };
    const auto watchdogToken = watchdog_.scriptSent();
    // A script whose answer nobody reads answers nothing: its value never leaves the page.
    const std::string text = pending->wanted() ? script : scriptAnsweringNothing(script);
    webkit_web_view_evaluate_javascript(
        engineView_, text.data(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                call->pending->answer(nullptr, WebError::javaScriptException(error->message));
                g_error_free(error);
            } else if (call->pending->wanted()) {
                // Measured before it is converted: a value too long for the main queue never is.
                constexpr auto limit = WebEngine::maximumAnswerLength;
                if (scriptValueLength(value, limit) > limit) {
                    call->pending->answer(nullptr, WebError::answerTooLarge(limit));
                } else {
                    ++convertedAnswers;
                    call->pending->answer(jsonOfScriptValue(value), std::nullopt);
                }
            }
            if (value) g_object_unref(value);
            if (auto page = call->page.lock()) {
                page->watchdog_.scriptAnswered(call->watchdogToken);
                page->pendingScripts_.erase(call->pending);
            }
        },
        new Call{weak_from_this(), pending, watchdogToken});
}

// The page's window takes no pointer input of its own (see attach): a tap the window system
// hands the view reaches the element under it as the events a pointer's click makes, dispatched
// from the library's world (the page cannot change how) to the page's listeners. It is a
// person's input: a navigation it starts is the person's.
void WebKitPage::tap(WebView& view, double x, double y) {
    if (!engineView_) return;
    const std::string script = tapScript(x, y);
    if (script.empty()) return;
    sizeTo(view);
    guard_.tapStarted();
    webkit_web_view_evaluate_javascript(
        engineView_, script.data(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WeakPage> weak(static_cast<WeakPage*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            if (auto page = weak->lock()) page->guard_.tapEnded();
        },
        heapWeak(shared_from_this()));
}

void WebKitPage::answerPendingScripts() {
    auto pending = std::move(pendingScripts_);
    pendingScripts_.clear();
    for (const auto& script : pending) script->answer(nullptr, WebError::javaScriptException("the page went away"));
}

// ---- snapshots -----------------------------------------------------------------------------------

void WebKitPage::takeSnapshot(WebView& view, SnapshotCompletion completion) {
    if (!engineView_) {
        WebEngine::takeSnapshot(view, std::move(completion));
        return;
    }
    sizeTo(view);
    auto* call = new SnapshotCompletion(std::move(completion));
    webkit_web_view_get_snapshot(
        engineView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SnapshotCompletion> done(static_cast<SnapshotCompletion*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!texture) {
                (*done)(std::nullopt, WebError::noSnapshot(error ? error->message : "no image"));
                if (error) g_error_free(error);
                return;
            }
            GBytes* png = gdk_texture_save_to_png_bytes(texture);
            gsize size = 0;
            const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
            (*done)(Data(bytes, bytes + size), std::nullopt);
            g_bytes_unref(png);
            g_object_unref(texture);
        },
        call);
}

// ---- URL schemes ---------------------------------------------------------------------------------

void WebKitPage::schemeRequestArrived(WebKitURISchemeRequest* request) {
    auto answer = std::make_shared<WebKitSchemeAnswer>(request);
    // The handler runs on a turn of the main queue of its own.
    MainQueue::shared().async([weak = weak_from_this(), answer, made = requestOf(request)] {
        auto self = weak.lock();
        auto view = self ? self->view_.lock() : nullptr;
        if (!view) return; // the answer fails the request as it goes
        auto task = view->engineStartSchemeTask(made, URLSchemeTask::Body::counted, answer);
        if (!task) {
            answer->refuse(WebError::unsupportedURL(made.url));
            return;
        }
        answer->attach(task, view);
    });
}

} // namespace kestrevane::platform
