// The memory of pages in the real web engine, each physical page counted once, against the bare
// engine (plain WebKitGTK calls, no library) showing the same pages with its best settings:
// views related to one live view (one content process), no hardware acceleration, the
// document-viewer cache model.
//
// engine_reader_memory    3 story pages as the reader makes them (the story kind's web view,
//                         the layout test page played to "storyStarted") ÷ the same 3 pages
//                         on the bare engine;
// engine_banners_memory   10 banner pages as the carousel makes them, the same way;
// engine_reader_released  with 3 banner pages live (the home screen), the memory after a
//                         reader's 3 story pages were made, played and let go ÷ the memory
//                         before they were made;
// NOTE engine_processes   the processes the library and the bare engine start for 10 banner
//                         pages.
//
// Each scenario runs in a process of its own (this program again, with `--scenario=NAME`),
// so that what one leaves behind weighs nothing on another: its memory is the proportional
// set size (smaps_rollup's Pss) summed over that process and its descendants, read once the
// pages have been still for a while.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/banners/KSVBannersCreator.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "bench/BenchSupport.h"
#include "bench/EnginePages.h"
#include "testing/ProcessTree.h"

namespace kestrevane::bench {
namespace {

constexpr int kStoryPages = 3;
constexpr int kBannerPages = 10;
constexpr int kBannerWidth = 390;
constexpr int kBannerHeight = 220;
// How long pages are left still before their memory is read.
constexpr double kSettleSeconds = 3;

// ---- the process tree ---------------------------------------------------------------------------

struct Tree {
    long long pss = 0;     // bytes
    int descendants = 0;   // processes below this one
    int unreadable = 0;    // processes whose memory could not be read
};

long long pssOf(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) return std::stoll(line.substr(4)) * 1024;
    return -1;
}

// This process and its descendants.
Tree measureTree() {
    Tree tree;
    for (const pid_t pid : testing::processTreeOf(::getpid())) {
        const long long pss = pssOf(pid);
        if (pss < 0) ++tree.unreadable;
        else tree.pss += pss;
        if (pid != ::getpid()) ++tree.descendants;
    }
    return tree;
}

// ---- scenarios (each in a process of its own) -------------------------------------------------------

void pumpLibrary(double seconds) { platform::MainQueue::shared().waitPumping([] { return false; }, seconds); }

struct LibraryPages {
    std::shared_ptr<platform::View> container;
    std::vector<std::shared_ptr<Bridge>> bridges;
    std::vector<std::shared_ptr<platform::WebView>> views;

    // `count` pages of a kind (`banner`: the carousel's, else the reader's), played to their start.
    bool open(bool banner, int count) {
        container = platform::View::create(banner ? platform::Rect(0, 0, kBannerWidth, kBannerHeight)
                                                  : platform::Rect(0, 0, 390, 844));
        const std::vector<std::string> names(std::begin(kBridgeNames), std::end(kBridgeNames));
        const auto url = *platform::URL::make(pages().url(banner ? "banner_layout.html" : "story_layout.html"));
        for (int i = 0; i < count; ++i) {
            auto bridge = std::make_shared<Bridge>();
            const CurrentStoryWebHandlers handlers{bridge, nullptr, nullptr};
            auto view = banner ? KSVBannersCreator::makeWebView(container, handlers, names, nullptr, nullptr)
                               : CurrentStoryCreator::createWebView(container, names, handlers, nullptr, nullptr, 0);
            bridge->webView = view;
            view->loadFileURL(url, url.deletingLastPathComponent());
            bridges.push_back(bridge);
            views.push_back(view);
        }
        return platform::MainQueue::shared().waitPumping(
            [&] { return std::all_of(bridges.begin(), bridges.end(), [](const auto& b) { return b->started; }); }, kWait);
    }
    void close() {
        for (const auto& view : views) view->removeFromSuperview();
        views.clear();
        bridges.clear();
        container.reset();
    }
};

struct BarePages {
    std::vector<std::unique_ptr<BarePage>> pages;

    bool open(bool banner, int count) {
        const std::string url = bench::pages().url(banner ? "banner_layout.html" : "story_layout.html");
        for (int i = 0; i < count; ++i) {
            BareSettings settings{pages.empty() ? nullptr : pages.front()->view, true};
            pages.push_back(banner ? std::make_unique<BarePage>(settings, kBannerWidth, kBannerHeight)
                                   : std::make_unique<BarePage>(settings));
            webkit_web_view_load_uri(pages.back()->view, url.c_str());
        }
        return iterateUntil([&] { return std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->started; }); });
    }
};

