// Chains whose steps answer inside the call that started them (resources without an address,
// reads refused before they start, banners and games with nothing to fetch), at two sizes, the
// larger against the smaller measured in the same run (figures printed as
// bench/BenchSupport.h describes). Each figure is the cost per step of a 100,000-step chain ÷
// the cost per step of a 1,000-step one: a chain that grows its stack, copies its list or
// walks its queue at every step shows up as a figure well above 1.
//
//   chain_content_per_item_100k_over_1k    a pre-cacher task's downloads, from the task's start
//                                          to its end event                           goal ≤ 1.5
//   chain_slide_per_item_100k_over_1k      the downloads of the slide about to be shown, to its
//                                          completion                                  goal ≤ 1.5
//   chain_tasks_per_item_100k_over_1k      pre-cacher tasks with nothing to download, to the
//                                          last end event                              goal ≤ 1.5
//   chain_media_per_item_100k_over_1k      refused reads of the media cache, to the list's
//                                          completion                                  goal ≤ 1.5
//   chain_message_files_per_item_100k_over_1k
//                                          a preloaded message's downloads, from the list's
//                                          answer to the preload's completion          goal ≤ 1.5
//   chain_banner_places_per_item_100k_over_1k
//                                          the banners of a preloaded place (no page, no file),
//                                          from the place's answer to the completion   goal ≤ 1.5
//   chain_banner_files_per_item_100k_over_1k
//                                          a preloaded banner's image placeholders the host's
//                                          table lacks, likewise                       goal ≤ 1.5
//   chain_games_per_item_100k_over_1k      queued games without an archive address, from the
//                                          queueing to the empty queue                 goal ≤ 1.5
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/models/StubContent.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::bench {
namespace {

constexpr std::size_t kLarge = 100'000;
constexpr std::size_t kSmall = 1'000;
constexpr double kTarget = 1.5;

using Clock = std::chrono::steady_clock;

// One backend and a started library with an open session for the whole program. A message
// list or a banner place is answered with as many items as its tag or id asks for.
struct ChainBenchHost {
    testing::LocalBackend backend;
    std::mutex mutex;
    Clock::time_point served;
    int round = 0;

    ChainBenchHost() {
        prepareCacheHost("chains");
        platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
        const std::string base = backend.baseURL();
        backend.route("POST", "/v2/session/open",
                      testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        backend.route("GET", "/v2/inappmessaging", [this](const testing::RecordedRequest& request) {
            const std::string tag = request.queryValue("tags").value_or("0");
            auto answer = testing::BackendAnswer::json({{"messages", {messageWithFiles(std::stoul(tag))}}});
            markServed();
            return answer;
        });
        backend.route("GET", testing::RouteMatch::prefix("/v2/banner/place/"), [this](const testing::RecordedRequest& request) {
            // The place id: kind × 10^12 + count × 10^4 + round, kind 1 (plain banners) or 2 (files).
            const auto id = std::stoull(request.path.substr(request.path.rfind('/') + 1));
            const std::size_t count = (id / 10'000) % 100'000'000;
            auto answer = testing::BackendAnswer::json(
                {{"id", 1}, {"banners", id / 1'000'000'000'000 == 1 ? plainBanners(count) : bannerWithFiles(count)}});
            markServed();
            return answer;
        });
        startAgainst(backend);
        openSession();
    }

    void markServed() {
        std::lock_guard lock(mutex);
        served = Clock::now();
    }
    double sinceServed() {
        const auto end = Clock::now();
        std::lock_guard lock(mutex);
        return std::chrono::duration<double>(end - served).count();
    }

    static nlohmann::json messageWithFiles(std::size_t count) {
        nlohmann::json resources = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            resources.push_back({{"type", "image"}, {"key", "{{@resource:r" + std::to_string(i) + "}}"}, {"url", ""}});
        }
        return {{"id", 1},
                {"updated_at", 1},
                {"layout", "<html></html>"},
                {"slides", {{{"index", 0}, {"html", ""}, {"resources", std::move(resources)}}}}};
    }
    static nlohmann::json plainBanners(std::size_t count) {
        nlohmann::json banners = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) banners.push_back({{"id", i}});
        return banners;
    }
    static nlohmann::json bannerWithFiles(std::size_t count) {
        nlohmann::json placeholders = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            placeholders.push_back({{"type", "image-placeholder"}, {"key", "{{@placeholder:none}}"}});
        }
        return nlohmann::json::array(
            {{{"id", 1}, {"slides", {{{"index", 0}, {"html", ""}, {"img_placeholders_resources", std::move(placeholders)}}}}}});
    }
};

ChainBenchHost& host() {
    static auto* shared = new ChainBenchHost();
    return *shared;
}

// Resources that answer at once: every other one without an address, the rest image
// placeholders the host's table lacks.
CacheManager::Resources addressless(std::size_t count) {
    CacheManager::Resources resources;
    resources.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto resource = std::make_shared<Resource>();
        resource->type = i % 2 == 0 ? "image" : "image-placeholder";
        resource->key = i % 2 == 0 ? "{{@resource:r" + std::to_string(i) + "}}" : "{{@placeholder:none}}";
        resources.push_back(std::move(resource));
    }
    return resources;
}

