// Pages in the real web engine, against the bare engine in the same process:
//
// engine_page_started   from a page's load to its first "storyStarted": the story layout test
//                       page reports itself ready, is given its slide, reports it loaded, is
//                       started and reports it started; through the platform's web view and
//                       its handlers ÷ the same exchange with the engine's own view and bare
//                       signal handlers, its loop run by hand;
// engine_round_trip     a message posted by the page, a native handler, an evaluated answer
//                       that makes the page post again: 200 round trips, the same way, on one
//                       page of each loaded and warmed before the first sample, this process
//                       and the engine's kept on one processor (41 samples, the measured path,
//                       its reference and a bare page carrying the library's page rules taking
//                       turns at going first; NOTE engine_round_trip_parts says what of the
//                       figure those rules cost and what the library's own path does);
// engine_large_bodies   the main thread's processor time while a page posts 32 bodies of
//                       1 MB of JSON text to a handler of the library's script-message engine
//                       ÷ reading the same 32 texts once with the library's JSON reader on the
//                       same thread (the bodies are read off the main thread: what is left
//                       there is the engine's own hand-over and the handler); NOTE
//                       engine_large_bodies_stall gives the main queue's longest stall during
//                       the flood (the longest wait of a probe the main queue runs every
//                       millisecond), in milliseconds.
// The pages' memory is engine_memory.cpp's.
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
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
#include "bench/EnginePages.h"
#include "bench/OneProcessorTree.h"
#include "testing/TestPages.h"

