// The first page of a process in the real web engine, against the bare engine (plain WebKitGTK
// calls, no library) making its first view:
//
// engine_first_page_stall   the main queue's longest stall while the first page is made and
//                           loads (from the host's call until the page has loaded) ÷ the same
//                           while a bare program makes its first view in a window and loads it.
//                           Each side starts as such a program does, then lets its loop run
//                           idle for 2 s (a host's own start-up before a person asks for a page):
//                           the library's engine starts as a host installs it
//                           (`webKitEngineFactory`), the bare program initialises the toolkit.
//                           NOTE engine_first_page_stall gives both in milliseconds, and the
//                           engine's start (before the idle time) for the library.
//
// A stall is the longest time the loop could run nothing: a probe on the engine's loop runs
// every millisecond, and the longest time from one run to the next, less that millisecond, is
// the stall (a call the host makes counts whole). Each side runs in a process of its own (this
// program again, with `--scenario=NAME`), as only a process's first page pays for the start.
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "bench/BenchSupport.h"
#include "bench/EnginePages.h"

namespace kestrevane::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kIdleSeconds = 2;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The longest stall of the default main context (the engine's loop, which the library's main
// queue drives) while it lives.
class LoopProbe {
public:
    LoopProbe() : last_(SteadyClock::now()) {
        source_ = g_timeout_add(1, +[](gpointer data) -> gboolean {
            static_cast<LoopProbe*>(data)->ran();
            return G_SOURCE_CONTINUE;
        }, this);
    }
    ~LoopProbe() { g_source_remove(source_); }
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;
    /// The longest stall so far, up to now.
    double longestMilliseconds() {
        ran();
        return longest_;
    }

private:
    void ran() {
        const auto now = SteadyClock::now();
        longest_ = std::max(longest_, millisecondsBetween(last_, now) - 1);
        last_ = now;
    }
    SteadyClock::time_point last_;
    double longest_ = 0;
    guint source_ = 0;
};

class Finished : public platform::NavigationDelegate {
public:
    void webViewDidFinish(platform::WebView&, const platform::Navigation&) override { finished = true; }
    bool finished = false;
};

// Prints "STALL <longest ms> <start ms>"; false when the page did not load.
bool runScenario(const std::string& name) {
    const std::string url = pages().url("story_layout.html");
    if (name == "bare") {
        gtk_init();
        iterateUntil([] { return false; }, kIdleSeconds);
        bool finished = false;
        LoopProbe probe;
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }), &finished);
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
        webkit_web_view_load_uri(view, url.c_str());
        if (!iterateUntil([&] { return finished; })) return false;
        std::printf("STALL %.1f 0\n", probe.longestMilliseconds());
        return true;
    }
    platform::Clock::shared().useRealTime();
    const auto started = SteadyClock::now();
    auto factory = platform::webKitEngineFactory();
    const double start = millisecondsBetween(started, SteadyClock::now());
    if (!factory) return false;
    platform::WebEngine::setFactory(std::move(factory));
    platform::MainQueue::shared().waitPumping([] { return false; }, kIdleSeconds);
    // The reader's first story page, as its factory makes it.
    auto container = platform::View::create(platform::Rect(0, 0, 390, 844));
    const std::vector<std::string> names(std::begin(kBridgeNames), std::end(kBridgeNames));
    auto finished = std::make_shared<Finished>();
    LoopProbe probe;
    auto view = CurrentStoryCreator::createWebView(container, names, CurrentStoryWebHandlers{nullptr, finished, nullptr},
                                                   nullptr, nullptr, 0);
    const auto page = *platform::URL::make(url);
    view->loadFileURL(page, page.deletingLastPathComponent());
    if (!platform::MainQueue::shared().waitPumping([&] { return finished->finished; }, kWait)) return false;
    std::printf("STALL %.1f %.1f\n", probe.longestMilliseconds(), start);
    return true;
}

std::string& programPath() {
    static std::string path;
    return path;
}

struct Stall {
    double longest = -1;
    double start = 0;
};

Stall runInChild(const std::string& name) {
    Stall stall;
    FILE* child = ::popen(("'" + programPath() + "' --scenario=" + name + " 2>/dev/null").c_str(), "r");
    if (!child) return stall;
    char line[128];
    while (std::fgets(line, sizeof line, child)) std::sscanf(line, "STALL %lf %lf", &stall.longest, &stall.start);
    if (::pclose(child) != 0) stall.longest = -1;
    return stall;
}

void FirstPageStall(benchmark::State& state) {
    // Started here once, so that the scenarios' processes inherit what it found of the engine's
    // sandbox.
    if (!platform::webKitEngineFactory()) return failFigure(state, "the web engine cannot run here (no display?)");
    bool bareFirst = false;
    for (auto _ : state) {
        Stall bare, library;
        if (bareFirst) bare = runInChild("bare");
        library = runInChild("library");
        if (!bareFirst) bare = runInChild("bare");
        bareFirst = !bareFirst;
        if (bare.longest <= 0 || library.longest <= 0)
            return failFigure(state, "engine_first_page_stall: a first page did not load");
        state.SetIterationTime(library.longest / 1000);
        Figures::shared().add("engine_first_page_stall", library.longest / bare.longest,
                              "a bare engine program's longest stall while it makes its first view", 1.2);
        char note[200];
        std::snprintf(note, sizeof note, "%.1f ms library, %.1f ms bare engine (the library's engine start before: %.1f ms)",
                      library.longest, bare.longest, library.start);
        Figures::shared().note("engine_first_page_stall", note);
    }
}
BENCHMARK(FirstPageStall)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    const std::string scenario = "--scenario=";
    if (argc == 2 && std::string(argv[1]).rfind(scenario, 0) == 0) {
        const bool loaded = kestrevane::bench::runScenario(std::string(argv[1]).substr(scenario.size()));
        std::fflush(stdout);
        return loaded ? 0 : 1;
    }
    std::error_code error;
    kestrevane::bench::programPath() = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