// Seconds of `run`, or a negative value when it did not end within two minutes.
double pumpedUntil(const std::function<void()>& start, const std::function<bool()>& ended) {
    const auto begin = Clock::now();
    start();
    if (!platform::MainQueue::shared().waitPumping(ended, 120)) return -1;
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

double contentChain(std::size_t count) {
    std::vector<Slide> slides(1);
    slides[0].resources = addressless(count);
    auto content = std::make_shared<StubContent>("1", StoryType::story, std::move(slides));
    bool ended = false;
    auto& cache = CacheManager::shared();
    return pumpedUntil(
        [&] {
            cache.event = [&](const std::string&, std::optional<CacheEvent::Complete> complete,
                              std::optional<CacheEvent::Failure>) {
                if (complete && std::holds_alternative<CacheEvent::Start>(*complete)) ended = true;
            };
            cache.addTask(content, PrefabType::start);
        },
        [&] { return ended; });
}

double slideChain(std::size_t count) {
    auto resources = addressless(count);
    bool ended = false;
    return pumpedUntil([&] { CacheManager::shared().cacheSlideResources(std::move(resources), "1", [&] { ended = true; }); },
                       [&] { return ended; });
}

double taskChain(std::size_t count) {
    auto& cache = CacheManager::shared();
    std::vector<std::shared_ptr<CacheTask>> tasks;
    for (std::size_t i = 0; i < count; ++i) {
        auto task = std::make_shared<CacheTask>();
        task->story = std::make_shared<StubContent>(std::to_string(i), StoryType::story, std::vector<Slide>{});
        tasks.push_back(std::move(task));
    }
    std::size_t ends = 0;
    return pumpedUntil(
        [&] {
            cache.event = [&](const std::string&, std::optional<CacheEvent::Complete> complete,
                              std::optional<CacheEvent::Failure>) {
                if (complete) ++ends;
            };
            cache.taskQueue.assign(tasks.begin(), tasks.end());
            cache.runNextTask();
        },
        [&] { return ends == count; });
}

double mediaChain(std::size_t count) {
    std::vector<std::shared_ptr<Resource>> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto resource = std::make_shared<Resource>();
        resource->url = "https://media.invalid/v.mp4";
        resource->fileName = "v.mp4";
        resource->startRange = 10;
        resource->endRange = 0;
        list.push_back(std::move(resource));
    }
    bool ended = false;
    return pumpedUntil([&] { FFCacheManager::shared().loadResources(std::move(list), 0, [&] { ended = true; }); },
                       [&] { return ended; });
}

