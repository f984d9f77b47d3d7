// Video covers under the real clock, every cover looping a 25 frames-per-second file:
//
// cover_players_threads_20_vs_1   threads of the process while 20 covers play ÷ while one
//                                 plays (all covers share one decoding queue: flat);
// cover_players_hops_20_vs_1      main-queue hops per cover per second with 20 covers ÷ with
//                                 one (each cover hops once per frame whatever the count).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/platform/media/MovieFixtures.h"

namespace kestrevane::bench {
namespace {

constexpr double kCoverWindowSeconds = 1.0;
constexpr double kCoverFrameRate = 25;

std::size_t processThreads() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

const platform::URL& coverMovie() {
    static const platform::URL url = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("kestrevane-bench-cover-" + std::to_string(::getpid()) + ".mp4");
        testing::MovieFixtures::write(path.string(), testing::MovieFixtures::videoMovie(250, 25, 1));
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("kestrevane-bench-cover-" + std::to_string(::getpid()) + ".mp4"),
                                    error);
        });
        return platform::URL::fileURL(path.string());
    }();
    return url;
}

struct CoverRun {
    std::size_t threads = 0;
    double hopsPerCoverPerSecond = 0;
};

// Plays `covers` layers for the window; threads are counted in the middle of it.
CoverRun playCovers(int covers) {
    std::vector<std::shared_ptr<KSVVideoPlayerLayer>> layers;
    for (int i = 0; i < covers; ++i) {
        layers.push_back(KSVVideoPlayerLayer::create());
        layers.back()->play(coverMovie());
    }
    auto& main = platform::MainQueue::shared();
    main.runFor(0.2); // every cover has started
    auto hops = [&] {
        std::uint64_t total = 0;
        for (const auto& layer : layers) total += layer->enqueuedCount() + layer->flushCount();
        return total;
    };
    const auto before = hops();
    CoverRun run;
    const double seconds = secondsOf([&] {
        main.runFor(kCoverWindowSeconds / 2);
        run.threads = processThreads();
        main.runFor(kCoverWindowSeconds / 2);
    });
    run.hopsPerCoverPerSecond = static_cast<double>(hops() - before) / covers / seconds;
    for (const auto& layer : layers) layer->stop();
    main.runFor(0.1); // the pumps end
    return run;
}

void CoverThreads(benchmark::State& state) {
    prepareHost("cover_players");
    for (auto _ : state) {
        const CoverRun many = playCovers(20);
        const CoverRun one = playCovers(1);
        state.SetIterationTime(kCoverWindowSeconds);
        if (one.threads == 0 || one.hopsPerCoverPerSecond <= 0) return failFigure(state, "cover players: nothing played");
        Figures::shared().add("cover_players_threads_20_vs_1", static_cast<double>(many.threads) / one.threads,
                              "threads of the process with 1 cover playing", 1.0);
        Figures::shared().add("cover_players_hops_20_vs_1", many.hopsPerCoverPerSecond / one.hopsPerCoverPerSecond,
                              "main-queue hops per cover per second with 1 cover", 1.1);
        Figures::shared().note("cover_players_hops",
                               std::to_string(many.hopsPerCoverPerSecond).substr(0, 5) + " hops/s per cover with 20, " +
                                   std::to_string(one.hopsPerCoverPerSecond).substr(0, 5) + " with 1; frame rate " +
                                   std::to_string(static_cast<int>(kCoverFrameRate)) + " (last run)");
        Figures::shared().note("cover_players_threads", std::to_string(many.threads) + " threads with 20 covers, " +
                                                            std::to_string(one.threads) + " with 1 (last run)");
    }
}
BENCHMARK(CoverThreads)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
