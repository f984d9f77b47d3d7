// Banner preloading: what preloading a place costs per banner as places grow, against the same
// preload of a place a tenth the size, measured in the same run (figures printed as
// bench/BenchSupport.h describes):
//
//   preload_per_banner_200_over_20   preload of a place of 200 banners whose pages and      goal ≤ 1.3
//                                    files are cached ÷ the same for 20, per banner
//   request_log_data_20MB_mp4_over_20KB_png
//                                    announcing a cached 20 MB video in the request log      goal ≤ 1.5
//                                    (its "data" included) ÷ the same for a 20 KB image:
//                                    the log hands the file over without copying it
//   update_timeline_dispatch_over_parse
//                                    one "updateTimeline" message through the banner bridge  goal ≤ 4
//                                    (read, checked, the timeline clock updated) ÷ parsing
//                                    its JSON text alone
//
// The carousel, headless in a window 375 wide (side inset 16, spacing 8: three items show):
//
//   attributes_per_scroll_step_over_visible
//                                    item attributes the looping carousel's layout makes     goal ≤ 2
//                                    per scroll step over its 10,000 items (the pass and the
//                                    show check together) ÷ the items visible
//   scroll_step_10000_loop_over_3    one scroll step (offset, layout pass, show check,        goal ≤ 1.5
//                                    centred-banner check) of a looping carousel of 10,000
//                                    items ÷ the same of 3 banners without loop
//   snap_search_10000_loop_over_3    finding where a released drag rests, likewise            goal ≤ 1.5
//   show_check_10000_loop_over_3     one show check of the visible items, likewise             goal ≤ 1.5
//   idle_carousel_wakeups_over_2hz   wake-ups per second of the main thread pumping an idle    goal ≤ 1.2
//                                    carousel ÷ the visibility poll's 2 a second
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/BannerScriptBridge.h"
#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/banners/KSVBannerVisibilityTracker.h"
#include "KestrevaneSDK/banners/KSVBannersCollectionView.h"
#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/banners/KSVBannersView.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::bench {
namespace {

testing::LocalBackend& bannerBackend() {
    static auto* backend = new testing::LocalBackend();
    return *backend;
}

// A place of `count` banners, each with a page and one image on its one slide; the place id is
// the count.
void routeBannerPlace(int count) {
    auto& backend = bannerBackend();
    nlohmann::json banners = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(count * 1000 + i);
        const std::string key = "{{@resource:img-" + id + "}}";
        banners.push_back({{"id", std::stoll(id)},
                           {"updated_at", 1},
                           {"layout", "<html><body>banner " + id + "</body></html>"},
                           {"slides",
                            {{{"index", 0},
                              {"html", "<img src=\"" + key + "\">"},
                              {"resources",
                               {{{"slide_index", 0},
                                 {"type", "image"},
                                 {"key", key},
                                 {"url", backend.url("/media/" + id + ".png").absoluteString()}}}}}}}});
    }
    backend.route("GET", "/v2/banner/place/" + std::to_string(count),
                  testing::BackendAnswer::json({{"id", count}, {"banners", banners}}));
}

bool preloadPlace(int count) {
    bool done = false;
    bool succeeded = false;
    KSVBannersManager::shared().preload(std::to_string(count), {}, [&](Result<bool, KSVError> result) {
        succeeded = result.isSuccess();
        done = true;
    });
    return platform::MainQueue::shared().waitPumping([&] { return done; }, 60) && succeeded;
}

void prepareBannerBench() {
    static const bool prepared = [] {
        prepareCacheHost("banners");
        platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
        auto& backend = bannerBackend();
        backend.route("POST", "/v2/session/open",
                      testing::BackendAnswer::jsonText(testing::fixtureText("session.json", backend.baseURL())));
        backend.route("GET", testing::RouteMatch::prefix("/media/"), testing::BackendAnswer::bytes("png", "image/png"));
        startAgainst(backend);
        openSession();
        for (int count : {20, 200}) {
            routeBannerPlace(count);
            // The first preload brings every page and file into the cache.
            if (!preloadPlace(count)) Figures::shared().fail("banner preload: the warm-up preload failed");
        }
        return true;
    }();
    (void)prepared;
}

