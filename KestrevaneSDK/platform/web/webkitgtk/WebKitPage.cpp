#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"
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
    void answer(const nlohmann::json& value, const std::optional<WebError>& error) {
        if (answered.exchange(true) || !completion) return;
        completion(value, error);
    }
};

namespace {

constexpr int kSmallestSide = 1;

// The page's handlers live in a script world of the library's own, out of the page's reach. In
// every frame, the page's `window.webkit.messageHandlers.<name>.postMessage(body)` hands the
// body to that world as an event of the frame's document; there, the frame's own script (which
// the page cannot touch) posts it on with whether its frame is the main frame.
constexpr const char* kBridgeWorld = "kestrevane-bridge";
constexpr const char* kBridgeEvent = "kestrevane-script-message";

std::string pageBridgeScript(const std::vector<std::string>& names) {
    std::string list = "[";
    for (const auto& name : names) {
        if (list.size() > 1) list += ",";
        list += nlohmann::json(name).dump();
    }
    list += "]";
    return std::string(R"JS((function () {
  "use strict";
  var dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent, root = document;
  var handlers = {};
  )JS") + list + R"JS(.forEach(function (name) {
    var handler = {};
    Object.defineProperty(handler, "postMessage", { value: function postMessage(body) {
      dispatch.call(root, new Custom(")JS" + std::string(kBridgeEvent) + R"JS(", { detail: { name: name, body: body } }));
    } });
    Object.defineProperty(handlers, name, { value: Object.freeze(handler), enumerable: true });
  });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: Object.freeze(handlers) }) });
})();)JS";
}

std::string worldBridgeScript() {
    return std::string(R"JS((function () {
  "use strict";
  var main = window === window.top;
  document.addEventListener(")JS") + kBridgeEvent + R"JS(", function (event) {
    var detail = event.detail;
    if (!detail || typeof detail.name !== "string") return;
    var handler = window.webkit.messageHandlers[detail.name];
    if (handler) handler.postMessage({ main: main, body: detail.body });
  }, true);
})();)JS";
}

// Shows a page's own window. It takes no pointer input: on a desktop it would lie over the
// windows that show the library's views and take their clicks. A page gets real input only
// where a desktop window shows its widget (see WebKitPage::lendWidget).
void presentWithoutInput(GtkWidget* window) {
    gtk_window_present(GTK_WINDOW(window));
    if (auto* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
        cairo_region_t* nowhere = cairo_region_create();
        gdk_surface_set_input_region(surface, nowhere);
        cairo_region_destroy(nowhere);
    }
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

std::optional<NavigationType> navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
    default: return NavigationType::other;
    }
}

// The local files a load may read: below the read-access folder of a file load, or only the
// read-access file, or (when the load lists them) only the file loaded and the listed files
// inside the read access; none for any other load.
WebKitProcess::FileAccess fileAccessOf(const WebViewLoad& load) {
    WebKitProcess::FileAccess access;
    if (!load.readAccessURL) return access;
    auto root = localPathOfFileURL(*load.readAccessURL);
    if (!root) return access;
    std::error_code error;
    const bool folder = std::filesystem::is_directory(*root, error);
    std::string normal = std::filesystem::path(*root).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (folder && !load.readableFiles) {
        access.prefix = URL::fileURL(normal, true).absoluteString();
        if (access.prefix.empty() || access.prefix.back() != '/') access.prefix += '/';
        return access;
    }
    auto add = [&](const std::string& path) {
        if (!pathIsWithin(path, normal)) return;
        for (auto& spelling : engineFileURLSpellings(std::filesystem::path(path).lexically_normal().string()))
            access.files.push_back(std::move(spelling));
    };
    if (!folder) {
        add(normal);
    } else {
        if (auto page = localPathOfFileURL(load.request.url)) add(*page);
        for (const auto& file : *load.readableFiles) {
            if (auto path = localPathOfFileURL(file)) add(*path);
        }
    }
    std::sort(access.files.begin(), access.files.end());
    access.files.erase(std::unique(access.files.begin(), access.files.end()), access.files.end());
    return access;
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

} // namespace

// ---- the engine's signals ----------------------------------------------------------------------

