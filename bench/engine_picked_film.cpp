// A film a game's user picked, played in a game page of the real web engine through the
// "assets-video" scheme (the page's media reach the player through the library's media
// server, which reads them of the page's own scheme handler):
//
// game_picked_film_memory  MiB by which the host process's peak resident size rose over its
//                          size before the film started, while a picked film of 300 MB played
//                          and was sought to near its end.   goal <= 8 (MiB, not a ratio)
// NOTE game_picked_film_memory  the same for the short film itself (about 100 KB), played and
//                          sought the same way just before: what the engine's own playing takes.
// NOTE game_picked_film_stall  the longest a host item waited on the main queue meanwhile
//                          (goal <= 20 ms; a host thread posts an item every millisecond), for
//                          the 300 MB film and for the short film (the engine's own drawing of
//                          the page's frames runs on the main thread too).
//
// The 300 MB film is the short film (testing/VideoFixtures.h, H.264 in MP4 with its index
// first) rewritten so that its media lie at its end: [ftyp][moov, its chunk offsets
// moved][free: the rest of the 300 MB, left as a hole in the file][mdat]. Playing it reads the
// index at the start and the pictures 300 MB in; the seek reads there too. The player also
// reads the whole file from its start in the background, as it buffers a film it can.
//
// Blocks of a piece's size come from the system and go back to it when freed (as in
// game_bridge), so that what the allocator keeps of earlier pieces does not hide what the road
// holds.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/ZipFixtures.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/platform/runtime/FilePickerModuleStandIn.h"
#include "testing/slide/PageTestHost.h"

namespace kestrevane::bench {
namespace {

constexpr std::uint64_t kFilmBytes = 300ull * 1000 * 1000;
constexpr double kWaitSeconds = 60;
constexpr double kSeekTo = 3.5; // of the film's 4 s

// ---- the film ----------------------------------------------------------------------------------

std::uint32_t big32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}
void putBig32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = char((value >> (24 - 8 * i)) & 0xff);
}
std::uint64_t big64(const std::string& bytes, std::size_t at) {
    return (std::uint64_t(big32(bytes, at)) << 32) | big32(bytes, at + 4);
}
void putBig64(std::string& bytes, std::size_t at, std::uint64_t value) {
    putBig32(bytes, at, std::uint32_t(value >> 32));
    putBig32(bytes, at + 4, std::uint32_t(value));
}