namespace kestrevane::bench {
namespace {

std::shared_ptr<platform::WebView> platformPage(const std::shared_ptr<Bridge>& bridge) {
    platform::WebViewConfiguration configuration;
    for (const char* name : kBridgeNames) configuration.userContentController()->add(bridge, name);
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

// A page on each side, loaded once: a sample then times round trips alone, on a page the
// engine has run before (a fresh page's first round trips run its scripts cold, which would
// scatter the figure more than anything the bridge does).
class PlatformPing {
public:
    PlatformPing() : bridge_(std::make_shared<Bridge>()), view_(platformPage(bridge_)) {
        const auto url = *platform::URL::make(pages().url("ping.html"));
        view_->loadFileURL(url, url.deletingLastPathComponent());
        platform::MainQueue::shared().waitPumping([&] { return bridge_->ready; }, kWait);
    }
    bool ready() const { return bridge_->ready; }
    double roundTrips() {
        bridge_->done = false;
        const double seconds = secondsOf([&] {
            view_->evaluateJavaScript("pong(1)");
            platform::MainQueue::shared().waitPumping([&] { return bridge_->done; }, kWait);
        });
        return bridge_->done ? seconds : -1;
    }

private:
    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<platform::WebView> view_;
};

double bareStarted() {
    BarePage page;
    const std::string url = pages().url("story_layout.html");
    const double seconds = secondsOf([&] {
        webkit_web_view_load_uri(page.view, url.c_str());
        iterateUntil([&] { return page.started; });
    });
    return page.started ? seconds : -1;
}

class BarePing {
public:
    explicit BarePing(BareSettings settings = {}) : page_(settings) {
        const std::string url = pages().url("ping.html");
        webkit_web_view_load_uri(page_.view, url.c_str());
        iterateUntil([&] { return page_.ready; });
    }
    bool ready() const { return page_.ready; }
    double roundTrips() {
        page_.done = false;
        const double seconds = secondsOf([&] {
            webkit_web_view_evaluate_javascript(page_.view, "pong(1)", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            iterateUntil([&] { return page_.done; });
        });
        return page_.done ? seconds : -1;
    }

private:
    BarePage page_;
};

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

// Each iteration of `state` is one sample of each; the two take turns at going first, so that
// neither always meets the machine as the other left it.
template <class Measured, class Reference>
void samplePairs(benchmark::State& state, const std::string& name, Measured measured, Reference reference,
                 const std::string& referenceText) {
    bool referenceFirst = false;
    for (auto _ : state) {
        double value = 0, base = 0;
        if (referenceFirst) base = reference();
        value = measured();
        if (!referenceFirst) base = reference();
        referenceFirst = !referenceFirst;
        if (value <= 0 || base <= 0) {
            failFigure(state, name + ": a page did not answer in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(value);
        Figures::shared().add(name, value / base, referenceText, 1.2);
    }
}

template <class Measured, class Reference>
void sampleEngine(benchmark::State& state, const std::string& name, Measured measured, Reference reference,
                  const std::string& referenceText) {
    if (!engineReady(state)) return;
    samplePairs(state, name, measured, reference, referenceText);
}

void PageStarted(benchmark::State& state) {
    sampleEngine(state, "engine_page_started", platformStarted, bareStarted,
                 "the same page and exchange on the bare engine, its loop run by hand");
}
BENCHMARK(PageStarted)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Beside the figure, the same round trips on a bare page that carries the library's page rules
// (its bridge through the library's world, the scripts nobody reads sent so that their values
// stay in the page) say what of the figure those rules cost and what the library's own path does.
void RoundTrip(benchmark::State& state) {
    if (!engineReady(state)) return;
    PlatformPing platformPage;
    BarePing barePage;
    BareSettings withRules;
    withRules.withPageRules = true;
    BarePing rulesPage(withRules);
    if (!platformPage.ready() || !barePage.ready() || !rulesPage.ready()) {
        failFigure(state, "engine_round_trip: a page did not load in " + std::to_string(int(kWait)) + " s");
        return;
    }
    const std::function<double()> pages[] = {[&] { return platformPage.roundTrips(); },
                                             [&] { return barePage.roundTrips(); },
                                             [&] { return rulesPage.roundTrips(); }};
    const OneProcessorTree oneProcessor;
    // Warmed alike before any sample counts.
    for (int i = 0; i < 5; ++i)
        for (const auto& page : pages) page();
    std::vector<double> rulesCost, libraryPath;
    int first = 0;
    for (auto _ : state) {
        // Each goes first in turn, so that none always meets the machine as another left it.
        double seconds[3] = {};
        for (int k = 0; k < 3; ++k) seconds[(first + k) % 3] = pages[(first + k) % 3]();
        first = (first + 1) % 3;
        if (*std::min_element(std::begin(seconds), std::end(seconds)) <= 0) {
            failFigure(state, "engine_round_trip: a page did not answer in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(seconds[0]);
        Figures::shared().add("engine_round_trip", seconds[0] / seconds[1], "200 round trips on the bare engine with a bare handler",
                              1.2);
        rulesCost.push_back(seconds[2] / seconds[1]);
        libraryPath.push_back(seconds[0] / seconds[2]);
    }
    char parts[256];
    std::snprintf(parts, sizeof parts,
                  "the bare engine carrying the library's page rules / the bare engine %.3f; the library / the bare "
                  "engine carrying its page rules %.3f (medians of %zu)",
                  medianOf(rulesCost), medianOf(libraryPath), rulesCost.size());
    Figures::shared().note("engine_round_trip_parts", parts);
}
// Short samples scatter: many of them, each against its own reference taken beside it.
BENCHMARK(RoundTrip)->Iterations(41)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The main queue's longest stall while it lives: a probe runs on the main queue every
// millisecond, and the longest time from one run to the next, less that millisecond, is the
// longest the queue could run nothing.
class StallProbe {
public:
    StallProbe() : state_(std::make_shared<State>()) {
        state_->last = std::chrono::steady_clock::now();
        schedule(state_);
    }
    ~StallProbe() { state_->running = false; }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;
    double longestSeconds() const { return state_->longest; }

private:
    struct State {
        std::chrono::steady_clock::time_point last;
        double longest = 0;
        bool running = true;
    };
    static constexpr double kPeriod = 0.001;
    static void schedule(std::shared_ptr<State> state) {
        platform::MainQueue::shared().asyncAfter(kPeriod, [state] {
            if (!state->running) return;
            const auto now = std::chrono::steady_clock::now();
            state->longest = std::max(state->longest, std::chrono::duration<double>(now - state->last).count() - kPeriod);
            state->last = now;
            schedule(state);
        });
    }
    std::shared_ptr<State> state_;
};

std::vector<double> largeBodyStalls;

// The main thread's processor time while the page's bodies arrive; with `probed`, the main
// queue's longest stall meanwhile instead (in a run of its own: the probe's own work would count).
double platformLargeBodies(bool probed) {
    auto bridge = std::make_shared<LargeBodyBridge>();
    platform::WebViewConfiguration configuration;
    for (const char* name : {"ready", "large"}) configuration.userContentController()->add(bridge, name);
    auto view = platform::WebView::create(platform::Rect(0, 0, 390, 844), configuration);
    const auto url = *platform::URL::make(pages().url("ping.html"));
    view->loadFileURL(url, url.deletingLastPathComponent());
    if (!platform::MainQueue::shared().waitPumping([&] { return bridge->ready; }, kWait)) return -1;
    const double before = threadSeconds();
    std::optional<StallProbe> probe;
    if (probed) probe.emplace();
    view->evaluateJavaScript(largeBodiesScript());
    platform::MainQueue::shared().waitPumping([&] { return bridge->handled == kLargeBodies; }, kWait);
    const double busy = threadSeconds() - before;
    if (bridge->handled != kLargeBodies) return -1;
    if (probe) largeBodyStalls.push_back(probe->longestSeconds() * 1000);
    return busy;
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
        const double stall = platformLargeBodies(false);
        const double parse = parseLargeBodies();
        if (stall <= 0 || parse <= 0 || platformLargeBodies(true) <= 0) {
            failFigure(state, "engine_large_bodies: the page's bodies did not all arrive in " + std::to_string(int(kWait)) + " s");
            return;
        }
        state.SetIterationTime(stall);
        Figures::shared().add("engine_large_bodies", stall / parse,
                              "reading the same 32 texts once with the library's JSON reader, on the same thread", 0.2);
    }
    if (largeBodyStalls.empty()) return;
    char note[256];
    std::snprintf(note, sizeof note, "the main queue's longest stall during the flood: median %.1f ms, most %.1f ms (%zu runs; goal <= 50 ms)",
                  medianOf(largeBodyStalls), *std::max_element(largeBodyStalls.begin(), largeBodyStalls.end()),
                  largeBodyStalls.size());
    Figures::shared().note("engine_large_bodies_stall", note);
}
BENCHMARK(LargeBodies)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