struct WebKitPageSignals {
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* page = static_cast<WebKitPage*>(data);
        if (event == WEBKIT_LOAD_STARTED) page->loadStarted();
        else page->loadChanged(event == WEBKIT_LOAD_COMMITTED, event == WEBKIT_LOAD_FINISHED);
    }
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                               g_error_matches(error, WEBKIT_POLICY_ERROR,
                                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        static_cast<WebKitPage*>(data)->loadFailed(g_quark_to_string(error->domain), error->code, error->message,
                                                   cancelled);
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
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
        // As a web view without a UI delegate: nothing is shown, a confirm is declined, a
        // page that asks before it unloads is let go.
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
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
    static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* name = static_cast<WebKitPage::MessageName*>(data);
        auto view = name->page->view_.lock();
        // Posted on: the web view hands it to the handler on a later turn of the main queue,
        // unless the view has left the page by then.
        if (!view || !jsc_value_is_object(value)) return;
        JSCValue* main = jsc_value_object_get_property(value, "main");
        JSCValue* body = jsc_value_object_get_property(value, "body");
        const bool mainFrame = main && jsc_value_is_boolean(main) && jsc_value_to_boolean(main);
        view->engineDidReceiveScriptMessage(ScriptMessage{name->name, jsonOfScriptValue(body), FrameInfo{mainFrame, std::nullopt, std::nullopt}});
        if (main) g_object_unref(main);
        if (body) g_object_unref(body);
    }
};

// ---- life ----------------------------------------------------------------------------------------

namespace {
// Engine views made and not yet finalized (main thread only).
std::size_t liveViews = 0;
} // namespace

WebKitPage::WebKitPage(WebKitEngineOptions options) : options_(options) {}

std::size_t WebKitPage::liveEngineViews() { return liveViews; }

WebKitPage::~WebKitPage() {
    answerPendingScripts();
    if (watchdog_ != 0) g_source_remove(watchdog_);
    if (engineView_) {
        if (auto* process = WebKitProcess::shared()) process->removePage(engineView_);
        g_signal_handlers_disconnect_by_data(engineView_, this);
        if (lent_) {
            dropFocus(GTK_WIDGET(engineView_));
            if (gtk_widget_get_parent(GTK_WIDGET(engineView_))) gtk_widget_unparent(GTK_WIDGET(engineView_));
            g_object_unref(engineView_);
        }
    }
    if (content_) {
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
    webkit_settings_set_media_playback_requires_user_gesture(
        settings_, configuration.mediaTypesRequiringUserActionForPlayback() != AudiovisualMediaTypes::none);
    content_ = webkit_user_content_manager_new();
    const bool autoplay = configuration.mediaTypesRequiringUserActionForPlayback() == AudiovisualMediaTypes::none;
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
                                                  nullptr);
    engineView_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", process->context(), "network-session",
        process->session(configuration.websiteDataStore().isPersistent), "user-content-manager", content_, "settings",
        settings_, "website-policies", policies, nullptr));
    g_object_unref(policies);
    ++liveViews;
    g_object_weak_ref(G_OBJECT(engineView_), +[](gpointer, GObject*) { --liveViews; }, nullptr);
    process->addPage(engineView_, this);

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

    // Off screen: a window of the page's own, without decorations, at the view's size.
    window_ = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(engineView_));
    sizeTo(view);
    presentWithoutInput(window_);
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
    presentWithoutInput(window_);
}

// The configuration's handlers and scripts as they stand now (a shared content controller may
// have changed since the view was made), and the view's own settings.
void WebKitPage::syncConfiguration(WebView& view) {
    auto* process = WebKitProcess::shared();
    const auto& configuration = view.configuration();
    const auto& controller = *configuration.userContentController();

    const auto wanted = controller.handlerNames();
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
    if (controller.userScripts() != scripts_ || bridged != bridgedNames_) {
        scripts_ = controller.userScripts();
        bridgedNames_ = std::move(bridged);
        webkit_user_content_manager_remove_all_scripts(content_);
        // The bridge first, in every frame, before anything of the page runs (its names as they
        // are at the load: a handler added later is there from the next load on).
        const std::string world = worldBridgeScript();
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
    ownLoadPending_ = false;
    // The page's rules first: nothing of it loads before it is kept inside its folder. A link
    // the page followed to a local file keeps the folder the view's file load allowed.
    auto access = fileAccessOf(load);
    if (load.readAccessURL) fileAccess_ = access;
    else if (load.request.url.isFileURL()) access = fileAccess_;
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
        self->perform(load);
    });
}

