// Content caches: what one operation costs as the caches grow, against a reference measured
// in the same run. Prints one line per goal:
//
//   RATIO <name> <value> (<reference>)
//
//   lru_add_per_op_10k_over_1k       add at 10k entries ÷ add at 1k entries (each add   goal ≤ 1.5
//                                    followed by forgetting the oldest entry)
//   lru_lookup_per_op_10k_over_1k    lookup at 10k ÷ lookup at 1k                       goal ≤ 1.5
//   lru_index_save_load_10k_over_1k  index save + load at 10k ÷ at 1k                   goal ≤ 12
//   range_hit_1mib_throughput        1 MiB range hit ÷ pread of the same bytes          goal ≥ 0.5
//   cached_report_per_resource_1k_over_100
//                                    cached-resource report per resource, 1k ÷ 100      goal ≤ 1.5
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/models/StubContent.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

using namespace kestrevane;

namespace {

std::filesystem::path scratch() {
    static const auto folder = [] {
        std::mt19937_64 random(std::random_device{}());
        auto path = std::filesystem::temp_directory_path() / ("kestrevane-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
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

// Each addition records a new file; the oldest entry is then forgotten, so that the registry
// keeps its size.
void BM_LRUAdd(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    auto manager = filledRegistry(count);
    std::int64_t next = count;
    for (auto _ : state) {
        manager->add(entryNumber(next));
        manager->remove(entryNumber(next - count), true);
        ++next;
    }
    if (manager->count() != static_cast<std::size_t>(count)) state.SkipWithError("the registry changed its size");
    state.SetItemsProcessed(state.iterations());
    dropScheduledSaves();
}

void BM_LRULookup(benchmark::State& state) {
    auto manager = filledRegistry(state.range(0));
    std::mt19937_64 random(7);
    for (auto _ : state) {
        auto found = manager->object("key-" + std::to_string(random() % static_cast<std::uint64_t>(state.range(0))));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
    dropScheduledSaves();
}

void BM_LRUIndexSaveLoad(benchmark::State& state) {
    platform::FileManager::defaultManager().removeItem(NSFileManager::lruCacheFolderPath());
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    auto manager = filledRegistry(state.range(0));
    for (auto _ : state) {
        manager->updatePlist();
        LRUCacheManager restored;
        restored.restore();
        if (restored.count() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("index lost entries");
    }
    dropScheduledSaves();
}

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

// Reads of 1 MiB that one recorded range holds, one after another, each waited for on the
// main queue as the host's loop would.
void BM_RangeHit(benchmark::State& state) {
    prepareRangeFile();
    FFCacheManager media(NSFileManager::sdkCachePath());
    Resource resource;
    resource.url = "https://127.0.0.1/movie.mp4";
    resource.fileName = "movie.mp4";
    resource.endRange = static_cast<std::int64_t>(kMiB) - 1;
    for (auto _ : state) {
        std::optional<bool> fromFile;
        media.loadData(resource, [&](FFCacheResult result) {
            fromFile = result.isSuccess() && result.value().isCache && result.value().data.size() == kMiB;
        });
        if (!platform::MainQueue::shared().waitPumping([&] { return fromFile.has_value(); }, 10) || !*fromFile) {
            state.SkipWithError("not served from the file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
}

// The same bytes read straight from the file.
void BM_RangeReference(benchmark::State& state) {
    prepareRangeFile();
    const auto path = NSFileManager::sdkCachePath() + "/FFCache/movie.mp4";
    for (auto _ : state) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        Data buffer(kMiB);
        const auto got = ::pread(descriptor, buffer.data(), buffer.size(), 0);
        ::close(descriptor);
        if (got != static_cast<ssize_t>(kMiB)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMiB));
}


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

// The report of a task whose resources are all cached: from queueing the task until its end
// and every request-log pair were posted.
void BM_CachedReport(benchmark::State& state) {
    auto& cache = CacheManager::shared();
    const auto slides = cachedSlides(state.range(0));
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
    for (auto _ : state) {
        state.PauseTiming();
        auto content = std::make_shared<StubContent>("1", StoryType::story, slides, std::string("<html/>"), 1);
        answered = 0;
        *finished = false;
        state.ResumeTiming();
        cache.addTask(content, PrefabType::start);
        if (!platform::MainQueue::shared().waitPumping([&] { return *finished && answered.load() >= state.range(0); }, 30)) {
            state.SkipWithError(("the report did not end: " + std::to_string(answered.load()) + " files announced" +
                                 (*finished ? "" : ", no start")).c_str());
            break;
        }
    }
    center.removeObserver(token);
    cache.event = nullptr;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LRUAdd)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LRULookup)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LRUIndexSaveLoad)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedReport)->Arg(100)->Arg(1000)->MinTime(1)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration, in nanoseconds.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            times[run.benchmark_name()] = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> times;
};

void printRatio(const char* name, double value, const char* reference) {
    std::printf("RATIO %s %.3f (%s)\n", name, value, reference);
}

} // namespace

int main(int argc, char** argv) {
    platform::FileManager::setCachesRoot(scratch().string());
    platform::FileManagerTestAccess::setFreeSpace(std::uint64_t{1} << 40);
    installServices();
    // The registry's start-up restore runs before any file is put into its folder (a folder
    // without an index is emptied).
    LRUCacheManager::shared();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;
    // A run's name is the benchmark's, its argument and its options ("…/1000/min_time:1.000").
    auto timeOf = [&](const std::string& name) -> double {
        for (const auto& [run, time] : t) {
            if (run == name || run.rfind(name + "/", 0) == 0) return time;
        }
        return -1;
    };
    auto ratio = [&](const std::string& a, const std::string& b) {
        const double top = timeOf(a), bottom = timeOf(b);
        return top > 0 && bottom > 0 ? top / bottom : -1.0;
    };
    printRatio("lru_add_per_op_10k_over_1k", ratio("BM_LRUAdd/10000", "BM_LRUAdd/1000"), "add at 1k entries; goal <= 1.5");
    printRatio("lru_lookup_per_op_10k_over_1k", ratio("BM_LRULookup/10000", "BM_LRULookup/1000"),
               "lookup at 1k entries; goal <= 1.5");
    printRatio("lru_index_save_load_10k_over_1k", ratio("BM_LRUIndexSaveLoad/10000", "BM_LRUIndexSaveLoad/1000"),
               "save + load at 1k entries; goal <= 12");
    printRatio("range_hit_1mib_throughput", ratio("BM_RangeReference", "BM_RangeHit"),
               "pread of the same 1 MiB; goal >= 0.5");
    // Per resource: the run of 1000 resources does ten times the work of the run of 100.
    printRatio("cached_report_per_resource_1k_over_100", ratio("BM_CachedReport/1000", "BM_CachedReport/100") / 10,
               "the same report for 100 resources; goal <= 1.5");

    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
    return 0;
}
