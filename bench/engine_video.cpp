// Video in pages of the real web engine, against the bare engine in the same process:
//
// slide_video_start   from a page's play() to its first "timeupdate" past 0, timed by the page
//                     itself: a page of the platform's web view whose video is "vod-asset"
//                     media of the library's scheme handler, its first 512 KiB in the media
//                     cache and the rest on the local backend (each sample a film of its own, so
//                     that every one starts from the cached first range), reaching the engine's
//                     player through the library's media server ÷ the same film from a plain
//                     local HTTP server in a bare engine page; a 720p H.264 film.   goal <= 1.5
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "bench/EnginePages.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/VideoFixtures.h"

namespace kestrevane::bench {
namespace {

constexpr std::int64_t kFirstRange = 512 * 1024;

// The page: ready once loaded; `go()` plays the film and posts the milliseconds from play() to
// its first "timeupdate" past 0.
std::string videoPage(const std::string& source) {
    return "<!DOCTYPE html><html><body style=\"margin:0;background:#000\">"
           "<video id=\"film\" muted playsinline preload=\"none\" style=\"width:100%;height:100%\" src=\"" +
           source +
           "\"></video><script>"
           "function go() { var v = document.getElementById('film'); var from = performance.now();"
           " v.addEventListener('timeupdate', function seen() { if (v.currentTime <= 0) return;"
           " v.removeEventListener('timeupdate', seen);"
           " window.webkit.messageHandlers.started.postMessage(performance.now() - from); });"
           " v.play(); }"
           "window.webkit.messageHandlers.ready.postMessage(1);"
           "</script></body></html>";
}

struct Setting {
    testing::LocalBackend api;
    std::string film;
    httplib::Server plain;
    std::thread serving;
    int plainPort = 0;
    int films = 0;

    Setting() {
        prepareCacheHost("engine-video");
        startAgainst(api);
        std::string why;
        const auto path = testing::filmPath(testing::Film::h264Mp4720p, &why);
        if (path.empty()) {
            std::fprintf(stderr, "no film: %s\n", why.c_str());
            return;
        }
        std::ifstream in(path, std::ios::binary);
        film.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        plain.Get("/film.mp4", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(film, "video/mp4");
        });
        plainPort = plain.bind_to_any_port("127.0.0.1");
        serving = std::thread([this] { plain.listen_after_bind(); });
        std::ofstream(pages().folder + "/video_plain.html")
            << videoPage("http://127.0.0.1:" + std::to_string(plainPort) + "/film.mp4");
    }
    ~Setting() {
        plain.stop();
        if (serving.joinable()) serving.join();
    }

    // A new film name on the backend whose first range is in the media cache.
    std::string freshFilm() {
        const std::string name = "film-" + std::to_string(++films) + ".mp4";
        api.route("GET", "/media/" + name, testing::BackendAnswer::bytes(film, "video/mp4").withByteRanges());
        Resource resource;
        resource.url = api.url("/media/" + name).absoluteString();
        resource.fileName = name;
        resource.contentType = "video/mp4";
        resource.endRange = kFirstRange - 1;
        std::atomic<int> cached{0}; // 1: read, 2: failed (told on the network's thread)
        FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { cached = result.isSuccess() ? 1 : 2; });
        platform::MainQueue::shared().waitPumping([&] { return cached != 0; }, kWait);
        // Recorded before the page reads it.
        platform::MainQueue::shared().waitPumping([&] {
            for (const auto& entry : FFCacheManager::shared().stack())
                if (entry.key == name && entry.length) return true;
            return false;
        }, kWait);
        std::ofstream(pages().folder + "/video_" + name + ".html") << videoPage("vod-asset://" + name);
        return cached == 1 ? name : std::string();
    }
};

Setting& setting() {
    static Setting* made = new Setting(); // its server thread runs until the process ends
    return *made;
}

class VideoBridge : public platform::ScriptMessageHandler {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        if (message.name == "ready") ready = true;
        else if (message.name == "started" && message.body.is_number()) milliseconds = message.body.get<double>();
    }
    bool ready = false;
    double milliseconds = -1;
};

// Seconds from play() to the first picture's time, through the library's road.
double libraryStart() {
    const auto name = setting().freshFilm();
    if (name.empty()) return -1;
    auto bridge = std::make_shared<VideoBridge>();
    platform::WebViewConfiguration configuration;
    configuration.userContentController()->add(bridge, "ready");
    configuration.userContentController()->add(bridge, "started");
    configuration.setURLSchemeHandler(std::make_shared<VODAssetsSchemeHandler>(), VODAssetsSchemeHandler::scheme);
    configuration.setMediaTypesRequiringUserActionForPlayback(platform::AudiovisualMediaTypes::none);
    auto view = platform::WebView::create(platform::Rect(0, 0, 390, 844), configuration);
    const auto url = *platform::URL::make(pages().url("video_" + name + ".html"));
    view->loadFileURL(url, url.deletingLastPathComponent());
    auto& main = platform::MainQueue::shared();
    if (!main.waitPumping([&] { return bridge->ready; }, kWait)) return -1;
    view->evaluateJavaScript("go()");
    main.waitPumping([&] { return bridge->milliseconds >= 0; }, kWait);
    return bridge->milliseconds / 1000;
}

// The same on a bare engine page, from the plain server.
double bareStart() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    struct State {
        bool ready = false;
        double milliseconds = -1;
    } state;
    webkit_user_content_manager_register_script_message_handler(content, "ready", nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "started", nullptr);
    g_signal_connect(content, "script-message-received::ready",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) { static_cast<State*>(data)->ready = true; }),
                     &state);
    g_signal_connect(content, "script-message-received::started",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                         static_cast<State*>(data)->milliseconds = jsc_value_to_double(value);
                     }),
                     &state);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, pages().url("video_plain.html").c_str());
    double seconds = -1;
    if (iterateUntil([&] { return state.ready; })) {
        webkit_web_view_evaluate_javascript(view, "go()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (iterateUntil([&] { return state.milliseconds >= 0; })) seconds = state.milliseconds / 1000;
    }
    g_signal_handlers_disconnect_by_data(content, &state);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(content);
    return seconds;
}

void SlideVideoStart(benchmark::State& state) {
    platform::Clock::shared().useRealTime();
    auto factory = platform::webKitEngineFactory();
    if (!factory) {
        failFigure(state, "the web engine cannot run here (no display?)");
        return;
    }
    platform::WebEngine::setFactory(std::move(factory));
    if (setting().film.empty()) {
        failFigure(state, "slide_video_start: no film could be made");
        return;
    }
    // Both roads warmed once (the player's first pipeline of the process loads its plugins).
    libraryStart();
    bareStart();
    bool bareFirst = false;
    for (auto _ : state) {
        double value = 0, base = 0;
        if (bareFirst) base = bareStart();
        value = libraryStart();
        if (!bareFirst) base = bareStart();
        bareFirst = !bareFirst;
        if (value <= 0 || base <= 0) {
            failFigure(state, "slide_video_start: a film did not start in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(value);
        Figures::shared().add("slide_video_start", value / base,
                              "the same film from a plain local HTTP server in a bare engine page", 1.5);
    }
}
BENCHMARK(SlideVideoStart)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