void WebKitPage::perform(const WebViewLoad& load) {
    ownLoadPending_ = true;
    ownLoadStarted_ = false;
    const std::string url = load.request.url.absoluteString();
    if (load.html) {
        webkit_web_view_load_html(engineView_, load.html->c_str(), url == "about:blank" ? nullptr : url.c_str());
        return;
    }
    webkit_web_view_load_uri(engineView_, url.c_str());
}

void WebKitPage::stopLoading(WebView&) {
    if (!engineView_) return;
    ++loadSerial_;
    loading_ = false;
    ownLoadPending_ = false;
    ownLoadStarted_ = true;
    webkit_web_view_stop_loading(engineView_);
}

// The main frame starts a load: the view's own (the first after `perform`), or one the page
// asked for. The engine asks the same of a page's navigation and of a frame's, so both were let
// go; a page's is stopped here, before anything of it is shown, and handed to the navigation
// delegate as a link.
void WebKitPage::loadStarted() {
    if (!ownLoadStarted_) {
        ownLoadStarted_ = true;
        return;
    }
    webkit_web_view_stop_loading(engineView_);
    // The engine does not say yet where it goes: the latest navigation let go that is not known
    // to be a frame's.
    if (pageNavigations_.empty()) return;
    const auto [target, type] = pageNavigations_.back();
    pageNavigations_.clear();
    auto url = URL::make(target);
    if (!url) return;
    MainQueue::shared().async([weak = weak_from_this(), action = NavigationAction(URLRequest(*url), type, FrameInfo{})] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->view_.lock()) view->engineRequestLink(action);
    });
}

void WebKitPage::loadChanged(bool committed, bool finished) {
    if (committed) {
        committed_ = true;
        watchResponsiveness();
    }
    if (!finished || !loading_) return;
    loading_ = false;
    MainQueue::shared().async([weak = weak_from_this(), serial = loadSerial_] {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial) return;
        if (auto view = self->view_.lock()) view->engineDidFinishNavigation();
    });
}

void WebKitPage::loadFailed(const std::string& domain, long code, const std::string& message, bool cancelled) {
    // Cancellations are the web view's own (a new load, a stop) or a page navigation the
    // policy turned away; neither ends the load in progress.
    if (cancelled || !loading_) return;
    loading_ = false;
    MainQueue::shared().async([weak = weak_from_this(), serial = loadSerial_, error = WebError{domain, code, message},
                               provisional = !committed_] {
        auto self = weak.lock();
        if (!self || self->loadSerial_ != serial) return;
        if (auto view = self->view_.lock()) view->engineDidFailNavigation(error, provisional);
    });
}

bool WebKitPage::decidePolicy(WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the engine cannot show is not downloaded either.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            // A frame's own document: its navigation is no longer a candidate for the page's.
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            const std::string frame = uri ? uri : "";
            std::erase_if(pageNavigations_, [&](const auto& each) { return each.first == frame; });
        }
        if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return true;
    }
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    const std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // The load the web view started, its redirects, and empty frames of the page.
        if (ownLoadPending_) {
            ownLoadPending_ = false;
            webkit_policy_decision_use(decision);
            return true;
        }
        if ((loading_ && webkit_navigation_action_is_redirect(navigation)) || target == "about:blank" ||
            target == "about:srcdoc") {
            webkit_policy_decision_use(decision);
            return true;
        }
        // A frame's navigation or the page's: let go, and told apart when it starts (see
        // loadStarted).
        constexpr std::size_t kKeptNavigations = 16;
        if (pageNavigations_.size() == kKeptNavigations) pageNavigations_.erase(pageNavigations_.begin());
        pageNavigations_.emplace_back(target, *navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation)));
        webkit_policy_decision_use(decision);
        return true;
    }
    // A new window goes through the navigation delegate as a link, to whatever the UI delegate
    // gives.
    webkit_policy_decision_ignore(decision);
    auto url = URL::make(target);
    if (!url) return true;
    NavigationAction action(URLRequest(*url), *navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation)),
                            std::nullopt);
    MainQueue::shared().async([weak = weak_from_this(), action] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->view_.lock()) view->engineRequestLink(action);
    });
    return true;
}