// Seconds per banner of one preload of the cached place of `count` banners; nothing when the
// preload failed.
std::optional<double> preloadSecondsPerBanner(int count) {
    bool succeeded = true;
    const double seconds = secondsOf([&] { succeeded = preloadPlace(count); });
    if (!succeeded) return std::nullopt;
    return seconds / count;
}

void PreloadCachedBanners(benchmark::State& state) {
    prepareBannerBench();
    if (Figures::shared().failed()) return failFigure(state, "banner preload: no warm cache");
    for (auto _ : state) {
        const auto large = preloadSecondsPerBanner(200);
        const auto small = preloadSecondsPerBanner(20);
        if (!large || !small) return failFigure(state, "banner preload failed");
        state.SetIterationTime(*large * 200);
        Figures::shared().add("preload_per_banner_200_over_20", *large / *small,
                              "the same preload of 20 banners, per banner", 1.3);
    }
}
BENCHMARK(PreloadCachedBanners)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds per announcement of the cached file `path` in the request log, until its
// "AppendCacheResponse" (with the file as "data") reached a listener.
double announceSeconds(const std::string& path, int rounds) {
    std::atomic<int> answered{0};
    std::atomic<std::size_t> bytes{0};
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(RequestLogNames::AppendCacheResponse, [&](const platform::Notification& n) {
        if (auto data = platform::userInfoValue<platform::MappedData>(n.userInfo, "data")) bytes = data->size();
        ++answered;
        platform::MainQueue::shared().wakeWaiters();
    });
    const double seconds = secondsOf([&] {
        for (int round = 0; round < rounds; ++round)
            CacheManager::announceCachedFiles({CacheManager::CachedFileNotice{"https://h/f", path, 0}});
        if (!platform::MainQueue::shared().waitPumping([&] { return answered.load() == rounds; }, 60))
            Figures::shared().fail("request log: not every announcement arrived");
    });
    center.removeObserver(token);
    if (bytes.load() == 0) Figures::shared().fail("request log: the file did not reach the listener");
    return seconds / rounds;
}

