// In-app message preloading against the local backend, against references measured in the
// same run (figures printed as bench/BenchSupport.h describes):
//
//   message_preload_per_message_100_over_10
//                         preload time per message of a 100-message list ÷ the same for a
//                         10-message list (from the list's answer to the completion; each
//                         message one page and one image to fetch)            goal ≤ 1.3
//   message_preload_peak_cached_50mb_video_over_50mb
//                         growth of the peak resident size while preloading a message whose
//                         50 MB video is already cached ÷ 50 MB                goal ≤ 0.2
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::bench {
namespace {

constexpr std::int64_t kVideoBytes = 50LL * 1024 * 1024;

// One backend and a started library with an open session for the whole program. A list is
// asked for with the tag "<count>-<round>" (or "video") and answered with that many messages,
// each naming an image of its own round, so no round finds another's files.
struct MessageBenchHost {
    testing::LocalBackend backend;
    std::mutex mutex;
    std::chrono::steady_clock::time_point listServed;

    MessageBenchHost() {
        prepareCacheHost("messages");
        platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
        const std::string base = backend.baseURL();
        backend.route("POST", "/v2/session/open",
                      testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        backend.route("GET", testing::RouteMatch::prefix("/media/bench/"),
                      testing::BackendAnswer::bytes(std::string(2048, 'p'), "image/png"));
        backend.route("GET", "/media/video.mp4",
                      testing::BackendAnswer::bytes(std::string(4096, 'v'), "video/mp4").withByteRanges());
        backend.route("GET", "/v2/inappmessaging", [this, base](const testing::RecordedRequest& request) {
            const std::string tag = request.queryValue("tags").value_or("");
            auto answer = testing::BackendAnswer::json({{"messages", tag == "video" ? videoList(base) : imageList(base, tag)}});
            std::lock_guard lock(mutex);
            listServed = std::chrono::steady_clock::now();
            return answer;
        });
        startAgainst(backend);
        openSession();
    }

    static nlohmann::json imageList(const std::string& base, const std::string& tag) {
        const auto dash = tag.find('-');
        const int count = std::stoi(tag.substr(0, dash));
        nlohmann::json messages = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            const std::string key = "{{@resource:img" + std::to_string(i) + "}}";
            messages.push_back(
                {{"id", i + 1},
                 {"updated_at", 1},
                 {"layout", "<html><body><div id=\"slide\"></div></body></html>"},
                 {"events", {{{"id", 1}, {"name", "purchase"}, {"priority", i}}}},
                 {"slides",
                  {{{"index", 0},
                    {"html", "<img src=\"" + key + "\">"},
                    {"resources",
                     {{{"slide_index", 0}, {"type", "image"}, {"key", key},
                       {"url", base + "/media/bench/" + tag + "/" + std::to_string(i) + ".png"}}}}}}}});
        }
        return messages;
    }

    static nlohmann::json videoResource(const std::string& base) {
        return {{"slide_index", 0}, {"type", "video"}, {"key", "{{@resource:clip}}"}, {"url", base + "/media/video.mp4"},
                {"filename", "bench-video.mp4"}, {"purpose", "vod"}, {"range_start", 0}, {"range_end", 1023}};
    }

    static nlohmann::json videoList(const std::string& base) {
        return nlohmann::json::array({{{"id", 500},
                                       {"updated_at", 1},
                                       {"layout", "<html></html>"},
                                       {"slides",
                                        {{{"index", 0},
                                          {"html", "<video src=\"{{@resource:clip}}\"></video>"},
                                          {"resources", {videoResource(base)}}}}}}});
    }

    // Seconds from the list's answer to the preload's completion; negative on failure.
    double preload(const std::string& tag) {
        bool done = false;
        bool succeeded = false;
        IAMManager::shared().preload(std::nullopt, {tag}, [&](Result<bool, NetworkError> result) {
            succeeded = result.isSuccess() && result.value();
            done = true;
        });
        if (!platform::MainQueue::shared().waitPumping([&] { return done; }, 120) || !succeeded) return -1;
        const auto end = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        return std::chrono::duration<double>(end - listServed).count();
    }
};

MessageBenchHost& host() {
    static auto* shared = new MessageBenchHost();
    return *shared;
}

void PreloadPerMessage(benchmark::State& state) {
    auto& bench = host();
    int round = 0;
    bool failed = false;
    auto perMessage = [&](int count) {
        const double seconds = bench.preload(std::to_string(count) + "-" + std::to_string(++round));
        if (seconds < 0) failed = true;
        return seconds / count;
    };
    sampleRatio(
        state, "message_preload_per_message_100_over_10", [&] { return perMessage(100); },
        [&] { return perMessage(10); }, "per message of a 10-message preload", 1.3);
    if (failed) failFigure(state, "message_preload_per_message_100_over_10: a preload failed");
}
BENCHMARK(PreloadPerMessage)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void PeakCachedVideo(benchmark::State& state) {
    auto& bench = host();
    // The video as an earlier run left it: a 50 MB file recorded in the cache.
    Resource video;
    video.type = "video";
    video.key = "{{@resource:clip}}";
    video.url = bench.backend.baseURL() + "/media/video.mp4";
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    {
        std::ofstream file(NSFileManager::lruCacheFolderPath() + "/" + video.cacheFileName(), std::ios::binary);
        const std::string chunk(1 << 20, 'v');
        for (std::int64_t written = 0; written < kVideoBytes; written += static_cast<std::int64_t>(chunk.size())) {
            file << chunk;
        }
    }
    LRUCacheManager::shared().add(CacheObject{video.cacheKey(), "0_500", video.cacheFileName(), kVideoBytes, 0});
    for (auto _ : state) {
        if (!resetPeakResidentSize()) {
            failFigure(state, "message_preload_peak_cached_50mb_video_over_50mb: the peak size cannot be reset");
            return;
        }
        const long long before = statusBytes("VmHWM");
        const double seconds = bench.preload("video");
        const long long after = statusBytes("VmHWM");
        if (seconds < 0 || before < 0 || after < 0) {
            failFigure(state, "message_preload_peak_cached_50mb_video_over_50mb: the preload failed");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("message_preload_peak_cached_50mb_video_over_50mb",
                              static_cast<double>(after - before) / static_cast<double>(kVideoBytes), "50 MB", 0.2);
    }
}
BENCHMARK(PeakCachedVideo)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN();
