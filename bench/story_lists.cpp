// The story list's work that grows with its size, measured in a host window on the real clock:
//
// list_visible_area_300_vs_30   time of one scroll event (impressions and visible areas) with
//                                300 covers loaded ÷ the same with 30 (only the covers on
//                                screen are measured, so it stays flat).
// list_favorites_reorder_1000_vs_100
//                                reordering a favorites list of 1,000 stories after its reader
//                                closed ÷ the same with 100, each the mean of 20 reorders that
//                                turn the order round (positions looked up once: about
//                                n log n, so near 13 at most).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

std::vector<std::shared_ptr<Story>> benchStories(int count) {
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 1; i <= count; ++i)
        stories.push_back(Story::decode(JSON{{"id", i}, {"slides_count", 3}, {"title", "Story"}}));
    return stories;
}

struct BenchListHost {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Screen::main().bounds());
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    std::shared_ptr<StoryView> list;

    BenchListHost(int count, bool favorite) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        list = StoryView::make(platform::Rect(0, 100, 375, 120), "bench", favorite);
        root->view()->addSubview(list);
        list->registerCells();
        list->content = benchStories(count);
        list->collectionDelegate->content = list->content;
        list->collectionView->reloadData();
        window->layoutIfNeeded();
    }
};

double secondsPerScrollEvent(int count) {
    BenchListHost host(count, false);
    auto& cv = *host.list->collectionView;
    constexpr int kEvents = 400;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kEvents; ++i) cv.setContentOffset({double(i % 200), 0});
    });
    host.list->updateVisibleArea();
    return seconds / kEvents;
}

std::vector<SimpleStory> favoritePreviews(int count, bool descending) {
    std::vector<SimpleStory> previews;
    for (int i = 1; i <= count; ++i) {
        SimpleStory preview;
        preview.serverID = std::to_string(descending ? count + 1 - i : i);
        previews.push_back(preview);
    }
    return previews;
}

// Seconds per reorder of a favorites list of `count` stories after its reader closed, the
// favorites order turning round each time (so every close moves every cover); -1 when the
// list did not follow the order.
double secondsToReorder(int count) {
    constexpr int kReorders = 20;
    BenchListHost host(count, true);
    const auto ascending = favoritePreviews(count, false);
    const auto descending = favoritePreviews(count, true);
    auto& favorites = CacheManager::shared().simpleFavorites;
    // One reorder first, so that the measured ones find the list's memory in place.
    favorites.setWrappedValue(descending);
    host.list->readerDidClose(nullptr);
    double seconds = 0;
    for (int i = 0; i < kReorders; ++i) {
        favorites.setWrappedValue(i % 2 == 0 ? ascending : descending);
        seconds += secondsOf([&] { host.list->readerDidClose(nullptr); });
    }
    if (host.list->content.front()->serverID() != std::to_string(count)) return -1;
    platform::MainQueue::shared().runFor(0.35);
    return seconds / kReorders;
}

void VisibleArea(benchmark::State& state) {
    prepareHost("story_lists");
    sampleRatio(
        state, "list_visible_area_300_vs_30", [] { return secondsPerScrollEvent(300); },
        [] { return secondsPerScrollEvent(30); }, "one scroll event with 30 covers", 1.5);
}
BENCHMARK(VisibleArea)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

void FavoritesReorder(benchmark::State& state) {
    prepareHost("story_lists");
    for (auto _ : state) {
        const double many = secondsToReorder(1000);
        const double few = secondsToReorder(100);
        state.SetIterationTime(many);
        if (many <= 0 || few <= 0) return failFigure(state, "favorites reorder: the favorites order was not followed");
        Figures::shared().add("list_favorites_reorder_1000_vs_100", many / few, "reordering 100 favorites", 15);
        Figures::shared().note("list_favorites_reorder", std::to_string(many * 1e6).substr(0, 6) + " us per reorder of 1,000, " +
                                                             std::to_string(few * 1e6).substr(0, 6) + " us of 100 (last run)");
    }
}
BENCHMARK(FavoritesReorder)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
