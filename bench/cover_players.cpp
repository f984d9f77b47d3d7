// Video covers under the real clock, every cover looping the 25 frames-per-second colour film:
//
// cover_players_threads_per_cover  threads each of 20 playing covers adds to the process ÷ the
//                                  threads of one open decoder (its pipeline's streaming
//                                  threads): the covers share one decoding queue and add no
//                                  thread of their own;
// cover_players_hops_20_vs_1       main-queue hops per cover per second with 20 covers ÷ with
//                                  one (each cover hops once per frame whatever the count).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/VideoFixtures.h"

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

const platform::URL& coverFilm() {
    static const platform::URL url = platform::URL::fileURL(testing::filmPath(testing::Film::h264Mp4));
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
        layers.back()->play(coverFilm());
    }
    auto& main = platform::MainQueue::shared();
    main.runFor(0.3); // every cover has started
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

// Threads of one open decoder of the film, beside the process's own.
std::size_t decoderThreads(std::size_t idle) {
    auto opened = platform::VideoFrameSource::open(coverFilm());
    if (opened.isFailure() || !opened.value()->nextFrame()) return 0;
    const std::size_t open = processThreads();
    return open > idle ? open - idle : 0;
}

void CoverThreads(benchmark::State& state) {
    prepareHost("cover_players");
    if (coverFilm().path().empty()) return failFigure(state, "cover players: no film");
    playCovers(1); // what the first film loads stays for the process
    for (auto _ : state) {
        const std::size_t idle = processThreads();
        const std::size_t decoder = decoderThreads(idle);
        const CoverRun many = playCovers(20);
        const CoverRun one = playCovers(1);
        state.SetIterationTime(kCoverWindowSeconds);
        if (decoder == 0 || one.hopsPerCoverPerSecond <= 0) return failFigure(state, "cover players: nothing played");
        const double perCover = (static_cast<double>(many.threads) - static_cast<double>(idle)) / 20;
        Figures::shared().add("cover_players_threads_per_cover", perCover / static_cast<double>(decoder),
                              "threads of one open decoder", 1.0);
        Figures::shared().add("cover_players_hops_20_vs_1", many.hopsPerCoverPerSecond / one.hopsPerCoverPerSecond,
                              "main-queue hops per cover per second with 1 cover", 1.1);
        Figures::shared().note("cover_players_hops",
                               std::to_string(many.hopsPerCoverPerSecond).substr(0, 5) + " hops/s per cover with 20, " +
                                   std::to_string(one.hopsPerCoverPerSecond).substr(0, 5) + " with 1; frame rate " +
                                   std::to_string(static_cast<int>(kCoverFrameRate)) + " (last run)");
        Figures::shared().note("cover_players_threads", std::to_string(many.threads) + " threads with 20 covers, " +
                                                            std::to_string(idle) + " with none, " +
                                                            std::to_string(decoder) + " per open decoder (last run)");
    }
}
BENCHMARK(CoverThreads)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
