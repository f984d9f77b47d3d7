// The game page's bridge and asset schemes, under the real clock:
//
// game_image_hit_main_time  main-thread CPU time of a 10 MB picked image served through
//                           "assets-image" ÷ the same for a 10 KB image (the file is read off
//                           the main thread, so the main thread's share hardly grows).
// game_log_dispatch         a "logHandler" message through the game table (checks, game record,
//                           notification, log line) ÷ a bare JSON parse of the same body text.
//
// Not measured here: the peak memory of a streamed video (the headless scheme task keeps
// every chunk it receives for the tests, so the process holds the whole file whatever the
// handler does).
#include <time.h>

#include <chrono>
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
        view = platform::WebView::create({}, configuration);
    }

    // Main-thread CPU seconds from the request to its finished answer.
    double hit(const std::string& path) {
        const double start = threadSeconds();
        auto answer = platform::WebViewDriver::runSchemeRequest(
            *view, platform::URLRequest(*platform::URL::make("assets-image://" + path)), 30);
        const double spent = threadSeconds() - start;
        if (!answer || answer->state != platform::URLSchemeTask::State::finished) return -1;
        return spent;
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
