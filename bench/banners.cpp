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
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/BannerScriptBridge.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/banners/KSVBannersManager.h"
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

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