std::string requestLogFile(const std::string& name, std::size_t size) {
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    const std::string path = NSFileManager::lruCacheFolderPath() + "/" + name;
    std::ofstream file(path, std::ios::binary);
    const std::string block(64 * 1024, 'v');
    for (std::size_t written = 0; written < size; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    return path;
}

void RequestLogData(benchmark::State& state) {
    prepareBannerBench();
    static const std::string video = requestLogFile("bench-log.mp4", 20u << 20);
    static const std::string image = requestLogFile("bench-log.png", 20u << 10);
    sampleRatio(
        state, "request_log_data_20MB_mp4_over_20KB_png", [] { return announceSeconds(video, 50); },
        [] { return announceSeconds(image, 50); }, "the same announcement of a 20 KB image", 1.5);
}
BENCHMARK(RequestLogData)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

void UpdateTimelineDispatch(benchmark::State& state) {
    prepareBannerBench();
    static auto banner = KSVBanner::decode({{"id", 1}, {"updated_at", 1}, {"slides", {{{"index", 0}}}}});
    static auto view = KSVBannerContentView::create(banner, nullptr, platform::Rect{0, 0, 335, 200});
    const std::string body =
        R"({"slideIndex":0,"currentTime":1250.5,"duration":6000,"action":"pause","showLoader":false,"showError":false})";
    const platform::ScriptMessage message{"updateTimeline", body, {}};
    const int rounds = 20000;
    sampleRatio(
        state, "update_timeline_dispatch_over_parse",
        [&] {
            return secondsOf([&] {
                for (int i = 0; i < rounds; ++i) BannerScriptBridge::table().dispatch(*view, message);
            });
        },
        [&] {
            std::size_t keys = 0;
            const double seconds = secondsOf([&] {
                for (int i = 0; i < rounds; ++i) keys += nlohmann::json::parse(body).size();
            });
            benchmark::DoNotOptimize(keys);
            return seconds;
        },
        "parsing the message's JSON text", 4);
}
BENCHMARK(UpdateTimelineDispatch)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the carousel -------------------------------------------------------------------------------

// The carousel's layout, counting the item attributes it makes.
class CountingCentredLayout : public InfiniteCenteredLayout {
public:
    std::vector<platform::CollectionViewLayoutAttributes> layoutAttributesForElements(
        const platform::Rect& rect) const override {
        auto found = InfiniteCenteredLayout::layoutAttributesForElements(rect);
        made += found.size();
        return found;
    }
    std::optional<platform::CollectionViewLayoutAttributes> layoutAttributesForItem(
        platform::IndexPath indexPath) const override {
        auto found = InfiniteCenteredLayout::layoutAttributesForItem(indexPath);
        made += found ? 1 : 0;
        return found;
    }
    mutable std::size_t made = 0;
};

const std::shared_ptr<platform::Window>& carouselWindow() {
    static const auto window = platform::Window::create(platform::Rect{0, 0, 375, 600});
    return window;
}

// A carousel of `count` banners in the window, laid out, its centred item at rest.
struct BenchCarousel {
    std::shared_ptr<CountingCentredLayout> layout;
    std::shared_ptr<KSVBannersCollectionView> collection;

    BenchCarousel(int count, bool loop) : layout(std::make_shared<CountingCentredLayout>()) {
        layout->appearance = KSVBannersAppearance{loop, 16, 8, 16};
        collection = KSVBannersCollectionView::create(layout);
        collection->setFrame(platform::Rect{0, 0, 375, 200});
        carouselWindow()->addSubview(collection);
        std::vector<std::shared_ptr<KSVBanner>> banners;
        for (int i = 0; i < count; ++i) {
            banners.push_back(KSVBanner::decode({{"id", 90000 + i},
                                                 {"updated_at", 1},
                                                 {"appearance", {{"content_ratio", 1.5}}},
                                                 {"slides", {{{"index", 0}, {"html", "<p>b</p>"}}}}}));
        }
        collection->setBanners(banners);
        collection->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
        collection->layoutIfNeeded();
    }
    ~BenchCarousel() { collection->removeFromSuperview(); }

    double step() const { return layout->itemSize.width + layout->appearance.interItemSpacing; }
    // One scroll step of a swipe back and forth over one item either side of where it started.
    void scrollStep(int i, double origin) {
        const int phase = i % 16;
        const double offset = origin + step() * ((phase < 8 ? phase : 16 - phase) - 4) / 4.0;
        collection->setContentOffset(platform::Point{offset, 0});
        collection->layoutIfNeeded();
    }
};

void prepareCarouselBench() { prepareBannerBench(); }

constexpr int kCarouselSteps = 2000;

double scrollSeconds(BenchCarousel& carousel) {
    const double origin = carousel.collection->contentOffset().x;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kCarouselSteps; ++i) carousel.scrollStep(i, origin);
    });
    carousel.collection->setContentOffset(platform::Point{origin, 0});
    carousel.collection->layoutIfNeeded();
    platform::MainQueue::shared().runUntilIdle();
    return seconds / kCarouselSteps;
}

void CarouselAttributesPerStep(benchmark::State& state) {
    prepareCarouselBench();
    BenchCarousel carousel(3, true);
    const double visible = static_cast<double>(carousel.collection->visibleCells().size());
    if (visible < 1) return failFigure(state, "carousel: nothing visible");
    for (auto _ : state) {
        carousel.layout->made = 0;
        const double seconds = scrollSeconds(carousel);
        state.SetIterationTime(seconds);
        const double perStep = static_cast<double>(carousel.layout->made) / kCarouselSteps;
        Figures::shared().add("attributes_per_scroll_step_over_visible", perStep / visible,
                              "the items visible (" + std::to_string(static_cast<int>(visible)) + ")", 2);
    }
}
BENCHMARK(CarouselAttributesPerStep)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

void CarouselScrollStep(benchmark::State& state) {
    prepareCarouselBench();
    BenchCarousel looping(3, true);
    BenchCarousel plain(3, false);
    // The plain row starts at its middle item, as the looping one does within its copy.
    plain.collection->setContentOffset(platform::Point{plain.step(), 0});
    plain.collection->layoutIfNeeded();
    sampleRatio(
        state, "scroll_step_10000_loop_over_3", [&] { return scrollSeconds(looping); },
        [&] { return scrollSeconds(plain); }, "the same step of 3 banners without loop", 1.5);
}
BENCHMARK(CarouselScrollStep)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

