// Content caches: what one operation costs as the caches grow, against a reference measured
// in the same run (figures printed as bench/BenchSupport.h describes):
//
//   lru_add_per_op_10k_over_1k       add at 10k entries ÷ add at 1k entries (each add   goal ≤ 1.5
//                                    followed by forgetting the oldest entry)
//   lru_lookup_per_op_10k_over_1k    lookup at 10k ÷ lookup at 1k                       goal ≤ 1.5
//   lru_index_save_load_10k_over_1k  index save + load at 10k ÷ at 1k                   goal ≤ 12
//   range_hit_1mib_over_pread        1 MiB range hit ÷ pread of the same bytes, on one  goal ≤ 2
//                                    processor (NOTE: on any)
//   cached_report_per_resource_1k_over_100
//                                    cached-resource report per resource, 1k ÷ 100      goal ≤ 1.5
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "bench/OneProcessorTree.h"
#include "testing/models/StubContent.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::bench {
namespace {

// The library set up once for the whole program, its caches in a scratch folder; the
// registry's start-up restore runs before any file is put into its folder (a folder without an
// index is emptied).
void prepareCacheBench() {
    static const bool prepared = [] {
        prepareCacheHost("cache");
        platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
        LRUCacheManager::shared();
        return true;
    }();
    (void)prepared;
}

CacheObject entryNumber(std::int64_t i) {
    const std::string key = "key-" + std::to_string(i);
    return CacheObject{key, "group-" + std::to_string(i / 4), key + ".png", 123, 0};
}

std::unique_ptr<LRUCacheManager> filledRegistry(std::int64_t count) {
    auto manager = std::make_unique<LRUCacheManager>();
    for (std::int64_t i = 0; i < count; ++i) manager->add(entryNumber(i));
    return manager;
}

// The index save that additions schedule for the next turn of the main queue is dropped: it
// belongs to no later measurement.
void dropScheduledSaves() { platform::MainQueue::shared().discardPending(); }

// Seconds per addition at `count` entries: each records a new file, then the oldest entry is
// forgotten, so that the registry keeps its size.
double lruAddSeconds(std::int64_t count) {
    constexpr int kAdds = 20000;
    auto manager = filledRegistry(count);
    std::int64_t next = count;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kAdds; ++i, ++next) {
            manager->add(entryNumber(next));
            manager->remove(entryNumber(next - count), true);
        }
    });
    if (manager->count() != static_cast<std::size_t>(count)) Figures::shared().fail("lru add: the registry changed its size");
    dropScheduledSaves();
    return seconds / kAdds;
}

// Seconds per lookup of a random key at `count` entries.
double lruLookupSeconds(std::int64_t count) {
    constexpr int kLookups = 200000;
    auto manager = filledRegistry(count);
    std::mt19937_64 random(7);
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kLookups; ++i) {
            auto found = manager->object("key-" + std::to_string(random() % static_cast<std::uint64_t>(count)));
            benchmark::DoNotOptimize(found);
        }
    });
    dropScheduledSaves();
    return seconds / kLookups;
}

// Seconds per index save and restore at `count` entries.
double lruSaveLoadSeconds(std::int64_t count) {
    platform::FileManager::defaultManager().removeItem(NSFileManager::lruCacheFolderPath());
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    auto manager = filledRegistry(count);
    const int rounds = static_cast<int>(std::max<std::int64_t>(2, 20000 / count));
    const double seconds = secondsOf([&] {
        for (int i = 0; i < rounds; ++i) {
            manager->updatePlist();
            LRUCacheManager restored;
            restored.restore();
            if (restored.count() != static_cast<std::size_t>(count)) Figures::shared().fail("lru index lost entries");
        }
    });
    dropScheduledSaves();
    return seconds / rounds;
}

void LRUAdd(benchmark::State& state) {
    prepareCacheBench();
    sampleRatio(state, "lru_add_per_op_10k_over_1k", [] { return lruAddSeconds(10000); },
                [] { return lruAddSeconds(1000); }, "add at 1k entries", 1.5);
}
BENCHMARK(LRUAdd)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kNanosecond);

void LRULookup(benchmark::State& state) {
    prepareCacheBench();
    sampleRatio(state, "lru_lookup_per_op_10k_over_1k", [] { return lruLookupSeconds(10000); },
                [] { return lruLookupSeconds(1000); }, "lookup at 1k entries", 1.5);
}
BENCHMARK(LRULookup)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kNanosecond);

void LRUIndexSaveLoad(benchmark::State& state) {
    prepareCacheBench();
    sampleRatio(state, "lru_index_save_load_10k_over_1k", [] { return lruSaveLoadSeconds(10000); },
                [] { return lruSaveLoadSeconds(1000); }, "save + load at 1k entries", 12);
}
BENCHMARK(LRUIndexSaveLoad)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr std::size_t kMiB = 1024 * 1024;

void prepareRangeFile() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    const auto folder = NSFileManager::sdkCachePath() + "/FFCache";
    std::filesystem::create_directories(folder);
    std::string bytes(kMiB, 'v');
    std::ofstream(folder + "/movie.mp4", std::ios::binary) << bytes;
    std::ofstream(folder + "/ffCache.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>key</key><string>movie.mp4</string>"
           "<key>baseURL</key><string>https://127.0.0.1/movie.mp4</string><key>contentType</key><string>video/mp4</string>"
           "<key>ranges</key><array><array><integer>0</integer><integer>"
        << kMiB - 1 << "</integer></array></array></dict></array></plist>";
}

constexpr int kRangeReads = 50;

