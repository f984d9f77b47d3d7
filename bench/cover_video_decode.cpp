// Video covers decoding real pictures, under the real clock:
//
// cover_video_decode   processor time per frame shown while 4 cover layers play the 720p
//                      H.264 film at once (decoding, conversion to BGRA, pacing, the hand-over
//                      to the main queue) ÷ processor time per frame of a bare GStreamer
//                      pipeline decoding the same file to an app sink in BGRA as fast as it can.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/VideoFixtures.h"

namespace kestrevane::bench {
namespace {

constexpr int kCovers = 4;
constexpr double kPlaySeconds = 3.0;

// Processor seconds the process used so far, every thread counted.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PerFrame {
    double seconds = 0;
    std::uint64_t frames = 0;
};

// The covers playing: processor time per frame they showed, once every cover shows frames.
PerFrame playCovers(const platform::URL& film) {
    std::vector<std::shared_ptr<KSVVideoPlayerLayer>> layers;
    for (int i = 0; i < kCovers; ++i) {
        layers.push_back(KSVVideoPlayerLayer::create());
        layers.back()->play(film);
    }
    auto& main = platform::MainQueue::shared();
    auto shown = [&] {
        std::uint64_t total = 0;
        for (const auto& layer : layers) total += layer->enqueuedCount();
        return total;
    };
    main.waitPumping([&] {
        for (const auto& layer : layers)
            if (layer->enqueuedCount() < 5) return false;
        return true;
    }, 10);
    const auto framesBefore = shown();
    const double before = processorSeconds();
    main.runFor(kPlaySeconds);
    PerFrame run{processorSeconds() - before, shown() - framesBefore};
    for (const auto& layer : layers) layer->stop();
    main.runFor(0.2); // the pumps end
    if (run.frames) run.seconds /= static_cast<double>(run.frames);
    return run;
}

// A bare pipeline decoding the whole file to BGRA pictures as fast as it can.
PerFrame barePipeline(const std::string& path) {
    GError* error = nullptr;
    const std::string description = "filesrc location=\"" + path +
                                    "\" ! decodebin ! videoconvert ! appsink name=sink sync=false max-buffers=4 "
                                    "caps=video/x-raw,format=BGRA";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        if (error) g_error_free(error);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    const double before = processorSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    PerFrame run;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        ++run.frames;
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    run.seconds = processorSeconds() - before;
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (run.frames) run.seconds /= static_cast<double>(run.frames);
    return run;
}

void CoverVideoDecode(benchmark::State& state) {
    prepareHost("cover_video_decode");
    gst_init(nullptr, nullptr);
    std::string why;
    const std::string path = testing::filmPath(testing::Film::h264Mp4720p, &why);
    if (path.empty()) return failFigure(state, "cover_video_decode: no film (" + why + ")");
    const auto film = platform::URL::fileURL(path);
    for (auto _ : state) {
        const PerFrame covers = playCovers(film);
        const PerFrame bare = barePipeline(path);
        state.SetIterationTime(kPlaySeconds);
        if (covers.frames == 0 || bare.frames == 0 || bare.seconds <= 0)
            return failFigure(state, "cover_video_decode: nothing decoded");
        Figures::shared().add("cover_video_decode", covers.seconds / bare.seconds,
                              "processor time per frame of a bare pipeline to an app sink in BGRA", 1.3);
        Figures::shared().note("cover_video_decode",
                               std::to_string(covers.seconds * 1e3).substr(0, 5) + " ms per frame with " +
                                   std::to_string(kCovers) + " covers (" + std::to_string(covers.frames) + " frames), " +
                                   std::to_string(bare.seconds * 1e3).substr(0, 5) + " ms bare (" +
                                   std::to_string(bare.frames) + " frames) (last run)");
    }
}
BENCHMARK(CoverVideoDecode)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