double messageFiles(std::size_t count) {
    auto& bench = host();
    bool done = false;
    bool succeeded = false;
    // A new tag set every time: a preload for the same tags as a finished one still asks again.
    IAMManager::shared().preload(std::nullopt, {std::to_string(count), "round-" + std::to_string(++bench.round)},
                                 [&](Result<bool, NetworkError> result) {
                                     succeeded = result.isSuccess();
                                     done = true;
                                 });
    if (!platform::MainQueue::shared().waitPumping([&] { return done; }, 120) || !succeeded) return -1;
    return bench.sinceServed();
}

double bannerPlace(std::uint64_t kind, std::size_t count) {
    auto& bench = host();
    bool done = false;
    bool succeeded = false;
    const std::string place =
        std::to_string(kind * 1'000'000'000'000 + count * 10'000 + static_cast<std::uint64_t>(++bench.round % 10'000));
    KSVBannersManager::shared().preload(place, {}, [&](Result<bool, KSVError> result) {
        succeeded = result.isSuccess();
        done = true;
    });
    if (!platform::MainQueue::shared().waitPumping([&] { return done; }, 120) || !succeeded) return -1;
    return bench.sinceServed();
}

double gameQueue(std::size_t count) {
    std::vector<std::shared_ptr<Game>> games;
    games.reserve(count);
    for (std::size_t i = 0; i < count; ++i) games.push_back(std::make_shared<Game>(std::to_string(i)));
    auto manager = GameManager::make();
    // Every game fails inside its start: the whole queue is worked within the call.
    const double seconds = secondsOf([&] { GameManagerTestAccess::enqueue(*manager, games); });
    return GameManagerTestAccess::queuedIDs(*manager).empty() ? seconds : -1;
}

// One figure: the cost per item at 100k over the cost per item at 1k.
void perItem(benchmark::State& state, const std::string& name, const std::function<double(std::size_t)>& chain) {
    host();
    bool failed = false;
    auto perStep = [&](std::size_t count) {
        const double seconds = chain(count);
        if (seconds < 0) failed = true;
        return seconds / static_cast<double>(count);
    };
    sampleRatio(
        state, name, [&] { return perStep(kLarge); }, [&] { return perStep(kSmall); }, "per item of a 1k chain", kTarget);
    if (failed) failFigure(state, name + ": a chain did not end");
}

void ContentChain(benchmark::State& state) { perItem(state, "chain_content_per_item_100k_over_1k", contentChain); }
void SlideChain(benchmark::State& state) { perItem(state, "chain_slide_per_item_100k_over_1k", slideChain); }
void TaskChain(benchmark::State& state) { perItem(state, "chain_tasks_per_item_100k_over_1k", taskChain); }
void MediaChain(benchmark::State& state) { perItem(state, "chain_media_per_item_100k_over_1k", mediaChain); }
void MessageFiles(benchmark::State& state) {
    perItem(state, "chain_message_files_per_item_100k_over_1k", messageFiles);
}
void BannerPlaces(benchmark::State& state) {
    perItem(state, "chain_banner_places_per_item_100k_over_1k", [](std::size_t n) { return bannerPlace(1, n); });
}
void BannerFiles(benchmark::State& state) {
    perItem(state, "chain_banner_files_per_item_100k_over_1k", [](std::size_t n) { return bannerPlace(2, n); });
}
void GameQueue(benchmark::State& state) { perItem(state, "chain_games_per_item_100k_over_1k", gameQueue); }

#define KESTREVANE_CHAIN_BENCHMARK(name) \
    BENCHMARK(name)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond)
KESTREVANE_CHAIN_BENCHMARK(ContentChain);
KESTREVANE_CHAIN_BENCHMARK(SlideChain);
KESTREVANE_CHAIN_BENCHMARK(TaskChain);
KESTREVANE_CHAIN_BENCHMARK(MediaChain);
KESTREVANE_CHAIN_BENCHMARK(MessageFiles);
KESTREVANE_CHAIN_BENCHMARK(BannerPlaces);
KESTREVANE_CHAIN_BENCHMARK(BannerFiles);
KESTREVANE_CHAIN_BENCHMARK(GameQueue);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN();