double snapSeconds(BenchCarousel& carousel) {
    constexpr int rounds = 20000;
    const double origin = carousel.collection->contentOffset().x;
    const double step = carousel.step();
    double sum = 0;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < rounds; ++i) {
            const double velocity = (i % 3) - 1.0;
            sum += carousel.layout
                       ->targetContentOffset(platform::Point{origin + step * ((i % 5) - 2) / 3.0, 0},
                                             platform::Point{velocity, 0})
                       .x;
        }
    });
    benchmark::DoNotOptimize(sum);
    return seconds / rounds;
}

void CarouselSnapSearch(benchmark::State& state) {
    prepareCarouselBench();
    BenchCarousel looping(3, true);
    BenchCarousel plain(3, false);
    sampleRatio(
        state, "snap_search_10000_loop_over_3", [&] { return snapSeconds(looping); },
        [&] { return snapSeconds(plain); }, "the same search over 3 banners without loop", 1.5);
}
BENCHMARK(CarouselSnapSearch)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

double showCheckSeconds(BenchCarousel& carousel) {
    constexpr int rounds = 20000;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < rounds; ++i) carousel.collection->bannersTracker()->checkVisibleBanners();
    });
    return seconds / rounds;
}

void CarouselShowCheck(benchmark::State& state) {
    prepareCarouselBench();
    BenchCarousel looping(3, true);
    BenchCarousel plain(3, false);
    plain.collection->setContentOffset(platform::Point{plain.step(), 0});
    plain.collection->layoutIfNeeded();
    sampleRatio(
        state, "show_check_10000_loop_over_3", [&] { return showCheckSeconds(looping); },
        [&] { return showCheckSeconds(plain); }, "the same check of 3 banners without loop", 1.5);
}
BENCHMARK(CarouselShowCheck)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

void IdleCarouselWakeups(benchmark::State& state) {
    prepareBannerBench();
    if (Figures::shared().failed()) return failFigure(state, "idle carousel: no warm cache");
    // The preloaded place fills the carousel at once; the pages on screen load (their loading
    // overlays go) and then nothing plays and nothing is dragged.
    auto view = KSVBannersView::create("20", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect{0, 0, 375, 300});
    carouselWindow()->addSubview(view);
    view->create();
    view->layoutIfNeeded();
    auto& pump = platform::MainQueue::shared();
    pump.runUntilIdle();
    for (const auto& visible : view->bannersCollection()->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
        if (!cell || !cell->bannerContentView() || !cell->bannerContentView()->webView()) continue;
        auto& web = *cell->bannerContentView()->webView();
        platform::WebViewDriver::finishNavigation(web);
        platform::WebViewDriver::postScriptMessage(web, "storyRenderReady", nullptr);
        pump.runUntilIdle();
        platform::WebViewDriver::postScriptMessage(web, "storyLoaded", nullptr);
        pump.runUntilIdle();
    }
    pump.runFor(1.0); // the overlays' dismissals finish
    for (auto _ : state) {
        const long before = voluntarySwitches(false);
        const auto firedBefore = platform::Clock::shared().firedCount();
        // A long window: the pump's own wake-up at its end counts once, not per poll.
        const double seconds = secondsOf([&] { pump.runFor(5.0); });
        const double perSecond = static_cast<double>(voluntarySwitches(false) - before) / seconds;
        state.SetIterationTime(seconds);
        Figures::shared().add("idle_carousel_wakeups_over_2hz", perSecond / 2,
                              "the visibility poll's 2 a second; wake-ups of the pumping thread", 1.2);
        Figures::shared().note("idle_carousel_wakeups_over_2hz",
                               std::to_string(platform::Clock::shared().firedCount() - firedBefore) +
                                   " clock fires in " + std::to_string(seconds).substr(0, 4) + " s (last run)");
    }
    view->removeFromSuperview();
}
BENCHMARK(IdleCarouselWakeups)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
