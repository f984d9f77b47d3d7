// Statistics benchmarks. Each goal is a ratio against a reference measured in the same run:
//
//   statistics_enqueue_10k_vs_1k   recording an event with 10,000 events stored / with 1,000
//                                  stored (bursts of events per main-queue turn, the turn's
//                                  user-defaults write included)                    goal <= 2
//   statistics_drain_10k_vs_1k     sending one stored event to the local backend with 10,000
//                                  stored / with 1,000 stored                        goal <= 1.5
//   profiling_start_10k_vs_10      starting one timing when 10,000 of one kind start in one
//                                  second / when 10 do                              goal <= 2
//   statistics_flush_10k_rows      handing 10,000 reading rows to the network client /
//                                  serialising the same rows with nlohmann::json     goal <= 2
//
// Each figure is printed after the Google Benchmark table (see bench/BenchSupport.h).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "testing/LocalBackend.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/statistics/StatisticsTestAccess.h"
#include "bench/BenchSupport.h"

using namespace kestrevane;

namespace {

constexpr double kStartDate = 1772443800;

// The process's folders, the virtual clock, and a local backend playing the API and
// statistics hosts with an open session.
struct BenchEnvironment {
    std::string folder;
    std::unique_ptr<testing::LocalBackend> backend;

    BenchEnvironment() {
        std::string pattern = platform::FileManager::temporaryDirectory() + "/statistics-bench-XXXXXX";
        folder = ::mkdtemp(pattern.data()) ? pattern : platform::FileManager::temporaryDirectory();
        platform::FileManager::setCachesRoot(folder + "/caches");
        platform::UserDefaults::setStandardFilePath(folder + "/defaults.json");
        platform::Clock::shared().useVirtualTime(kStartDate);
        installServices();
        Kestrevane::shared().isLoggingEnabled = false;

        backend = std::make_unique<testing::LocalBackend>();
        backend->route("GET", testing::RouteMatch::prefix("/stat/"), testing::BackendAnswer::empty(200));
        backend->route("POST", "/v2/session/update", testing::BackendAnswer::json({{"status", "ok"}}));
        auto& network = NetworkService::shared();
        network.setCABundlePath(backend->caBundlePath());
        network.setServiceKey(testing::ServiceKeyMaker::make(backend->host()));
        network.setSettings(Settings("bench-user", std::nullopt, false, {}));
        network.setSession(Session{"bench-session", 3600, static_cast<std::int64_t>(kStartDate) + 3600});
        StatisticsTestAccess::setEventStatisticHosts(backend->host(), backend->host());
    }
    ~BenchEnvironment() {
        StatisticsTestAccess::reset();
        backend->stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchEnvironment& environment() {
    static BenchEnvironment shared;
    return shared;
}

void pumpUntil(const std::function<bool()>& done) { platform::MainQueue::shared().waitPumping(done, 60); }

// A fresh event queue over `count` stored events, armed with the bench session (it starts
// sending the first one).
StatisticManager& queueOver(std::size_t count) {
    StatisticsTestAccess::reset();
    const std::string data = R"({"event":"seed","payload":{"i":"1234","si":"0","f":""},"environment":"",)"
                             R"("user_id":"bench-user","session_id":"bench-session","timestamp":1772443800})";
    platform::PlistValue::Dictionary entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.emplace(platform::UUID::timeOrdered().uuidString(),
                        platform::PlistValue::Dictionary{{"event", "seed"}, {"data", data}});
    }
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(platform::PlistValue(std::move(entries)), StatisticManager::dataKey);
    defaults.synchronize();
    auto& queue = StatisticManager::shared();
    queue.setSendStatistic(true);
    queue.start("bench-user", "bench-session");
    return queue;
}

// Recording events while a request is in flight: bursts of 20 events, each burst one turn of
// the main queue with its user-defaults write. Seconds for all of them.
double enqueueSeconds(std::size_t stored) {
    auto& env = environment();
    constexpr int kTurns = 20;
    constexpr int kPerTurn = 20;
    env.backend->holdAnswers();
    auto& queue = queueOver(stored);
    platform::MainQueue::shared().runUntilIdle();
    platform::UserDefaults::standard().synchronize();
    const double seconds = bench::secondsOf([&] {
        for (int turn = 0; turn < kTurns; ++turn) {
            for (int i = 0; i < kPerTurn; ++i) queue.addEvent("open", {{"i", "1234"}, {"w", "list"}, {"f", ""}}, false);
            platform::MainQueue::shared().runUntilIdle();
        }
    });
    StatisticsTestAccess::reset();
    env.backend->releaseAnswers();
    platform::UserDefaults::standard().synchronize();
    return seconds;
}

void EventEnqueue(benchmark::State& state) {
    bench::sampleRatio(state, "statistics_enqueue_10k_vs_1k", [] { return enqueueSeconds(10000); },
                       [] { return enqueueSeconds(1000); }, "enqueue with 1k stored", 2);
}
BENCHMARK(EventEnqueue)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sending 200 stored events one after another to the local backend. Seconds for all of them.
double drainSeconds(std::size_t stored) {
    auto& env = environment();
    constexpr std::size_t kSent = 200;
    env.backend->holdAnswers();
    queueOver(stored);
    const std::size_t before = env.backend->requestCount() + 1;
    pumpUntil([&] { return env.backend->requestCount() >= before; });
    const double seconds = bench::secondsOf([&] {
        env.backend->releaseAnswers();
        pumpUntil([&] { return env.backend->requestCount() >= before + kSent; });
    });
    StatisticsTestAccess::reset();
    platform::MainQueue::shared().runFor(0.05);
    return seconds;
}

void EventDrain(benchmark::State& state) {
    bench::sampleRatio(state, "statistics_drain_10k_vs_1k", [] { return drainSeconds(10000); },
                       [] { return drainSeconds(1000); }, "drain with 1k stored", 1.5);
}
BENCHMARK(EventDrain)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds per start of `perSecond` timings of one kind all started in the same second, over
// at least 10,000 starts.
double timingStartSeconds(int perSecond) {
    const double date = platform::Clock::shared().now();
    const int rounds = std::max(1, 10000 / perSecond);
    double seconds = 0;
    for (int round = 0; round < rounds; ++round) {
        StatisticsTestAccess::reset();
        auto& profiling = ProfilingManager::shared();
        seconds += bench::secondsOf([&] {
            for (int i = 0; i < perSecond; ++i) {
                benchmark::DoNotOptimize(profiling.startTask(TimingKind::apiStory, std::nullopt, date));
            }
        });
    }
    return seconds / (static_cast<double>(rounds) * perSecond);
}

void TimingStart(benchmark::State& state) {
    bench::sampleRatio(state, "profiling_start_10k_vs_10", [] { return timingStartSeconds(10000); },
                       [] { return timingStartSeconds(10); }, "10 starts in one second", 2);
}
BENCHMARK(TimingStart)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kRows = 10000;

// A flush of 10,000 pending reading rows (impressions of as many stories): the hash of the
// batch and its hand-over to the network client's queue.
double readingFlushSeconds() {
    environment();
    auto& network = NetworkService::shared();
    StatisticsTestAccess::reset();
    auto& reading = StatisticService::shared();
    reading.setSendStatistic(true);
    for (int i = 0; i < kRows; ++i) reading.addImpression(std::to_string(100000 + i), nullptr, "list");
    const double seconds = bench::secondsOf([&] { reading.flush(); });
    pumpUntil([&] { return network.queuedTaskCount() == 0 && !network.performTask(); });
    return seconds;
}

// The reference: the same rows serialised by nlohmann::json alone.
double rowsSerialisedSeconds() {
    std::vector<std::vector<std::int64_t>> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back({5, i, 100000 + i});
    return bench::secondsOf([&] { benchmark::DoNotOptimize(nlohmann::json(rows).dump()); });
}

void ReadingFlush(benchmark::State& state) {
    bench::sampleRatio(state, "statistics_flush_10k_rows", readingFlushSeconds,
                       rowsSerialisedSeconds, "nlohmann::json serialisation", 2);
}
BENCHMARK(ReadingFlush)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

KESTREVANE_BENCH_MAIN()
