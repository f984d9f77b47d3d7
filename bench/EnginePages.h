#pragma once
// What the engine's benchmark programs share: the test pages in a folder of their own, the
// story bridge a page plays through the platform's web view, and the same page on the bare
// engine (plain WebKitGTK calls, no library), its loop run by hand.
//
// The bridge of both: the page reports "storyRenderReady", is given its slide, reports
// "storyLoaded", is started and reports "storyStarted"; a "ping" page bounces `pong(n)` until
// `kRoundTrips`.
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/TestPages.h"

namespace kestrevane::bench {

inline constexpr int kRoundTrips = 200;
inline constexpr double kWait = 30;
inline constexpr const char* kSlide = "show_slide('<div class=\"slide\" data-index=\"0\">slide 0</div>');";
inline constexpr const char* kStart = "story_slide_start('{\"muted\": true}');";
inline constexpr const char* kBridgeNames[] = {"storyRenderReady", "storyLoaded", "storyStarted", "updateTimeline",
                                               "ready", "ping"};

// The test pages in a folder of their own.
struct Pages {
    std::string folder;
    Pages() {
        folder = std::filesystem::temp_directory_path().string() + "/kestrevane-bench-pages-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        for (const char* name : {"story_layout.html", "banner_layout.html", "ping.html"})
            std::ofstream(folder + "/" + name) << testing::testPageText(name);
    }
    ~Pages() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string url(const std::string& name) const { return platform::URL::fileURL(folder + "/" + name).absoluteString(); }
};

inline Pages& pages() {
    static Pages made;
    return made;
}

// ---- through the platform's web view -------------------------------------------------------------

class Bridge : public platform::ScriptMessageHandler {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        auto view = webView.lock();
        if (!view) return;
        if (message.name == "storyRenderReady") view->evaluateJavaScript(kSlide);
        else if (message.name == "storyLoaded") view->evaluateJavaScript(kStart);
        else if (message.name == "storyStarted") started = true;
        else if (message.name == "ready") ready = true;
        else if (message.name == "ping") {
            const int n = message.body.get<int>();
            if (n >= kRoundTrips) done = true;
            else view->evaluateJavaScript("pong(" + std::to_string(n + 1) + ")");
        }
    }
    std::weak_ptr<platform::WebView> webView;
    bool started = false;
    bool ready = false;
    bool done = false;
};

// ---- the bare engine ------------------------------------------------------------------------------

/// How a bare page is made: the engine's defaults, or its best settings for pages that draw no
/// GL and may share a content process (no hardware acceleration, related to `related`).
struct BareSettings {
    WebKitWebView* related = nullptr;
    bool withoutGL = false;
};

struct BarePage {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool started = false;
    bool ready = false;
    bool done = false;

    explicit BarePage(BareSettings settings = {}, int width = 390, int height = 844) {
        content = webkit_user_content_manager_new();
        for (const char* name : kBridgeNames)
            webkit_user_content_manager_register_script_message_handler(content, name, nullptr);
        WebKitSettings* made = webkit_settings_new();
        if (settings.withoutGL)
            webkit_settings_set_hardware_acceleration_policy(made, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        view = WEBKIT_WEB_VIEW(settings.related
                                   ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", made,
                                                  "related-view", settings.related, nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", made,
                                                  nullptr));
        g_object_unref(made);
        window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
        connect();
    }
    ~BarePage() {
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(content);
    }
    BarePage(const BarePage&) = delete;
    BarePage& operator=(const BarePage&) = delete;

private:
    // The bare handlers: one per name, each doing what the platform's bridge above does.
    void connect() {
        struct Step {
            const char* name;
            void (*run)(BarePage&, JSCValue*);
        };
        static const Step steps[] = {
            {"storyRenderReady", [](BarePage& p, JSCValue*) { p.evaluate(kSlide); }},
            {"storyLoaded", [](BarePage& p, JSCValue*) { p.evaluate(kStart); }},
            {"storyStarted", [](BarePage& p, JSCValue*) { p.started = true; }},
            {"ready", [](BarePage& p, JSCValue*) { p.ready = true; }},
            {"ping", [](BarePage& p, JSCValue* value) {
                 const int n = jsc_value_to_int32(value);
                 if (n >= kRoundTrips) p.done = true;
                 else p.evaluate("pong(" + std::to_string(n + 1) + ")");
             }},
        };
        for (const auto& step : steps) {
            struct Bound {
                BarePage* page;
                void (*run)(BarePage&, JSCValue*);
            };
            const std::string signal = std::string("script-message-received::") + step.name;
            g_signal_connect_data(content, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                auto* bound = static_cast<Bound*>(data);
                bound->run(*bound->page, value);
            }), new Bound{this, step.run}, [](gpointer data, GClosure*) { delete static_cast<Bound*>(data); }, G_CONNECT_DEFAULT);
        }
    }
    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

/// Runs the default context by hand until `done()` or `seconds` are up; whether it is done.
template <class Done>
bool iterateUntil(Done&& done, double seconds = kWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A tick wakes the loop now and then, so that the time limit holds on a quiet page.
    const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

} // namespace kestrevane::bench
