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
// After the Google Benchmark table each ratio is printed as "RATIO <name> <value> (<reference>)".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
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

using namespace kestrevane;
using Seconds = std::chrono::duration<double>;
using Steady = std::chrono::steady_clock;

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

void setItems(benchmark::State& state, double items) { state.counters["items"] = items; }

// Recording events while a request is in flight: bursts of 20 events, each burst one turn of
// the main queue with its user-defaults write.
void BM_EventEnqueue(benchmark::State& state) {
    auto& env = environment();
    constexpr int kTurns = 5;
    constexpr int kPerTurn = 20;
    for (auto _ : state) {
        env.backend->holdAnswers();
        auto& queue = queueOver(static_cast<std::size_t>(state.range(0)));
        platform::MainQueue::shared().runUntilIdle();
        platform::UserDefaults::standard().synchronize();
        const auto begin = Steady::now();
        for (int turn = 0; turn < kTurns; ++turn) {
            for (int i = 0; i < kPerTurn; ++i) queue.addEvent("open", {{"i", "1234"}, {"w", "list"}, {"f", ""}}, false);
            platform::MainQueue::shared().runUntilIdle();
        }
        state.SetIterationTime(Seconds(Steady::now() - begin).count());
        StatisticsTestAccess::reset();
        env.backend->releaseAnswers();
        platform::UserDefaults::standard().synchronize();
    }
    setItems(state, kTurns * kPerTurn);
}
BENCHMARK(BM_EventEnqueue)->Arg(1000)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sending stored events one after another to the local backend.
void BM_EventDrain(benchmark::State& state) {
    auto& env = environment();
    constexpr std::size_t kSent = 200;
    for (auto _ : state) {
        env.backend->holdAnswers();
        queueOver(static_cast<std::size_t>(state.range(0)));
        const std::size_t before = env.backend->requestCount() + 1;
        pumpUntil([&] { return env.backend->requestCount() >= before; });
        const auto begin = Steady::now();
        env.backend->releaseAnswers();
        pumpUntil([&] { return env.backend->requestCount() >= before + kSent; });
        state.SetIterationTime(Seconds(Steady::now() - begin).count());
        StatisticsTestAccess::reset();
        platform::MainQueue::shared().runFor(0.05);
    }
    setItems(state, kSent);
}
BENCHMARK(BM_EventDrain)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Timings of one kind all started in the same second.
void BM_TimingStart(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const double date = platform::Clock::shared().now();
    for (auto _ : state) {
        StatisticsTestAccess::reset();
        auto& profiling = ProfilingManager::shared();
        const auto begin = Steady::now();
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(profiling.startTask(TimingKind::apiStory, std::nullopt, date));
        state.SetIterationTime(Seconds(Steady::now() - begin).count());
    }
    setItems(state, count);
}
BENCHMARK(BM_TimingStart)->Arg(10)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimingStart)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kRows = 10000;

// A flush of 10,000 pending reading rows (impressions of as many stories): the hash of the
// batch and its hand-over to the network client's queue.
void BM_ReadingFlush(benchmark::State& state) {
    environment();
    auto& network = NetworkService::shared();
    for (auto _ : state) {
        StatisticsTestAccess::reset();
        auto& reading = StatisticService::shared();
        reading.setSendStatistic(true);
        for (int i = 0; i < kRows; ++i) reading.addImpression(std::to_string(100000 + i), nullptr, "list");
        const auto begin = Steady::now();
        reading.flush();
        state.SetIterationTime(Seconds(Steady::now() - begin).count());
        pumpUntil([&] { return network.queuedTaskCount() == 0 && !network.performTask(); });
    }
    setItems(state, 1);
}
BENCHMARK(BM_ReadingFlush)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The reference: the same rows serialised by nlohmann::json alone.
void BM_RowsSerialisedByNlohmann(benchmark::State& state) {
    std::vector<std::vector<std::int64_t>> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back({5, i, 100000 + i});
    for (auto _ : state) {
        const auto begin = Steady::now();
        benchmark::DoNotOptimize(nlohmann::json(rows).dump());
        state.SetIterationTime(Seconds(Steady::now() - begin).count());
    }
    setItems(state, 1);
}
BENCHMARK(BM_RowsSerialisedByNlohmann)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Keeps the real time per item of every run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            auto items = run.counters.find("items");
            const double perItem = items == run.counters.end() || items->second.value <= 0 ? 1 : items->second.value;
            seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations) / perItem;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio(const std::string& name, const std::string& measured, const std::string& reference,
                    const std::string& label) const {
        auto m = seconds_.find(measured);
        auto r = seconds_.find(reference);
        if (m == seconds_.end() || r == seconds_.end() || r->second <= 0) return;
        std::printf("RATIO %s %.2f (%s)\n", name.c_str(), m->second / r->second, label.c_str());
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("statistics_enqueue_10k_vs_1k", "BM_EventEnqueue/10000/iterations:10/manual_time",
                        "BM_EventEnqueue/1000/iterations:10/manual_time", "enqueue with 1k stored");
    reporter.printRatio("statistics_drain_10k_vs_1k", "BM_EventDrain/10000/iterations:5/manual_time",
                        "BM_EventDrain/1000/iterations:5/manual_time", "drain with 1k stored");
    reporter.printRatio("profiling_start_10k_vs_10", "BM_TimingStart/10000/iterations:10/manual_time",
                        "BM_TimingStart/10/iterations:2000/manual_time", "10 starts in one second");
    reporter.printRatio("statistics_flush_10k_rows", "BM_ReadingFlush/iterations:20/manual_time",
                        "BM_RowsSerialisedByNlohmann/iterations:20/manual_time", "nlohmann::json serialisation");
    benchmark::Shutdown();
    return 0;
}
