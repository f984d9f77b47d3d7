// Pages in the real web engine, against the bare engine in the same process:
//
// engine_page_started   from a page's load to its first "storyStarted": the story layout test
//                       page reports itself ready, is given its slide, reports it loaded, is
//                       started and reports it started; through the platform's web view and
//                       its handlers ÷ the same exchange with the engine's own view and bare
//                       signal handlers, its loop run by hand;
// engine_round_trip     a message posted by the page, a native handler, an evaluated answer
//                       that makes the page post again: 200 round trips, the same way;
// engine_large_bodies   the main queue's stall (the main thread's processor time) while a
//                       page posts 32 bodies of 1 MB of JSON text to a handler of the
//                       library's script-message engine, which reads each once ÷ reading the
//                       same 32 texts once with the library's JSON reader on the same thread;
// NOTE engine_page_memory  resident memory of the content processes per live page, with four
//                       pages open.
#include <time.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "bench/BenchSupport.h"
#include "testing/TestPages.h"

namespace kestrevane::bench {
namespace {

constexpr int kRoundTrips = 200;
constexpr double kWait = 30;
const char* const kSlide = "show_slide('<div class=\"slide\" data-index=\"0\">slide 0</div>');";
const char* const kStart = "story_slide_start('{\"muted\": true}');";

// The test pages in a folder of their own.
struct Pages {
    std::string folder;
    Pages() {
        folder = std::filesystem::temp_directory_path().string() + "/kestrevane-bench-pages-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        for (const char* name : {"story_layout.html", "ping.html"})
            std::ofstream(folder + "/" + name) << testing::testPageText(name);
    }
    ~Pages() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string url(const std::string& name) const { return platform::URL::fileURL(folder + "/" + name).absoluteString(); }
};

Pages& pages() {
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

std::shared_ptr<platform::WebView> platformPage(const std::shared_ptr<Bridge>& bridge) {
    platform::WebViewConfiguration configuration;
    for (const char* name : {"storyRenderReady", "storyLoaded", "storyStarted", "updateTimeline", "ready", "ping"})
        configuration.userContentController()->add(bridge, name);
    auto view = platform::WebView::create(platform::Rect(0, 0, 390, 844), configuration);
    bridge->webView = view;
    return view;
}

double platformStarted() {
    auto bridge = std::make_shared<Bridge>();
    auto view = platformPage(bridge);
    const auto url = *platform::URL::make(pages().url("story_layout.html"));
    const double seconds = secondsOf([&] {
        view->loadFileURL(url, url.deletingLastPathComponent());
        platform::MainQueue::shared().waitPumping([&] { return bridge->started; }, kWait);
    });
    return bridge->started ? seconds : -1;
}

double platformRoundTrips() {
    auto bridge = std::make_shared<Bridge>();
    auto view = platformPage(bridge);
    const auto url = *platform::URL::make(pages().url("ping.html"));
    view->loadFileURL(url, url.deletingLastPathComponent());
    if (!platform::MainQueue::shared().waitPumping([&] { return bridge->ready; }, kWait)) return -1;
    const double seconds = secondsOf([&] {
        view->evaluateJavaScript("pong(1)");
        platform::MainQueue::shared().waitPumping([&] { return bridge->done; }, kWait);
    });
    return bridge->done ? seconds : -1;
}

// ---- the bare engine ------------------------------------------------------------------------------

struct BarePage {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool started = false;
    bool ready = false;
    bool done = false;

    BarePage() {
        content = webkit_user_content_manager_new();
        for (const char* name : {"storyRenderReady", "storyLoaded", "storyStarted", "updateTimeline", "ready", "ping"})
            webkit_user_content_manager_register_script_message_handler(content, name, nullptr);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
    }
    ~BarePage() {
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(content);
    }
};

// The bare handlers: one per name, each doing what the platform's bridge above does.
void connectBare(BarePage& page) {
    struct Step {
        const char* name;
        void (*run)(BarePage&, JSCValue*);
    };
    static const Step steps[] = {
        {"storyRenderReady", [](BarePage& p, JSCValue*) { webkit_web_view_evaluate_javascript(p.view, kSlide, -1, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"storyLoaded", [](BarePage& p, JSCValue*) { webkit_web_view_evaluate_javascript(p.view, kStart, -1, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"storyStarted", [](BarePage& p, JSCValue*) { p.started = true; }},
        {"ready", [](BarePage& p, JSCValue*) { p.ready = true; }},
        {"ping", [](BarePage& p, JSCValue* value) {
             const int n = jsc_value_to_int32(value);
             if (n >= kRoundTrips) {
                 p.done = true;
                 return;
             }
             const std::string script = "pong(" + std::to_string(n + 1) + ")";
             webkit_web_view_evaluate_javascript(p.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
    };
    for (const auto& step : steps) {
        struct Bound {
            BarePage* page;
            void (*run)(BarePage&, JSCValue*);
        };
        const std::string signal = std::string("script-message-received::") + step.name;
        g_signal_connect_data(page.content, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
            auto* bound = static_cast<Bound*>(data);
            bound->run(*bound->page, value);
        }), new Bound{&page, step.run}, [](gpointer data, GClosure*) { delete static_cast<Bound*>(data); }, G_CONNECT_DEFAULT);
    }
}

// Runs the default context by hand until `done` or the time is up.
bool iterateUntil(const bool& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (!done && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
    return done;
}

double bareStarted() {
    BarePage page;
    connectBare(page);
    const std::string url = pages().url("story_layout.html");
    const double seconds = secondsOf([&] {
        webkit_web_view_load_uri(page.view, url.c_str());
        iterateUntil(page.started);
    });
    return page.started ? seconds : -1;
}

double bareRoundTrips() {
    BarePage page;
    connectBare(page);
    const std::string url = pages().url("ping.html");
    webkit_web_view_load_uri(page.view, url.c_str());
    if (!iterateUntil(page.ready)) return -1;
    const double seconds = secondsOf([&] {
        webkit_web_view_evaluate_javascript(page.view, "pong(1)", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        iterateUntil(page.done);
    });
    return page.done ? seconds : -1;
}

// ---- figures ----------------------------------------------------------------------------------------

bool engineReady(benchmark::State& state) {
    platform::Clock::shared().useRealTime();
    auto factory = platform::webKitEngineFactory();
    if (!factory) {
        failFigure(state, "the web engine cannot run here (no display?)");
        return false;
    }
    platform::WebEngine::setFactory(std::move(factory));
    return true;
}

template <class Measured, class Reference>
void sampleEngine(benchmark::State& state, const std::string& name, Measured measured, Reference reference,
                  const std::string& referenceText) {
    if (!engineReady(state)) return;
    for (auto _ : state) {
        const double value = measured();
        const double base = reference();
        if (value <= 0 || base <= 0) {
            failFigure(state, name + ": a page did not answer in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(value);
        Figures::shared().add(name, value / base, referenceText, 1.2);
    }
}

void PageStarted(benchmark::State& state) {
    sampleEngine(state, "engine_page_started", platformStarted, bareStarted,
                 "the same page and exchange on the bare engine, its loop run by hand");
}
BENCHMARK(PageStarted)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void RoundTrip(benchmark::State& state) {
    sampleEngine(state, "engine_round_trip", platformRoundTrips, bareRoundTrips,
                 "200 round trips on the bare engine with a bare handler");
}
BENCHMARK(RoundTrip)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- large bodies -----------------------------------------------------------------------------------

constexpr int kLargeBodies = 32;
constexpr std::size_t kLargeBodySize = std::size_t{1} << 20;

// Processor time of the calling thread: what it spent working, not waiting.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The bodies' handler as a page host has it: a route of the script-message engine that reads
// each body as the JSON text of an object with a text under "data".
class LargeBodyBridge : public platform::ScriptMessageHandler {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        static const ScriptMessageTable<LargeBodyBridge> table({
            {"large", ScriptBodyKind::jsonObject, {{"data", ScriptKeyType::text}},
             [](LargeBodyBridge& bridge, const ScriptMessageBody& body) -> ScriptMessageOutcome {
                 bridge.bytes += body.text("data")->size();
                 ++bridge.handled;
                 return {};
             }},
        });
        if (message.name == "ready") ready = true;
        else table.dispatch(*this, message);
    }
    bool ready = false;
    int handled = 0;
    std::size_t bytes = 0;
};

// The script that makes the page post the bodies, each made in the page before it is posted.
std::string largeBodiesScript() {
    const std::size_t padding = kLargeBodySize - std::string(R"({"data":""})").size();
    return "for (var i = 0; i < " + std::to_string(kLargeBodies) +
           "; ++i) window.webkit.messageHandlers.large.postMessage(JSON.stringify({ data: String.fromCharCode(97 + i % 26)"
           ".repeat(" + std::to_string(padding) + ") }));";
}

double platformLargeBodies() {
    auto bridge = std::make_shared<LargeBodyBridge>();
    platform::WebViewConfiguration configuration;
    for (const char* name : {"ready", "large"}) configuration.userContentController()->add(bridge, name);
    auto view = platform::WebView::create(platform::Rect(0, 0, 390, 844), configuration);
    const auto url = *platform::URL::make(pages().url("ping.html"));
    view->loadFileURL(url, url.deletingLastPathComponent());
    if (!platform::MainQueue::shared().waitPumping([&] { return bridge->ready; }, kWait)) return -1;
    const double before = threadSeconds();
    view->evaluateJavaScript(largeBodiesScript());
    platform::MainQueue::shared().waitPumping([&] { return bridge->handled == kLargeBodies; }, kWait);
    const double stall = threadSeconds() - before;
    return bridge->handled == kLargeBodies ? stall : -1;
}

double parseLargeBodies() {
    std::vector<std::string> texts;
    const std::size_t padding = kLargeBodySize - std::string(R"({"data":""})").size();
    for (int i = 0; i < kLargeBodies; ++i)
        texts.push_back(R"({"data":")" + std::string(padding, static_cast<char>('a' + i % 26)) + R"("})");
    std::size_t bytes = 0;
    const double before = threadSeconds();
    for (const auto& text : texts) {
        auto read = platform::JSONReader::read(text);
        if (read.isSuccess()) bytes += read.value()["data"].get_ref<const std::string&>().size();
    }
    const double seconds = threadSeconds() - before;
    return bytes == padding * kLargeBodies ? seconds : -1;
}

void LargeBodies(benchmark::State& state) {
    if (!engineReady(state)) return;
    for (auto _ : state) {
        const double stall = platformLargeBodies();
        const double parse = parseLargeBodies();
        if (stall <= 0 || parse <= 0) {
            failFigure(state, "engine_large_bodies: the page's bodies did not all arrive in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(stall);
        Figures::shared().add("engine_large_bodies", stall / parse,
                              "reading the same 32 texts once with the library's JSON reader, on the same thread", 2);
    }
}
BENCHMARK(LargeBodies)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory of this process's content processes (the engine's web processes).
long long contentProcessesResident() {
    long long total = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) != 0) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) total += std::stoll(line.substr(6)) * 1024;
    }
    return total;
}

void PageMemory(benchmark::State& state) {
    if (!engineReady(state)) return;
    for (auto _ : state) {
        constexpr int kPages = 4;
        const long long before = contentProcessesResident();
        std::vector<std::shared_ptr<Bridge>> bridges;
        std::vector<std::shared_ptr<platform::WebView>> views;
        for (int i = 0; i < kPages; ++i) {
            bridges.push_back(std::make_shared<Bridge>());
            views.push_back(platformPage(bridges.back()));
            const auto url = *platform::URL::make(pages().url("story_layout.html"));
            views.back()->loadFileURL(url, url.deletingLastPathComponent());
        }
        platform::MainQueue::shared().waitPumping(
            [&] { return std::all_of(bridges.begin(), bridges.end(), [](const auto& b) { return b->started; }); }, kWait);
        const long long perPage = (contentProcessesResident() - before) / kPages;
        state.SetIterationTime(0.001);
        Figures::shared().note("engine_page_memory", std::to_string(perPage / (1024 * 1024)) +
                                                         " MB resident per live page (content process), 4 pages");
    }
}
BENCHMARK(PageMemory)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
