#pragma once
// What the engine's benchmark programs share: the test pages in a folder of their own, the
// story bridge a page plays through the platform's web view, and the same page on the bare
// engine (plain WebKitGTK calls, no library), its loop run by hand.
//
// The bridge of both: the page reports "storyRenderReady", is given its slide, reports
// "storyLoaded", is started and reports "storyStarted"; a "ping" page bounces `pong(n)` until
// `kRoundTrips`.
//
// A bare page may also carry the library's page rules as the library's own pages have them
// (`BareSettings::withPageRules`): the page's messages cross through the library's script world,
// and a script whose answer nobody reads is sent so that its value stays in the page.
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"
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
/// GL and may share a content process (no hardware acceleration, related to `related`); with or
/// without the library's page rules.
struct BareSettings {
    WebKitWebView* related = nullptr;
    bool withoutGL = false;
    bool withPageRules = false;
};

struct BarePage {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool started = false;
    bool ready = false;
    bool done = false;
    const bool rules;

    explicit BarePage(BareSettings settings = {}, int width = 390, int height = 844) : rules(settings.withPageRules) {
        content = webkit_user_content_manager_new();
        const char* world = rules ? platform::kBridgeWorld : nullptr;
        for (const char* name : kBridgeNames) webkit_user_content_manager_register_script_message_handler(content, name, world);
        if (rules) addPageRules();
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
    // The bridge scripts the library puts into its pages, with the same names.
    void addPageRules() {
        webkit_user_content_manager_register_script_message_handler(content, platform::kLeaveHandler, platform::kBridgeWorld);
        const std::vector<std::string> names(std::begin(kBridgeNames), std::end(kBridgeNames));
        const std::string world = platform::worldBridgeScript(names);
        const std::string page = platform::pageBridgeScript(names);
        WebKitUserScript* scripts[] = {
            webkit_user_script_new_for_world(world.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, platform::kBridgeWorld, nullptr, nullptr),
            webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
        for (auto* script : scripts) {
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
    }

    // A "ping" body: the number itself, or, through the library's world, a text whose second
    // line is "j" and the number's JSON.
    int numberOf(JSCValue* value) const {
        if (!rules) return jsc_value_to_int32(value);
        char* text = jsc_value_to_string(value);
        const char* line = text ? std::strchr(text, '\n') : nullptr;
        const int n = line && line[1] == 'j' ? std::atoi(line + 2) : -1;
        g_free(text);
        return n;
    }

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
                 const int n = p.numberOf(value);
                 if (n < 0) return; // not the bridge's text: the sample runs out of time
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
        const std::string text = rules ? platform::scriptAnsweringNothing(script) : script;
        webkit_web_view_evaluate_javascript(view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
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
