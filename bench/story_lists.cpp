// The story list's work that grows with its size, measured in a host window on the real clock:
//
// list_visible_area_300_vs_30   time of one scroll event (impressions and visible areas) with
//                                300 covers loaded ÷ the same with 30 (only the covers on
//                                screen are measured, so it stays flat).
// list_favorites_reorder_1000_vs_100
//                                reordering a favorites list of 1,000 stories after its reader
//                                closed ÷ the same with 100 (positions looked up once: about
//                                n log n, so near 13 at most).
#include <memory>
#include <string>
#include <vector>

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

double secondsToReorder(int count) {
    BenchListHost host(count, true);
    std::vector<SimpleStory> previews;
    for (int i = count; i >= 1; --i) {
        SimpleStory preview;
        preview.serverID = std::to_string(i);
        previews.push_back(preview);
    }
    CacheManager::shared().simpleFavorites.setWrappedValue(previews);
    const double seconds = secondsOf([&] { host.list->readerDidClose(nullptr); });
    if (host.list->content.front()->serverID() != std::to_string(count)) return -1;
    platform::MainQueue::shared().runFor(0.35);
    return seconds;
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
    }
}
BENCHMARK(FavoritesReorder)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
