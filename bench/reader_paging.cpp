// The story reader's pages:
//
// reader_build_per_story_<n>        from a new reader over uncached stories to its first page
//                                   shown (view loaded, one page per story, presented without
//                                   animation in a window, the start page visible), per story,
//                                   for 100 and 300 stories ÷ the same for 20: the cost per story
//                                   stays flat                                         goal ≤ 1.5
// reader_scroll_event_300_vs_20     one scroll event of the cube transition with 300 pages ÷
//                                   with 20: pages far from the scroll position need no new
//                                   transform                                          goal ≤ 1.5
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// Ids start at 1000 on every call, so the 20 reference stories are the first 20 of the larger set.
// Each story announces three slides but carries an empty slide list.
std::vector<std::shared_ptr<Story>> readerStories(int count) {
    std::vector<std::shared_ptr<Story>> list;
    for (int i = 0; i < count; ++i) {
        nlohmann::json json = {{"id", 1000 + i}, {"updated_at", 7}, {"slides_count", 3},
                               {"slides", nlohmann::json::array()}};
        list.push_back(Story::decode(json));
    }
    return list;
}

// Builds the pages by loading the view directly: nothing is presented and the main queue is not
// pumped. The stories and the index are in place before the view loads.
std::shared_ptr<Reader> loadedReader(const std::vector<std::shared_ptr<Story>>& stories) {
    auto reader = Reader::create();
    reader->stories = stories;
    reader->setStoryIndex(0);
    reader->loadViewIfNeeded();
    return reader;
}

// Keeps the window alive as long as the host, so that the root controller can present one reader
// after another in a visible window.
struct PagingHost {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Screen::main().bounds());
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    PagingHost() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
};

// Seconds per story from a new reader to its first page shown; 0 when the page never showed.
double perStoryToFirstPage(PagingHost& host, int count) {
    // Decoding the stories stays outside the timed part.
    const auto stories = readerStories(count);
    // Declared outside the timed lambda so that the reader outlives it and its teardown is not
    // measured.
    std::shared_ptr<Reader> reader;
    bool shown = false;
    const double seconds = secondsOf([&] {
        reader = Reader::create();
        reader->stories = stories;
        reader->setStoryIndex(0);
        host.root->present(reader, false);
        shown = platform::MainQueue::shared().waitPumping(
            [&] { return reader->currentPage() && reader->currentPage()->isVisible(); }, 10);
    });
    // The dismissal has to finish before the next run presents on the same root. Dropping the
    // reader and draining the queue then keeps leftover work out of the next timing.
    host.root->dismiss(false);
    platform::MainQueue::shared().waitPumping([&] { return !host.root->presentedViewController(); }, 5);
    reader.reset();
    platform::MainQueue::shared().runUntilIdle();
    return shown ? seconds / count : 0;
}

void BuildPerStory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    PagingHost host;
    const std::string name = "reader_build_per_story_" + std::to_string(count);
    for (auto _ : state) {
        // Both sizes are measured back to back on the same host, so each ratio compares runs made
        // under similar conditions.
        const double measured = perStoryToFirstPage(host, count);
        const double reference = perStoryToFirstPage(host, 20);
        // Zero marks a page that never showed; leaving here also keeps it out of the division
        // below.
        if (measured <= 0 || reference <= 0) {
            failFigure(state, name + ": the first page was never shown");
            return;
        }
        // Turns the per-story cost back into the whole opening: 0.001 s per story over 300 stories
        // reports 0.3 s.
        state.SetIterationTime(measured * count);
        Figures::shared().add(name, measured / reference, "the same per story for 20 stories", 1.5);
    }
    // A separate, untimed reader is built just to count the pages that already have a web view.
    auto reader = loadedReader(readerStories(count));
    int webViews = 0;
    for (const auto& [index, page] : reader->storyViews())
        if (page->webView()) ++webViews;
    Figures::shared().note("reader_web_views_" + std::to_string(count),
                           std::to_string(webViews) + " web views made while building " + std::to_string(count) +
                               " pages of uncached stories");
}
BENCHMARK(BuildPerStory)->Arg(100)->Arg(300)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

double scrollEvents(int count) {
    auto reader = loadedReader(readerStories(count));
    auto& pager = *reader->scrollView();
    const double w = reader->view()->bounds().width();
    pager.setContentOffset({w * 0.5, 0});  // the first event reaches every page
    constexpr int kEvents = 400;
    const double seconds = secondsOf([&] {
        // Offsets alternate around a quarter and three quarters of a page, plus 0 to 6 points:
        // 0.25w, 0.75w + 1, 0.25w + 2 and so on. Each event thus moves about half a page while
        // staying between the first two pages.
        for (int i = 0; i < kEvents; ++i) pager.setContentOffset({w * (0.25 + 0.5 * (i % 2)) + i % 7, 0});
    });
    return seconds / kEvents;
}

void ScrollEvent(benchmark::State& state) {
    // Set on the shared object before either reader is built and not restored, so a benchmark
    // registered after this one would run with the cube style too.
    Kestrevane::shared().scrollStyle = ScrollStyle::cube;
    sampleRatio(
        state, "reader_scroll_event_300_vs_20", [] { return scrollEvents(300); }, [] { return scrollEvents(20); },
        "one scroll event with 20 pages", 1.5);
}
BENCHMARK(ScrollEvent)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::prepareHost("reader_paging");
    // Assets are set and the queue is drained before the benchmarks start, so that work queued
    // during setup does not run inside the first timing.
    kestrevane::StoryAssetsManager::shared().setAssets({});
    kestrevane::platform::MainQueue::shared().runUntilIdle();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
