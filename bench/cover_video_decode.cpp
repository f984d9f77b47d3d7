// Video covers decoding real pictures, under the real clock:
//
// cover_video_decode   processor time per frame shown while 4 cover layers play the 720p
//                      H.264 film at once (decoding, pacing, the hand-over to the main queue;
//                      pictures stay in the decoder's layout until they are drawn) ÷ processor
//                      time per frame of a bare GStreamer pipeline decoding the same file to an
//                      app sink in BGRA as fast as it can.
// Beside it, a note of what drawing then costs on the main thread: a cover's 720p frame drawn
// filling a cell at 3 pixels a point, one smaller than the film (110 × 180 points) and one
// larger (180 × 320), from the decoder's picture (the part that shows converted at the size it
// shows at, no larger than the film) and from a BGRA picture of the same frame (scaled by the
// drawing).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"
#include "KestrevaneSDK/platform/media/VideoPicture.h"
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"
#include "KestrevaneSDK/platform/ui/View.h"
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

// A picture's pixels converted to BGRA and kept.
struct ConvertedPicture : platform::VideoPicture {
    std::vector<std::uint8_t> storage;
    explicit ConvertedPicture(const platform::VideoPicture& from) {
        width = from.width;
        height = from.height;
        stride = static_cast<std::size_t>(width) * 4;
        storage.resize(stride * static_cast<std::size_t>(height));
        if (!platform::convertPicturePart(from, 0, 0, width, height, storage.data(), width, height, stride)) width = 0;
        bytes = storage.data();
    }
};

constexpr int kDraws = 30;

// Seconds per drawing of a cell of `size` at 3 pixels a point, filled by `frame`.
double drawSeconds(const platform::VideoFrame& frame, const platform::Rect& size) {
    auto cell = std::make_shared<platform::View>(size);
    auto layer = platform::SampleBufferDisplayLayer::create();
    layer->setFrame(size);
    layer->setVideoGravity(platform::LayerVideoGravity::resizeAspectFill);
    layer->enqueue(frame);
    cell->layer()->addSublayer(layer);
    platform::RenderOptions options;
    options.scale = 3;
    bool drawn = true;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kDraws; ++i) drawn = platform::ViewRenderer::render(*cell, options).isSuccess() && drawn;
    });
    return drawn ? seconds / kDraws : -1;
}

void CoverVideoDraw(benchmark::State& state) {
    prepareHost("cover_video_draw");
    std::string why;
    const std::string path = testing::filmPath(testing::Film::h264Mp4720p, &why);
    if (path.empty()) return failFigure(state, "cover_video_draw: no film (" + why + ")");
    if (!platform::ViewRenderer::isAvailable()) return failFigure(state, "cover_video_draw: the build draws nothing");
    auto opened = platform::VideoFrameSource::open(path);
    if (opened.isFailure()) return failFigure(state, "cover_video_draw: " + opened.error().message);
    auto frame = opened.value()->nextFrame();
    if (!frame || !frame->picture) return failFigure(state, "cover_video_draw: no picture");
    platform::VideoFrame asBGRA = *frame;
    asBGRA.picture = std::make_shared<ConvertedPicture>(*frame->picture);
    const struct {
        const char* key;
        platform::Rect size;
    } cells[] = {{"cover_video_draw_small_cell", platform::Rect(0, 0, 110, 180)},
                 {"cover_video_draw_large_cell", platform::Rect(0, 0, 180, 320)}};
    for (auto _ : state) {
        double total = 0;
        for (const auto& cell : cells) {
            const double decoded = drawSeconds(*frame, cell.size), bgra = drawSeconds(asBGRA, cell.size);
            if (decoded <= 0 || bgra <= 0) return failFigure(state, "cover_video_draw: a drawing failed");
            total += decoded;
            Figures::shared().note(cell.key, "a 720p frame filling " + std::to_string(int(cell.size.width())) + " x " +
                                                 std::to_string(int(cell.size.height())) + " points at 3 pixels a point: " +
                                                 std::to_string(decoded * 1e3).substr(0, 5) +
                                                 " ms from the decoder's picture, " +
                                                 std::to_string(bgra * 1e3).substr(0, 5) +
                                                 " ms from a BGRA picture of it (last run)");
        }
        state.SetIterationTime(total);
    }
}
BENCHMARK(CoverVideoDraw)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
