// A story list loading its feed from the local backend and the statistics flushes of its
// layout passes, in a host window on the real clock:
//
// list_create_refresh_per_story_300_vs_30
//                                the main thread's processor time of `create()` and then
//                                `refresh()` of a strip of 300 covers, from the call to the
//                                hand-over of the visible covers, per story ÷ the same with 30
//                                covers (the list's own work stays flat per story; the feed is
//                                decoded off the main thread). The collection view must re-read
//                                its section once per load (one redraw, never one per story);
//                                anything else fails the figure.
// list_flushes_per_100_layout_passes
//                                impression-and-flush steps that 100 layout passes of one
//                                main-queue turn leave behind ÷ 1 (they share one step).
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDataSource.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr int kFewCovers = 30;
constexpr int kManyCovers = 300;
constexpr int kLayoutPasses = 100;

testing::LocalBackend& loadingBackend() {
    static testing::LocalBackend server;
    return server;
}

std::string loadingFeedName(int count) { return "strip" + std::to_string(count); }

void routeLoadingFeed(int count) {
    JSON stories = JSON::array();
    for (int i = 1; i <= count; ++i)
        stories.push_back({{"id", i}, {"slides_count", 3}, {"title", "Story " + std::to_string(i)},
                           {"stat_title", "Stat"}});
    loadingBackend().route("GET", "/v2/feed/" + loadingFeedName(count),
                           testing::BackendAnswer::json({{"id", count}, {"stories", stories}}));
}

void prepareLoadingBench() {
    static const bool prepared = [] {
        prepareCacheHost("story_list_loading");
        auto& backend = loadingBackend();
        backend.route("POST", "/v2/session/open",
                      testing::BackendAnswer::jsonText(testing::fixtureText("session.json", backend.baseURL())));
        backend.route("POST", "/v2/session/update", testing::BackendAnswer::json(JSON::object()));
        startAgainst(backend);
        openSession();
        routeLoadingFeed(kFewCovers);
        routeLoadingFeed(kManyCovers);
        return true;
    }();
    (void)prepared;
}

double mainThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The list's own data source, counting how often the collection view reads its sections (once
// per redraw of the data).
class SectionReadCounter final : public platform::CollectionViewDataSource {
public:
    explicit SectionReadCounter(std::shared_ptr<platform::CollectionViewDataSource> inner) : inner_(std::move(inner)) {}
    int reads = 0;

    int numberOfSections(platform::CollectionView& collectionView) override {
        ++reads;
        return inner_->numberOfSections(collectionView);
    }
    int numberOfItems(platform::CollectionView& collectionView, int section) override {
        return inner_->numberOfItems(collectionView, section);
    }
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override {
        return inner_->cellForItem(collectionView, indexPath);
    }

private:
    std::shared_ptr<platform::CollectionViewDataSource> inner_;
};

struct LoadingHost {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Screen::main().bounds());
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    std::shared_ptr<StoryView> list;
    std::shared_ptr<SectionReadCounter> counter;
    int handOvers = 0;

    explicit LoadingHost(const std::string& feed) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        list = StoryView::make(platform::Rect(0, 100, 375, 120), feed, false);
        root->view()->addSubview(list);
        counter = std::make_shared<SectionReadCounter>(list->collectionDelegate);
        list->collectionView->setDataSource(counter);
        list->setOnVisibleAreaUpdated([this](const std::vector<VisibleStoryItem>&) { ++handOvers; });
        window->layoutIfNeeded();
    }

    // Main-thread seconds of `start` until the covers were handed over once more; -1 when
    // they were not within 30 s.
    template <class Start>
    double secondsUntilHandOver(Start&& start) {
        const int before = handOvers;
        const double begin = mainThreadSeconds();
        start();
        if (!platform::MainQueue::shared().waitPumping([&] { return handOvers > before; }, 30)) return -1;
        return mainThreadSeconds() - begin;
    }
};

struct LoadFigures {
    double secondsPerStory = -1;
    int sectionReadsPerLoad = 0;
};

LoadFigures loadAndRefresh(int count) {
    LoadingHost host(loadingFeedName(count));
    int reads = host.counter->reads;
    const double create = host.secondsUntilHandOver([&] { host.list->create(); });
    const int createReads = host.counter->reads - reads;
    reads = host.counter->reads;
    const double refresh = host.secondsUntilHandOver([&] { host.list->refresh(std::nullopt, std::nullopt); });
    const int refreshReads = host.counter->reads - reads;
    LoadFigures figures;
    if (create < 0 || refresh < 0 || host.list->content.size() != std::size_t(count) ||
        host.list->collectionView->numberOfItems(0) != count)
        return figures;
    figures.secondsPerStory = (create + refresh) / count;
    // Both loads must redraw once: the figure keeps whichever did not.
    figures.sectionReadsPerLoad = createReads != 1 ? createReads : refreshReads;
    platform::MainQueue::shared().runFor(0.6); // the layout step of the list ends before it goes
    return figures;
}

void CreateAndRefresh(benchmark::State& state) {
    prepareLoadingBench();
    for (auto _ : state) {
        const LoadFigures many = loadAndRefresh(kManyCovers);
        const LoadFigures few = loadAndRefresh(kFewCovers);
        if (many.secondsPerStory <= 0 || few.secondsPerStory <= 0)
            return failFigure(state, "story list loading: a list did not show its feed");
        const int redraws = many.sectionReadsPerLoad != 1 ? many.sectionReadsPerLoad : few.sectionReadsPerLoad;
        if (redraws != 1)
            return failFigure(state, "story list loading: " + std::to_string(redraws) +
                                         " section redraws in one load, one expected");
        state.SetIterationTime(many.secondsPerStory * kManyCovers);
        Figures::shared().add("list_create_refresh_per_story_300_vs_30", many.secondsPerStory / few.secondsPerStory,
                              "create and refresh of 30 covers, per story", 1.5);
        Figures::shared().note("list_create_refresh",
                               std::to_string(many.secondsPerStory * 1e6).substr(0, 5) + " us per story of 300, " +
                                   std::to_string(few.secondsPerStory * 1e6).substr(0, 5) +
                                   " us of 30; one section redraw per load (last run)");
    }
}
BENCHMARK(CreateAndRefresh)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void LayoutFlushes(benchmark::State& state) {
    prepareLoadingBench();
    for (auto _ : state) {
        LoadingHost host(loadingFeedName(kFewCovers));
        platform::MainQueue::shared().runFor(0.6); // the set-up's own layout step has run
        auto& clock = platform::Clock::shared();
        const auto fired = clock.firedCount();
        const double seconds = secondsOf([&] {
            for (int i = 0; i < kLayoutPasses; ++i) {
                host.list->setNeedsLayout();
                host.list->layoutIfNeeded();
            }
        });
        platform::MainQueue::shared().runFor(0.6);
        const auto steps = clock.firedCount() - fired;
        state.SetIterationTime(seconds);
        if (steps == 0) return failFigure(state, "layout flushes: no layout pass left its step");
        Figures::shared().add("list_flushes_per_100_layout_passes", double(steps) / 1.0,
                              "one flush for the passes of one turn", 1);
    }
}
BENCHMARK(LayoutFlushes)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