// Runs scenario `name` and prints its tree as "TREE <pss> <descendants> <unreadable>" (a
// ratio scenario prints two such lines: before and after). False when its pages did not start.
bool runScenario(const std::string& name) {
    auto report = [](const Tree& tree) {
        std::printf("TREE %lld %d %d\n", tree.pss, tree.descendants, tree.unreadable);
        std::fflush(stdout);
    };
    const bool banner = name.find("banners") != std::string::npos;
    const int count = banner ? kBannerPages : kStoryPages;
    if (name.rfind("bare-", 0) == 0) {
        gtk_init();
        webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        BarePages bare;
        if (!bare.open(banner, count)) return false;
        iterateUntil([] { return false; }, kSettleSeconds);
        report(measureTree());
        return true;
    }
    platform::Clock::shared().useRealTime();
    auto factory = platform::webKitEngineFactory();
    if (!factory) return false;
    platform::WebEngine::setFactory(std::move(factory));
    if (name == "library-released") {
        // The home screen's carousel stays; a reader opens over it and closes.
        LibraryPages home;
        if (!home.open(true, 3)) return false;
        pumpLibrary(kSettleSeconds);
        report(measureTree());
        {
            LibraryPages reader;
            if (!reader.open(false, kStoryPages)) return false;
            pumpLibrary(1);
            reader.close();
        }
        pumpLibrary(kSettleSeconds);
        report(measureTree());
        return true;
    }
    LibraryPages library;
    if (!library.open(banner, count)) return false;
    pumpLibrary(kSettleSeconds);
    report(measureTree());
    return true;
}

// ---- the figures (in the program's own process) -------------------------------------------------------

std::string& programPath() {
    static std::string path;
    return path;
}

// The trees scenario `name` reported, run in a process of its own.
std::vector<Tree> runInChild(const std::string& name) {
    const std::string command = "'" + programPath() + "' --scenario=" + name;
    std::vector<Tree> trees;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return trees;
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        Tree tree;
        if (std::sscanf(line, "TREE %lld %d %d", &tree.pss, &tree.descendants, &tree.unreadable) == 3) trees.push_back(tree);
    }
    if (::pclose(child) != 0) trees.clear();
    return trees;
}

std::string megabytes(long long bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MB"; }

bool engineCanRun(benchmark::State& state) {
    // Started here once, so that the scenarios' processes inherit what it found of the
    // engine's sandbox.
    if (platform::webKitEngineFactory()) return true;
    failFigure(state, "the web engine cannot run here (no display?)");
    return false;
}

// One sample: the library's scenario and the bare engine's, taking turns at going first.
void sampleAgainstBare(benchmark::State& state, const std::string& figure, const std::string& scenario,
                       const std::string& reference, double target, bool noteProcesses) {
    if (!engineCanRun(state)) return;
    bool bareFirst = false;
    for (auto _ : state) {
        std::vector<Tree> bare, library;
        if (bareFirst) bare = runInChild("bare-" + scenario);
        library = runInChild("library-" + scenario);
        if (!bareFirst) bare = runInChild("bare-" + scenario);
        bareFirst = !bareFirst;
        if (library.size() != 1 || bare.size() != 1 || library[0].unreadable + bare[0].unreadable > 0) {
            failFigure(state, figure + ": a scenario's pages did not start, or its memory could not be read");
            return;
        }
        state.SetIterationTime(0.001);
        Figures::shared().add(figure, double(library[0].pss) / double(bare[0].pss), reference, target);
        Figures::shared().note(figure, megabytes(library[0].pss) + " library, " + megabytes(bare[0].pss) + " bare engine");
        if (noteProcesses)
            Figures::shared().note("engine_processes", std::to_string(library[0].descendants) + " library, " +
                                                           std::to_string(bare[0].descendants) + " bare engine, for " +
                                                           std::to_string(kBannerPages) + " banner pages");
    }
}

void ReaderMemory(benchmark::State& state) {
    sampleAgainstBare(state, "engine_reader_memory", "reader",
                      "the same 3 story pages on the bare engine, related views without GL", 1.15, false);
}
BENCHMARK(ReaderMemory)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BannersMemory(benchmark::State& state) {
    sampleAgainstBare(state, "engine_banners_memory", "banners",
                      "the same 10 banner pages on the bare engine, related views without GL", 1.25, true);
}
BENCHMARK(BannersMemory)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void ReaderReleased(benchmark::State& state) {
    if (!engineCanRun(state)) return;
    for (auto _ : state) {
        const auto trees = runInChild("library-released");
        if (trees.size() != 2 || trees[0].unreadable + trees[1].unreadable > 0) {
            failFigure(state, "engine_reader_released: the pages did not start, or their memory could not be read");
            return;
        }
        state.SetIterationTime(0.001);
        Figures::shared().add("engine_reader_released", double(trees[1].pss) / double(trees[0].pss),
                              "the same tree before the reader's pages were made, 3 banner pages live", 1.10);
        Figures::shared().note("engine_reader_released",
                               megabytes(trees[0].pss) + " before the reader, " + megabytes(trees[1].pss) + " after it");
    }
}
BENCHMARK(ReaderReleased)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    const std::string scenario = "--scenario=";
    if (argc == 2 && std::string(argv[1]).rfind(scenario, 0) == 0)
        return kestrevane::bench::runScenario(std::string(argv[1]).substr(scenario.size())) ? 0 : 1;
    std::error_code error;
    kestrevane::bench::programPath() = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
