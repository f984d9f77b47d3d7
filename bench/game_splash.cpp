// Game splash loads against the local HTTPS backend:
//
// splash_100_loads    100 first starts of different games (each fetches, delivers and keeps its
//                     splash image), all started at once ÷ the same 100 fetches and atomic
//                     writes run by hand on four threads of the same client session.
// splash_100_threads  the most threads the process gained during those loads ÷ the most it
//                     gained during the four-thread reference: at most 1 means the loads ran on
//                     no more than four threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/games/GameSplashCache.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr int kSplashGames = 100;
constexpr int kReferenceThreads = 4;

int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

// Samples the process's thread count while it lives; `peakGain` is the most above the count
// when it started.
class ThreadPeak {
public:
    ThreadPeak() : baseline_(processThreads()), sampler_([this] { sample(); }) {}
    ~ThreadPeak() { stop(); }
    int peakGain() {
        stop();
        return peak_.load() - baseline_ - 1; // the sampler itself
    }

private:
    void sample() {
        while (!stopped_.load()) {
            const int now = processThreads();
            if (now > peak_.load()) peak_.store(now);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    void stop() {
        stopped_.store(true);
        if (sampler_.joinable()) sampler_.join();
    }
    const int baseline_;
    std::atomic<int> peak_{0};
    std::atomic<bool> stopped_{false};
    std::thread sampler_;
};

class SplashBench {
public:
    static SplashBench& shared() {
        static SplashBench* bench = new SplashBench();
        return *bench;
    }

    testing::LocalBackend backend{{true, testing::TestCertificates::KeyType::rsa,
                                   testing::TestCertificates::LeafKind::caSigned, false}};
    Data splash;

    std::string address(int index) const { return backend.baseURL() + "/media/splash/" + std::to_string(index) + ".png"; }

    std::vector<std::shared_ptr<Game>> freshGames() {
        platform::FileManager::defaultManager().removeItem(NSFileManager::gamesPath());
        std::vector<std::shared_ptr<Game>> games;
        for (int i = 0; i < kSplashGames; ++i) {
            auto game = std::make_shared<Game>("bench-" + std::to_string(i));
            GameResource resource;
            resource.url = address(i);
            resource.size = static_cast<std::int64_t>(splash.size());
            resource.sha1 = sha1(splash);
            game->splashScreen = resource;
            games.push_back(std::move(game));
        }
        return games;
    }

    /// Starts every load at once and pumps until all delivered; false when one delivered none.
    bool loadAll(const std::vector<std::shared_ptr<Game>>& games) {
        int delivered = 0;
        int images = 0;
        for (const auto& game : games) {
            GameSplashCache::loadSplashImage(game, [&](platform::Image::Pointer image) {
                ++delivered;
                if (image) ++images;
            });
        }
        platform::MainQueue::shared().waitPumping([&] { return delivered == kSplashGames; }, 60);
        return images == kSplashGames;
    }

    /// The same fetches and writes by hand on four threads.
    bool fetchByHand(const std::vector<std::shared_ptr<Game>>& games) {
        auto session = NetworkService::shared().createURLSessionIfNeeded();
        platform::FileManager::defaultManager().createDirectory(
            NSFileManager::gamesPath() + "/" + GameSplashCache::splashFolderName, true);
        std::atomic<int> written{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kReferenceThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = t; i < kSplashGames; i += kReferenceThreads) {
                    auto answer = std::make_shared<std::promise<std::optional<Data>>>();
                    auto future = answer->get_future();
                    platform::URLRequest request(platform::URL::makeWeb(address(i)).value(),
                                                 platform::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, 15);
                    auto task = session->dataTask(std::move(request), [answer](std::optional<Data> data, auto response, auto error) {
                        answer->set_value(!error && response && response->statusCode == 200 ? data : std::nullopt);
                    });
                    task->resume();
                    auto data = future.get();
                    if (data && platform::FileManager::defaultManager().writeData(
                                    *data, GameSplashCache::splashFilePath(*games[static_cast<std::size_t>(i)]), true)) {
                        ++written;
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        return written == kSplashGames;
    }

private:
    SplashBench() {
        splash = *platform::base64Decode(
            "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAAAAAC4HznGAAAADklEQVR4nGNoaGhgAGIADAgDAcWhuYYAAAAASUVORK5CYII=");
        backend.route("GET", testing::RouteMatch::prefix("/media/splash/"),
                      testing::BackendAnswer::bytes(std::string(splash.begin(), splash.end()), "image/png"));
        prepareHost("game-splash");
        pointAt(backend.host(), backend.caBundlePath(), "bench-user");
        // Warm the client session and its connections once.
        auto games = freshGames();
        if (!loadAll(games) || !fetchByHand(games)) {
            std::fprintf(stderr, "bench: the splash loads failed\n");
            std::exit(1);
        }
    }
};

// Lets idle queue workers of the last phase end, so that the next one starts from a quiet process.
void quiet() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

void SplashLoads(benchmark::State& state) {
    SplashBench& bench = SplashBench::shared();
    for (auto _ : state) {
        auto games = bench.freshGames();
        quiet();
        bool ok = true;
        int loadThreads = 0;
        const double loads = secondsOf([&] {
            ThreadPeak peak;
            ok = bench.loadAll(games);
            loadThreads = peak.peakGain();
        });
        games = bench.freshGames();
        quiet();
        int referenceThreads = 0;
        const double reference = secondsOf([&] {
            ThreadPeak peak;
            ok = ok && bench.fetchByHand(games);
            referenceThreads = peak.peakGain();
        });
        if (!ok || reference <= 0 || referenceThreads <= 0) {
            failFigure(state, "splash_100_loads: a load failed");
            return;
        }
        state.SetIterationTime(loads);
        Figures::shared().add("splash_100_loads", loads / reference,
                              "the same 100 fetches and atomic writes by hand on 4 threads of the client's session", 1.3);
        Figures::shared().add("splash_100_threads", static_cast<double>(loadThreads) / referenceThreads,
                              "threads gained by the 4-thread reference", 1.0);
        Figures::shared().note("splash_100_threads", "threads gained (last run): loads " + std::to_string(loadThreads) +
                                                         ", reference " + std::to_string(referenceThreads));
        Figures::shared().note("splash_100_time", std::to_string(static_cast<int>(loads * 1e3)) + " ms for 100 loads, " +
                                                      std::to_string(static_cast<int>(reference * 1e3)) +
                                                      " ms by hand (last run)");
    }
}
BENCHMARK(SplashLoads)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