// Seconds per read of the 1 MiB that one recorded range holds, each waited for on the main
// queue as the host's loop would.
double rangeHitSeconds() {
    FFCacheManager media(NSFileManager::sdkCachePath());
    Resource resource;
    resource.url = "https://127.0.0.1/movie.mp4";
    resource.fileName = "movie.mp4";
    resource.endRange = static_cast<std::int64_t>(kMiB) - 1;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kRangeReads; ++i) {
            std::optional<bool> fromFile;
            media.loadData(resource, [&](FFCacheResult result) {
                fromFile = result.isSuccess() && result.value().isCache && result.value().data.size() == kMiB;
            });
            if (!platform::MainQueue::shared().waitPumping([&] { return fromFile.has_value(); }, 10) || !*fromFile) {
                Figures::shared().fail("range hit: not served from the file");
                return;
            }
        }
    });
    return seconds / kRangeReads;
}

// Seconds per read of the same bytes straight from the file.
double rangeReadSeconds() {
    const auto path = NSFileManager::sdkCachePath() + "/FFCache/movie.mp4";
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kRangeReads; ++i) {
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            Data buffer(kMiB);
            const auto got = ::pread(descriptor, buffer.data(), buffer.size(), 0);
            ::close(descriptor);
            if (got != static_cast<ssize_t>(kMiB)) Figures::shared().fail("range reference: short read");
            benchmark::DoNotOptimize(buffer.data());
        }
    });
    return seconds / kRangeReads;
}

// Both measured with this process kept on one processor, as engine_round_trip is: a hit's two
// hand-overs (to the file queue, and the answer back to the main queue) then cost what the
// threads do, not how long a processor that went to sleep meanwhile takes to wake, which a bare
// pread never waits for and which changes with the machine (tens of microseconds on a virtual
// one). NOTE range_hit_1mib_over_pread_across_processors gives the same figure with the
// threads wherever the scheduler puts them.
void RangeHit(benchmark::State& state) {
    prepareCacheBench();
    prepareRangeFile();
    static std::vector<double> across; // every repetition's
    for (auto _ : state) {
        double hit = 0, read = 0;
        {
            const OneProcessorTree oneProcessor;
            hit = rangeHitSeconds();
            read = rangeReadSeconds();
        }
        across.push_back(rangeHitSeconds() / rangeReadSeconds());
        state.SetIterationTime(hit);
        Figures::shared().add("range_hit_1mib_over_pread", hit / read, "pread of the same 1 MiB, on one processor", 2);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.3f (median of %zu; the threads on any processor)", medianOf(across), across.size());
    Figures::shared().note("range_hit_1mib_over_pread_across_processors", text);
}
BENCHMARK(RangeHit)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The slides of `count` cached resources, ten per slide; the files and their registry entries
// are made once per count. Every slide is numbered 0 or 1, so that a start task takes them all;
// resources name their slide by position.
std::vector<Slide> cachedSlides(std::int64_t count) {
    static std::map<std::int64_t, std::vector<Slide>> made;
    if (const auto found = made.find(count); found != made.end()) return found->second;
    const std::string folder = NSFileManager::lruCacheFolderPath();
    NSFileManager::createFolderIfNeeded(folder);
    std::vector<Slide> slides(static_cast<std::size_t>((count + 9) / 10));
    for (std::int64_t i = 0; i < count; ++i) {
        auto resource = std::make_shared<Resource>();
        resource->type = "image";
        resource->key = "{{@resource:r" + std::to_string(i) + "}}";
        resource->url = "https://127.0.0.1/r" + std::to_string(i) + ".png";
        resource->index = i / 10;
        std::ofstream(folder + "/" + resource->cacheFileName()) << "png";
        LRUCacheManager::shared().add(CacheObject{resource->key, "g", resource->cacheFileName(), 3, 0});
        auto& slide = slides[static_cast<std::size_t>(i / 10)];
        slide.index = i / 10 <= 1 ? i / 10 : 0;
        slide.html += "<img src=\"" + resource->key + "\">";
        slide.resources.push_back(resource);
    }
    made[count] = slides;
    return slides;
}

// Seconds per resource of the report of a task whose resources are all cached: from queueing
// the task until its end and every request-log pair were posted.
double cachedReportSeconds(std::int64_t count) {
    auto& cache = CacheManager::shared();
    const auto slides = cachedSlides(count);
    std::atomic<std::int64_t> answered{0};
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(RequestLogNames::AppendCacheResponse,
                                          [&](const platform::Notification&) { ++answered; });
    // Events are delivered later on the main queue: the flag outlives this function.
    auto finished = std::make_shared<bool>(false);
    cache.event = [finished](const std::string&, std::optional<CacheEvent::Complete> complete,
                             std::optional<CacheEvent::Failure>) {
        if (complete && std::holds_alternative<CacheEvent::Start>(*complete)) *finished = true;
    };
    const int rounds = 5;
    double seconds = 0;
    for (int round = 0; round < rounds; ++round) {
        auto content = std::make_shared<StubContent>("1", StoryType::story, slides, std::string("<html/>"), 1);
        answered = 0;
        *finished = false;
        seconds += secondsOf([&] {
            cache.addTask(content, PrefabType::start);
            if (!platform::MainQueue::shared().waitPumping([&] { return *finished && answered.load() >= count; }, 30)) {
                Figures::shared().fail("cached report did not end: " + std::to_string(answered.load()) +
                                       " files announced" + (*finished ? "" : ", no start"));
            }
        });
    }
    center.removeObserver(token);
    cache.event = nullptr;
    return seconds / (static_cast<double>(rounds) * static_cast<double>(count));
}

void CachedReport(benchmark::State& state) {
    prepareCacheBench();
    sampleRatio(state, "cached_report_per_resource_1k_over_100", [] { return cachedReportSeconds(1000); },
                [] { return cachedReportSeconds(100); }, "the same report for 100 resources, per resource", 1.5);
}
BENCHMARK(CachedReport)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
