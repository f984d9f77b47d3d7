// The game page's bridge and asset schemes, under the real clock:
//
// game_image_hit_main_time  main-thread CPU time of a 10 MB picked image served through
//                           "assets-image" ÷ the same for a 10 KB image (the file is read and
//                           freed off the main thread, so the main thread's share hardly grows).
// game_video_stream_peak    the growth of the process's peak resident size while a 100 MB
//                           picked video streams through "assets-video" to its end ÷ the same
//                           for a 1 MiB video (one chunk). The page's task plays the stream and
//                           keeps none of it, as a web engine does.
// game_log_dispatch         a "logHandler" message through the game table (checks, game record,
//                           notification, log line) ÷ a bare JSON parse of the same body text.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScriptBridge.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::bench {
namespace {

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct ImageHost {
    std::shared_ptr<platform::WebView> view;
    std::string small;
    std::string large;

    ImageHost() {
        prepareHost("game-bridge");
        platform::WebViewDriver::install();
        const std::string folder = NSFileManager::assetsCachePath();
        platform::FileManager::defaultManager().createDirectory(folder, true);
        small = folder + "/small.png";
        large = folder + "/large.png";
        platform::FileManager::defaultManager().writeData(Data(10 * 1000, 's'), small);
        platform::FileManager::defaultManager().writeData(Data(10 * 1000 * 1000, 'l'), large);
        platform::WebViewConfiguration configuration;
        configuration.setURLSchemeHandler(AssetsImageSchemeHandler::make(), AssetsImageSchemeHandler::scheme);
        configuration.setURLSchemeHandler(AssetsVideoSchemeHandler::make(), AssetsVideoSchemeHandler::scheme);
        view = platform::WebView::create({}, configuration);
    }

    // Main-thread CPU seconds from the request to its finished answer; the page shows the
    // image and keeps no copy of the bytes.
    double hit(const std::string& path) {
        const double start = threadSeconds();
        auto answer = platform::WebViewDriver::runSchemeRequest(
            *view, platform::URLRequest(*platform::URL::make("assets-image://" + path)), 30,
            platform::URLSchemeTask::Body::counted);
        const double spent = threadSeconds() - start;
        if (!answer || answer->state != platform::URLSchemeTask::State::finished) return -1;
        return spent;
    }

    // A picked video of `bytes` bytes, written a chunk at a time.
    std::string video(const std::string& name, std::size_t bytes) {
        const std::string path = NSFileManager::assetsCachePath() + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string chunk(BaseSchemeHandler::chunkSize, 'v');
        for (std::size_t left = bytes; left > 0;) {
            const std::size_t part = std::min(left, chunk.size());
            out.write(chunk.data(), static_cast<std::streamsize>(part));
            left -= part;
        }
        return out ? path : std::string();
    }

    // How far the peak resident size rose while the video at `path` streamed to its end (the
    // task counts what it plays), or -1 when it did not end whole.
    long long streamPeak(const std::string& path, std::size_t bytes) {
        ::malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        if (before < 0 || !resetPeakResidentSize()) return -1;
        auto answer = platform::WebViewDriver::runSchemeRequest(
            *view, platform::URLRequest(*platform::URL::make("assets-video://" + path)), 120,
            platform::URLSchemeTask::Body::counted);
        const long long peak = statusBytes("VmHWM");
        if (!answer || answer->state != platform::URLSchemeTask::State::finished || answer->bodyLength() != bytes)
            return -1;
        return std::max(peak - before, 1LL);
    }
};

ImageHost& imageHost() {
    static ImageHost host;
    return host;
}

void ImageHit(benchmark::State& state) {
    auto& host = imageHost();
    for (auto _ : state) {
        const double reference = host.hit(host.small);
        const double measured = host.hit(host.large);
        if (reference <= 0 || measured < 0) {
            failFigure(state, "game_image_hit_main_time: an image was not served");
            return;
        }
        state.SetIterationTime(measured);
        Figures::shared().add("game_image_hit_main_time", measured / reference, "a 10 KB image", 2);
    }
}
BENCHMARK(ImageHit)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void VideoStreamPeak(benchmark::State& state) {
    auto& host = imageHost();
    constexpr std::size_t kLong = 100 * 1000 * 1000;
    constexpr std::size_t kShort = BaseSchemeHandler::chunkSize;
    static const std::string longVideo = host.video("long.mp4", kLong);
    static const std::string shortVideo = host.video("short.mp4", kShort);
    if (longVideo.empty() || shortVideo.empty()) {
        failFigure(state, "game_video_stream_peak: the videos could not be written");
        return;
    }
    // Blocks of a chunk's size come from the system and go back to it when freed, so that what
    // one stream leaves behind in the allocator does not hide what the next one holds.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kShort / 4));
    host.streamPeak(shortVideo, kShort); // the streaming thread starts
    for (auto _ : state) {
        const long long reference = host.streamPeak(shortVideo, kShort);
        long long measured = -1;
        const double seconds = secondsOf([&] { measured = host.streamPeak(longVideo, kLong); });
        if (reference < 0 || measured < 0) {
            failFigure(state, "game_video_stream_peak: a video did not stream to its end, or the peak resident "
                              "size cannot be measured here");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("game_video_stream_peak", static_cast<double>(measured) / static_cast<double>(reference),
                              "the same for a 1 MiB video", 3);
        Figures::shared().note("game_video_stream_peak", "peak growth " + std::to_string(measured / 1024) +
                                                             " KiB for 100 MB, " + std::to_string(reference / 1024) +
                                                             " KiB for 1 MiB (last run)");
    }
}
BENCHMARK(VideoStreamPeak)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void LogDispatch(benchmark::State& state) {
    imageHost();
    auto reader = GameReader::create(std::make_shared<Game>("bench"), nullptr, [] {});
    const std::string text(1000, 'x');
    const std::string body = "\"" + text + "\"";
    const platform::ScriptMessage message{"logHandler", nlohmann::json(text), {}};
    const auto& table = GameScriptBridge::table(false);
    constexpr int kMessages = 2000;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        std::size_t parsed = 0;
        for (int i = 0; i < kMessages; ++i) parsed += nlohmann::json::parse(body).get_ref<const std::string&>().size();
        const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) table.dispatch(*reader, message);
        const double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        benchmark::DoNotOptimize(parsed);
        state.SetIterationTime(measured);
        Figures::shared().add("game_log_dispatch", measured / reference, "a bare parse of the body", 1.5);
    }
}
BENCHMARK(LogDispatch)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