// The boxes in [from, to) of `film`: (offset, size, type); nothing when one does not fit.
struct Box {
    std::size_t at;
    std::size_t size;
    std::size_t header;
    std::string type;
};
std::optional<std::vector<Box>> boxesIn(const std::string& film, std::size_t from, std::size_t to) {
    std::vector<Box> boxes;
    for (std::size_t at = from; at < to;) {
        if (to - at < 8) return std::nullopt;
        std::uint64_t size = big32(film, at);
        std::size_t header = 8;
        if (size == 1) {
            if (to - at < 16) return std::nullopt;
            size = big64(film, at + 8);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || size > to - at) return std::nullopt;
        boxes.push_back({at, static_cast<std::size_t>(size), header, film.substr(at + 4, 4)});
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

// Adds `delta` to every chunk offset (stco, co64) below the box at [from, to); false when the
// index does not read as expected. The index nests a few boxes deep (moov/trak/mdia/minf/stbl).
bool moveChunkOffsets(std::string& film, std::size_t from, std::size_t to, std::uint64_t delta, int depth = 0) {
    const auto boxes = boxesIn(film, from, to);
    if (!boxes || depth > 6) return false;
    for (const auto& box : *boxes) {
        const std::size_t body = box.at + box.header;
        if (box.type == "trak" || box.type == "mdia" || box.type == "minf" || box.type == "stbl") {
            if (!moveChunkOffsets(film, body, box.at + box.size, delta, depth + 1)) return false;
        } else if (box.type == "stco" || box.type == "co64") {
            const std::size_t width = box.type == "stco" ? 4 : 8;
            if (box.size < box.header + 8) return false;
            const std::uint64_t count = big32(film, body + 4);
            if (count > (box.size - box.header - 8) / width) return false;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t entry = body + 8 + i * width;
                if (width == 4) {
                    const std::uint64_t moved = std::uint64_t(big32(film, entry)) + delta;
                    if (moved > 0xffffffffull) return false;
                    putBig32(film, entry, std::uint32_t(moved));
                } else {
                    putBig64(film, entry, big64(film, entry) + delta);
                }
            }
        }
    }
    return true;
}

// Writes the far film at `path`; the reason it could not, or empty.
std::string writeFarFilm(const std::string& path) {
    std::string why;
    const auto source = testing::filmPath(testing::Film::h264Mp4, &why);
    if (source.empty()) return "no film: " + why;
    std::ifstream in(source, std::ios::binary);
    std::string film((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto top = boxesIn(film, 0, film.size());
    if (!top) return "the film's boxes do not read";
    const auto moov = std::find_if(top->begin(), top->end(), [](const Box& box) { return box.type == "moov"; });
    const auto mdat = std::find_if(top->begin(), top->end(), [](const Box& box) { return box.type == "mdat"; });
    if (moov == top->end() || mdat == top->end() || mdat < moov) return "the film's index is not before its media";
    const std::uint64_t hole = kFilmBytes - film.size();
    if (!moveChunkOffsets(film, moov->at + moov->header, moov->at + moov->size, hole)) return "the film's index does not read";
    std::string free(8, '\0');
    putBig32(free, 0, std::uint32_t(hole));
    free.replace(4, 4, "free");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(film.data(), static_cast<std::streamsize>(mdat->at));
    out.write(free.data(), 8);
    // The rest of the free box is a hole.
    out.seekp(static_cast<std::streamoff>(mdat->at + hole));
    out.write(film.data() + mdat->at, static_cast<std::streamsize>(film.size() - mdat->at));
    out.close();
    if (!out) return "the far film could not be written";
    return {};
}

// ---- the main queue's stalls ------------------------------------------------------------------

// A host thread that posts an item to the main queue every millisecond: the longest an item
// waited before it ran is the longest the host's own work would have waited.
class StallProbe {
public:
    StallProbe() : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_] {
            while (!state->stop.load()) {
                const auto posted = Clock::now();
                platform::MainQueue::shared().async([state, posted] {
                    const double waited = std::chrono::duration<double>(Clock::now() - posted).count();
                    state->longest = std::max(state->longest, waited);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    /// Stops posting, lets the items already posted run, and answers the longest wait.
    double finish() {
        state_->stop = true;
        thread_.join();
        platform::MainQueue::shared().waitPumping([] { return platform::MainQueue::shared().pendingCount() == 0; }, 5);
        return state_->longest;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::atomic<bool> stop{false};
        double longest = 0; // main thread only
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// ---- the game page ---------------------------------------------------------------------------

struct GameHost {
    testing::LocalBackend api;
    std::optional<testing::FilePickerModuleStandIn> picker;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> host;
    std::shared_ptr<GameReader> reader;
    std::string film;      // 300 MB
    std::string shortFilm; // the film it was made of
    std::string failure;

    GameHost() {
        prepareHost("engine-picked-film");
        platform::Clock::shared().useRealTime();
        auto factory = platform::webKitEngineFactory();
        if (!factory) {
            failure = "the web engine cannot run here (no display?)";
            return;
        }
        platform::WebEngine::setFactory(std::move(factory));
        testing::resetLibraryForPages(api);
        GameManagerTestAccess::reset(GameManager::shared());
        if (!testing::openPageSession(api)) {
            failure = "the session did not open";
            return;
        }
        picker.emplace(); // the picked-file schemes come with the module
        platform::FileManager::defaultManager().createDirectory(NSFileManager::assetsCachePath(), true);
        film = NSFileManager::assetsCachePath() + "/far.mp4";
        if (failure = writeFarFilm(film); !failure.empty()) return;
        shortFilm = NSFileManager::assetsCachePath() + "/near.mp4";
        std::error_code error;
        if (!std::filesystem::copy_file(testing::filmPath(testing::Film::h264Mp4), shortFilm, error)) {
            failure = "the short film could not be picked";
            return;
        }
        window = platform::Window::create(platform::Screen::main().bounds());
        host = std::make_shared<platform::ViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        serveGame("film");
        reader = GameReader::create(std::make_shared<Game>("film"), nullptr, [] {});
        host->present(reader, false, {});
        const bool front = platform::MainQueue::shared().waitPumping([&] {
            if (!reader->gameLoaded || !reader->webView()) return false;
            const auto foreground = evaluate("window.report && window.report.foreground");
            return foreground && *foreground == 1;
        }, kWaitSeconds);
        if (!front) failure = "the game page never came to the front";
    }

    // Game `id` whose archive holds the test game page.
    void serveGame(const std::string& id) {
        const std::string page = testing::testPageText("game_index.html");
        const auto zip = std::filesystem::temp_directory_path() /
                         ("kestrevane-bench-game-" + std::to_string(::getpid()) + ".zip");
        const std::vector<testing::ZipFixtureEntry> entries{testing::ZipFixtureEntry{"index.html", page}};
        testing::writeZipArchive(zip.string(), entries);
        std::ifstream in(zip, std::ios::binary);
        const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(zip);
        const std::string archivePath = "/files/game_" + id + "_v1.zip";
        api.route("POST", "/v2/game/" + id + "/launch",
                  testing::BackendAnswer::json({
                      {"splashScreen", nlohmann::json::object()},
                      {"splashLottieScreen", {{"size", 0}, {"sha1", ""}, {"durationMinimalMs", 0}}},
                      {"screenOptions", {{"fullScreen", false}, {"orientation", "portrait"}}},
                      {"resources", nlohmann::json::array()},
                      {"archiveItems", nlohmann::json::array({{{"item", "index.html"}, {"sha1", sha1(dataFromString(page))}}})},
                      {"url", "https://cdn.invalid/page"},
                      {"downloadUrl", api.url(archivePath).absoluteString()},
                      {"initCode", "window.start(\"{{%sdkConfig}}\");"},
                      {"archiveSize", archive.size()},
                      {"archiveSha1", sha1(dataFromString(archive))},
                      {"canTryReloadCount", 2},
                      {"loggerLevel", 0},
                  }));
        api.route("GET", archivePath, testing::BackendAnswer::bytes(archive));
    }

    // The value of `script` in the page, waited for; nothing when it failed or did not answer.
    std::optional<nlohmann::json> evaluate(const std::string& script) {
        auto answer = std::make_shared<std::optional<nlohmann::json>>();
        auto answered = std::make_shared<bool>(false);
        reader->webView()->evaluateJavaScript(script, [answer, answered](const nlohmann::json& value,
                                                                         const std::optional<platform::WebError>& error) {
            if (!error) *answer = value;
            *answered = true;
        });
        platform::MainQueue::shared().waitPumping([&] { return *answered; }, 10);
        return *answer;
    }

    // Waits until the page's film says `done` of its state; false on an error or time-out.
    template <class Done>
    bool filmReaches(Done&& done) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kWaitSeconds)) {
            const auto state = evaluate("(function () { var v = document.getElementById('film'); if (!v) return null;"
                                        " return {time: v.currentTime, width: v.videoWidth, error: v.error ? v.error.code : 0,"
                                        " ended: v.ended, seeking: v.seeking}; })()");
            if (state && state->is_object()) {
                if ((*state)["error"] != 0) {
                    std::fprintf(stderr, "the film failed: %s\n", state->dump().c_str());
                    return false;
                }
                if (done(*state)) return true;
            }
            platform::MainQueue::shared().waitPumping([] { return false; }, 0.02);
        }
        return false;
    }

    // The film at `path` played from its start, sought to near its end and played on: how far
    // the peak resident size rose over the size before (bytes) and the longest main-queue wait
    // (seconds); nothing when the film did not play.
    std::optional<std::pair<long long, double>> play(const std::string& path) {
        evaluate("var old = document.getElementById('film'); if (old) { old.pause(); old.parentNode.remove(); }");
        // What the last film left is let go before the size is taken.
        platform::MainQueue::shared().waitPumping([] { return false; }, 0.5);
        ::malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        if (before < 0 || !resetPeakResidentSize()) return std::nullopt;
        StallProbe probe;
        const std::string element = "<video id=\"film\" muted autoplay playsinline style=\"width:100%;height:100%\" "
                                    "src=\"assets-video://" + path + "\"></video>";
        evaluate("var holder = document.createElement('div'); holder.innerHTML = '" + element +
                 "'; document.body.appendChild(holder);");
        bool played = filmReaches([](const nlohmann::json& state) {
            return state["time"].get<double>() > 0.5 && state["width"].get<int>() > 0;
        });
        if (played) {
            evaluate("document.getElementById('film').currentTime = " + std::to_string(kSeekTo) + ";");
            played = filmReaches([](const nlohmann::json& state) {
                return !state["seeking"].get<bool>() && state["time"].get<double>() >= kSeekTo + 0.2;
            });
        }
        // Whatever the road still has in hand comes in meanwhile.
        platform::MainQueue::shared().waitPumping([] { return false; }, 1);
        const double stall = probe.finish();
        const long long peak = statusBytes("VmHWM");
        if (!played) return std::nullopt;
        return std::make_pair(std::max(peak - before, 0LL), stall);
    }
};

GameHost& gameHost() {
    static GameHost* made = new GameHost(); // its backend and engine live until the process ends
    return *made;
}

void PickedFilmMemory(benchmark::State& state) {
    auto& host = gameHost();
    if (!host.failure.empty()) {
        failFigure(state, "game_picked_film_memory: " + host.failure);
        return;
    }
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(BaseSchemeHandler::chunkSize / 4));
    // Once before the figures: the player's first film of the process loads its plugins.
    host.play(host.shortFilm);
    static std::vector<double> shortGrowths, stalls, shortStalls;
    for (auto _ : state) {
        const auto reference = host.play(host.shortFilm);
        std::optional<std::pair<long long, double>> measured;
        const double seconds = secondsOf([&] { measured = host.play(host.film); });
        if (!measured || !reference) {
            failFigure(state, "game_picked_film_memory: a film did not play and seek within " +
                                  std::to_string(int(kWaitSeconds)) + " s");
            return;
        }
        state.SetIterationTime(seconds);
        constexpr double kMiB = 1 << 20;
        Figures::shared().add("game_picked_film_memory", double(measured->first) / kMiB,
                              "MiB of the host's peak resident growth while the 300 MB film played and was sought", 8);
        shortGrowths.push_back(double(reference->first) / kMiB);
        stalls.push_back(measured->second * 1e3);
        shortStalls.push_back(reference->second * 1e3);
        const auto spread = [](const std::vector<double>& values) {
            const auto [least, most] = std::minmax_element(values.begin(), values.end());
            char text[96];
            std::snprintf(text, sizeof text, "%.1f (%.1f to %.1f)", medianOf(values), *least, *most);
            return std::string(text);
        };
        Figures::shared().note("game_picked_film_memory",
                               spread(shortGrowths) + " MiB for the short film played the same way");
        Figures::shared().note("game_picked_film_stall", "longest main-queue wait " + spread(stalls) +
                                                             " ms with the 300 MB film, " + spread(shortStalls) +
                                                             " ms with the short film (goal <= 20 ms)");
    }
}
BENCHMARK(PickedFilmMemory)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
