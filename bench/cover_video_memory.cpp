// Video covers decoding real pictures, under the real clock:
//
// cover_video_memory   resident growth per cover while 4 cover layers play the 720p H.264
//                      film ÷ the bytes of one of its decoded frames (1280 × 720 BGRA): what a
//                      playing cover holds (its decoder, its pictures on their way and shown)
//                      in frames.
// GStreamer and its decoders are loaded first by a small film; each sample's baseline is the
// resident size right before its covers start, with the memory the allocator kept of earlier
// samples given back, so each sample counts what its covers make resident.
#include <malloc.h>

#include <algorithm>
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

constexpr int kCovers = 4;
constexpr double kFrameBytes = 1280.0 * 720.0 * 4.0;

// Loads what any film needs once per process (GStreamer, its demuxer, decoder and converter)
// with a small film.
void loadDecoders() {
    static const bool loaded = [] {
        auto& main = platform::MainQueue::shared();
        auto layer = KSVVideoPlayerLayer::create();
        layer->play(platform::URL::fileURL(testing::filmPath(testing::Film::h264Mp4)));
        main.waitPumping([&] { return layer->enqueuedCount() >= 5; }, 10);
        layer->stop();
        layer.reset();
        main.runFor(0.3);
        return true;
    }();
    (void)loaded;
}

// The resident size now, with the memory the allocator keeps unused given back first.
long long residentNow() {
    ::malloc_trim(0);
    return statusBytes("VmRSS");
}

// The most resident the process is while the covers play, sampled over a second of playing.
long long residentWhilePlaying(const platform::URL& film) {
    std::vector<std::shared_ptr<KSVVideoPlayerLayer>> layers;
    for (int i = 0; i < kCovers; ++i) {
        layers.push_back(KSVVideoPlayerLayer::create());
        layers.back()->play(film);
    }
    auto& main = platform::MainQueue::shared();
    main.waitPumping([&] {
        for (const auto& layer : layers)
            if (layer->enqueuedCount() < 5) return false;
        return true;
    }, 10);
    long long most = 0;
    for (int i = 0; i < 10; ++i) {
        main.runFor(0.1);
        most = std::max(most, statusBytes("VmRSS"));
    }
    for (const auto& layer : layers) layer->stop();
    layers.clear();
    main.runFor(0.3); // the pumps end and their decoders go
    return most;
}

void CoverVideoMemory(benchmark::State& state) {
    prepareHost("cover_video_memory");
    std::string why;
    const std::string path = testing::filmPath(testing::Film::h264Mp4720p, &why);
    if (path.empty() || testing::filmPath(testing::Film::h264Mp4).empty())
        return failFigure(state, "cover_video_memory: no film (" + why + ")");
    const auto film = platform::URL::fileURL(path);
    loadDecoders();
    for (auto _ : state) {
        const long long baseline = residentNow();
        const long long playing = residentWhilePlaying(film);
        state.SetIterationTime(1);
        if (baseline <= 0 || playing <= 0) return failFigure(state, "cover_video_memory: no resident size");
        const double perCover = static_cast<double>(playing - baseline) / kCovers;
        Figures::shared().add("cover_video_memory", perCover / kFrameBytes, "bytes of one decoded 1280 x 720 BGRA frame",
                              6.0);
        Figures::shared().note("cover_video_memory", std::to_string(perCover / (1 << 20)).substr(0, 5) +
                                                         " MiB resident per cover, " + std::to_string(kCovers) +
                                                         " covers playing (last run)");
    }
}
BENCHMARK(CoverVideoMemory)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