void WebKitPage::processTerminated() {
    loading_ = false;
    ownLoadPending_ = false;
    if (watchdog_ != 0) {
        g_source_remove(watchdog_);
        watchdog_ = 0;
    }
    ++loadSerial_;
    MainQueue::shared().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto view = self->view_.lock()) view->engineWebContentProcessDidTerminate();
    });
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
    // The page's quiet time counts from its first outstanding script.
    if (pendingScripts_.empty()) lastAnswer_ = g_get_monotonic_time();
    pendingScripts_.insert(pending);
    struct Call {
        WeakPage page;
        std::shared_ptr<PendingScript> pending;
    };
    webkit_web_view_evaluate_javascript(
        engineView_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                call->pending->answer(nullptr, WebError::javaScriptException(error->message));
                g_error_free(error);
            } else {
                call->pending->answer(jsonOfScriptValue(value), std::nullopt);
            }
            if (value) g_object_unref(value);
            if (auto page = call->page.lock()) {
                page->lastAnswer_ = g_get_monotonic_time();
                page->pendingScripts_.erase(call->pending);
            }
        },
        new Call{weak_from_this(), pending});
    watchResponsiveness();
}

// The page's window takes no pointer input of its own (see attach): a tap the window system
// hands the view reaches the element under it as the events a pointer's click makes, in the
// page's own script world so that its listeners hear them.
void WebKitPage::tap(WebView& view, double x, double y) {
    if (!engineView_ || !std::isfinite(x) || !std::isfinite(y)) return;
    sizeTo(view);
    char script[768];
    const int length = std::snprintf(
        script, sizeof script,
        "(function (x, y) {"
        " var target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
        " if (!target) return;"
        " var init = { bubbles: true, cancelable: true, composed: true, view: window, clientX: x, clientY: y,"
        " screenX: x, screenY: y, button: 0, pointerId: 1, pointerType: 'touch', isPrimary: true };"
        " target.dispatchEvent(new PointerEvent('pointerdown', init));"
        " target.dispatchEvent(new MouseEvent('mousedown', init));"
        " init.buttons = 0;"
        " target.dispatchEvent(new PointerEvent('pointerup', init));"
        " target.dispatchEvent(new MouseEvent('mouseup', init));"
        " target.dispatchEvent(new MouseEvent('click', init));"
        "})(%.3f, %.3f);",
        x, y);
    if (length <= 0 || length >= static_cast<int>(sizeof script)) return;
    webkit_web_view_evaluate_javascript(engineView_, script, length, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitPage::answerPendingScripts() {
    auto pending = std::move(pendingScripts_);
    pendingScripts_.clear();
    for (const auto& script : pending) script->answer(nullptr, WebError::javaScriptException("the page went away"));
}

// A page that leaves the scripts it was given unanswered for the options' time is stuck (a
// script that loops for ever): its content process is ended, and the web view hears so as of
// any content process that ends. The scripts' own answers tell that the page is alive; one
// timer, armed while scripts are outstanding, looks at when the page last answered.
void WebKitPage::watchResponsiveness() {
    if (watchdog_ != 0 || !engineView_ || !(options_.unresponsiveSeconds > 0)) return;
    armWatchdog(static_cast<std::int64_t>(std::min(options_.unresponsiveSeconds, 3600.0) * 1e6));
}

void WebKitPage::armWatchdog(std::int64_t microseconds) {
    const auto milliseconds = static_cast<guint>(std::max<std::int64_t>(1, (microseconds + 999) / 1000));
    watchdog_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            auto page = static_cast<WeakPage*>(data)->lock();
            if (!page) return G_SOURCE_REMOVE;
            page->watchdog_ = 0;
            if (page->pendingScripts_.empty() || !page->engineView_) return G_SOURCE_REMOVE;
            const auto limit = static_cast<std::int64_t>(std::min(page->options_.unresponsiveSeconds, 3600.0) * 1e6);
            const auto quiet = g_get_monotonic_time() - page->lastAnswer_;
            if (quiet < limit) {
                page->armWatchdog(limit - quiet);
                return G_SOURCE_REMOVE;
            }
            std::fprintf(stderr, "[KestrevaneSDK web engine] a page answered no script for %.1f s: its content process is ended\n",
                         page->options_.unresponsiveSeconds);
            webkit_web_view_terminate_web_process(page->engineView_);
            return G_SOURCE_REMOVE;
        },
        heapWeak(shared_from_this()), [](gpointer data) { delete static_cast<WeakPage*>(data); });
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
