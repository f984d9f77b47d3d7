// Banner preloading: what preloading a place costs per banner as places grow, against the same
// preload of a place a tenth the size, measured in the same run (figures printed as
// bench/BenchSupport.h describes):
//
//   preload_per_banner_200_over_20   preload of a place of 200 banners whose pages and      goal ≤ 1.3
//                                    files are cached ÷ the same for 20, per banner
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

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

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
