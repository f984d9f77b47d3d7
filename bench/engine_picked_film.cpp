// A film a game's user picked, played in a game page of the real web engine through the
// "assets-video" scheme (the page's media reach the player through the library's media
// server, which reads them of the page's own scheme handler):
//
// game_picked_film_memory  MiB by which the host process's peak resident size rose over its
//                          size before the film started, while a picked film of 300 MB played
//                          and was sought to near its end.   goal <= 8 (MiB, not a ratio)
// NOTE game_picked_film_memory  the same for the small film it was made of (1.6 MB),
//                          played and sought the same way just before: what the engine's own
//                          playing takes.
// NOTE game_picked_film_stall  the longest a host item waited on the main queue meanwhile
//                          (goal <= 20 ms; a host thread posts an item every millisecond), for
//                          the 300 MB film and for the small film (the engine's own drawing of
//                          the page's frames runs on the main thread too).
//
// The 300 MB film is a small real film (testing/VideoFixtures.h: H.264 in MP4, 160 x 120,
// 100 s, 1.6 MB, its index first) whose 2500 pictures are spread evenly through the 300 MB,
// each a chunk of its own, with holes between them (a sparse file), its index rewritten to
// match: the player reads the file as it plays a film of 3 MB a second, and the seek to 85 s
// reads 255 MB in. The page plays it at once (autoplay, muted).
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
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "bench/MainQueueWaitProbe.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/ZipFixtures.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/games/GamePageServing.h"
#include "testing/platform/runtime/FilePickerModuleStandIn.h"
#include "testing/slide/PageTestHost.h"

namespace kestrevane::bench {
namespace {

constexpr std::uint64_t kFilmBytes = 300ull * 1000 * 1000;
constexpr double kWaitSeconds = 60;
constexpr double kSeekTo = 85; // of the film's 100 s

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

// Where the sample table of the film's one track lies: the bodies of its boxes (after their
// headers), zero when missing, and the headers of the boxes that hold it.
struct SampleTable {
    std::size_t stsz = 0, stsc = 0, stco = 0;
    std::vector<std::size_t> holders;
    int tracks = 0;
};
// Looks for the table below the box at [from, to); false when a box does not read. The table
// nests a few boxes deep (moov/trak/mdia/minf/stbl).
bool findSampleTable(const std::string& film, std::size_t from, std::size_t to, SampleTable& table, int depth = 0) {
    const auto boxes = boxesIn(film, from, to);
    if (!boxes || depth > 6) return false;
    for (const auto& box : *boxes) {
        const std::size_t body = box.at + box.header;
        if (box.type == "trak") ++table.tracks;
        if (box.type == "trak" || box.type == "mdia" || box.type == "minf" || box.type == "stbl") {
            if (box.header != 8) return false;
            table.holders.push_back(box.at);
            if (!findSampleTable(film, body, box.at + box.size, table, depth + 1)) return false;
        } else if (box.type == "stsz" && box.size >= box.header + 12) {
            table.stsz = body;
        } else if (box.type == "stsc" && box.size >= box.header + 8) {
            table.stsc = body;
        } else if (box.type == "stco" && box.size >= box.header + 8) {
            table.stco = body;
        }
    }
    return true;
}

// Writes the large film at `path`: the small film with every picture a chunk of its own, the
// pictures spread evenly through a file of `kFilmBytes` with holes between them, its index
// (chunk offsets, chunks' samples) rewritten to match. The reason it could not, or empty.
std::string writeLargeFilm(const std::string& path) {
    std::string why;
    const auto source = testing::filmPath(testing::Film::h264Mp4Long, &why);
    if (source.empty()) return "no film: " + why;
    std::ifstream in(source, std::ios::binary);
    const std::string film((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto top = boxesIn(film, 0, film.size());
    if (!top) return "the film's boxes do not read";
    const auto moov = std::find_if(top->begin(), top->end(), [](const Box& box) { return box.type == "moov"; });
    const auto mdat = std::find_if(top->begin(), top->end(), [](const Box& box) { return box.type == "mdat"; });
    if (moov == top->end() || mdat == top->end() || mdat < moov || moov->header != 8 || mdat + 1 != top->end())
        return "the film's index is not before its media";
    SampleTable table;
    if (!findSampleTable(film, moov->at + moov->header, moov->at + moov->size, table) || table.tracks != 1 ||
        !table.stsz || !table.stsc || !table.stco)
        return "the film is not one track with a plain sample table";
    const std::uint32_t samples = big32(film, table.stsz + 8);
    const std::uint32_t chunks = big32(film, table.stco + 4);
    if (big32(film, table.stsz + 4) != 0 || samples == 0 || chunks != 1 || big32(film, table.stsc + 4) != 1 ||
        big32(film, table.stsc + 8) != 1 || big32(film, table.stsc + 12) != samples)
        return "the film's table is not one chunk of every sample";
    // Every sample a chunk: one run of chunks of one sample, and an offset for each.
    const std::size_t oldStco = table.stco - 8;
    const std::size_t oldStcoSize = big32(film, oldStco);
    std::string stco(16 + std::size_t(samples) * 4, '\0');
    putBig32(stco, 0, std::uint32_t(stco.size()));
    stco.replace(4, 4, "stco");
    putBig32(stco, 12, samples);
    const std::size_t grown = stco.size() - oldStcoSize;
    const std::uint64_t media = mdat->at + grown + 8;
    const std::uint64_t stride = (kFilmBytes - media) / samples;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pieces; // (offset in the small film, size)
    std::uint64_t from = big32(film, table.stco + 8);
    for (std::uint32_t sample = 0; sample < samples; ++sample) {
        const std::uint32_t size = big32(film, table.stsz + 12 + sample * 4);
        if (from + size > film.size() || size > stride) return "a sample does not fit";
        pieces.emplace_back(from, size);
        putBig32(stco, 16 + std::size_t(sample) * 4, std::uint32_t(media + sample * stride));
        from += size;
    }
    std::string head = film.substr(0, mdat->at);
    putBig32(head, table.stsc + 12, 1);
    for (const std::size_t holder : table.holders) putBig32(head, holder, std::uint32_t(big32(head, holder) + grown));
    putBig32(head, moov->at, std::uint32_t(moov->size + grown));
    head.replace(oldStco, oldStcoSize, stco);
    std::string mdatHead(8, '\0');
    putBig32(mdatHead, 0, std::uint32_t(kFilmBytes - (media - 8)));
    mdatHead.replace(4, 4, "mdat");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(mdatHead.data(), 8);
    // The space between the samples is left as holes in the file.
    for (std::size_t sample = 0; sample < pieces.size(); ++sample) {
        out.seekp(static_cast<std::streamoff>(media + sample * stride));
        out.write(film.data() + pieces[sample].first, pieces[sample].second);
    }
    out.close();
    std::error_code error;
    std::filesystem::resize_file(path, kFilmBytes, error);
    if (!out || error) return "the large film could not be written";
    return {};
}

// ---- the game page ---------------------------------------------------------------------------

struct GameHost {
    testing::LocalBackend api;
    std::optional<testing::FilePickerModuleStandIn> picker;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> host;
    std::shared_ptr<GameReader> reader;
    std::string film;      // 300 MB
    std::string smallFilm; // the film it was made of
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
        film = NSFileManager::assetsCachePath() + "/large.mp4";
        if (failure = writeLargeFilm(film); !failure.empty()) return;
        smallFilm = NSFileManager::assetsCachePath() + "/near.mp4";
        std::error_code error;
        if (!std::filesystem::copy_file(testing::filmPath(testing::Film::h264Mp4Long), smallFilm, error)) {
            failure = "the small film could not be picked";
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
        testing::serveGamePage(api, id, {testing::ZipFixtureEntry{"index.html", testing::testPageText("game_index.html")}});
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
    bool filmReaches(const char* what, Done&& done) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<nlohmann::json> state;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kWaitSeconds)) {
            state = evaluate("(function () { var v = document.getElementById('film'); if (!v) return null;"
                             " return {time: v.currentTime, width: v.videoWidth, error: v.error ? v.error.code : 0,"
                             " ended: v.ended, paused: v.paused, seeking: v.seeking, readyState: v.readyState}; })()");
            if (state && state->is_object()) {
                if ((*state)["error"] != 0) break;
                if (done(*state)) return true;
            }
            platform::MainQueue::shared().waitPumping([] { return false; }, 0.02);
        }
        std::fprintf(stderr, "the film did not %s: %s\n", what, state ? state->dump().c_str() : "no answer");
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
        MainQueueWaitProbe probe;
        const std::string element = "<video id=\"film\" muted autoplay playsinline style=\"width:100%;height:100%\" "
                                    "src=\"assets-video://" + path + "\"></video>";
        evaluate("var holder = document.createElement('div'); holder.innerHTML = '" + element +
                 "'; document.body.appendChild(holder);");
        bool played = filmReaches("play", [](const nlohmann::json& state) {
            return state["time"].get<double>() > 0.5 && state["width"].get<int>() > 0;
        });
        if (played) {
            evaluate("document.getElementById('film').currentTime = " + std::to_string(kSeekTo) + ";");
            played = filmReaches("seek", [](const nlohmann::json& state) {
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
    host.play(host.smallFilm);
    static std::vector<double> smallGrowths, stalls, smallStalls;
    // The engine's player now and then stops a film with no error: it stays paused before the
    // start, or still after a seek, holding the connection it has stopped reading (the server's
    // log of one such stop shows every range it asked for answered). Such a play is played once
    // more, and the note says how many were.
    static int plays = 0, playedAgain = 0;
    const auto play = [&host](const std::string& path) {
        ++plays;
        auto played = host.play(path);
        if (!played) {
            ++playedAgain;
            played = host.play(path);
        }
        return played;
    };
    for (auto _ : state) {
        const auto reference = play(host.smallFilm);
        std::optional<std::pair<long long, double>> measured;
        const double seconds = secondsOf([&] { measured = play(host.film); });
        Figures::shared().note("game_picked_film_played_again",
                               std::to_string(playedAgain) + " of " + std::to_string(plays) +
                                   " plays stopped in the player without an error and were played again");
        if (!measured || !reference) {
            failFigure(state, "game_picked_film_memory: a film did not play and seek within " +
                                  std::to_string(int(kWaitSeconds)) + " s, twice");
            return;
        }
        state.SetIterationTime(seconds);
        constexpr double kMiB = 1 << 20;
        Figures::shared().add("game_picked_film_memory", double(measured->first) / kMiB,
                              "MiB of the host's peak resident growth while the 300 MB film played and was sought", 8);
        smallGrowths.push_back(double(reference->first) / kMiB);
        stalls.push_back(measured->second * 1e3);
        smallStalls.push_back(reference->second * 1e3);
        const auto spread = [](const std::vector<double>& values) {
            const auto [least, most] = std::minmax_element(values.begin(), values.end());
            char text[96];
            std::snprintf(text, sizeof text, "%.1f (%.1f to %.1f)", medianOf(values), *least, *most);
            return std::string(text);
        };
        Figures::shared().note("game_picked_film_memory",
                               spread(smallGrowths) + " MiB for the small film played the same way");
        Figures::shared().note("game_picked_film_stall", "longest main-queue wait " + spread(stalls) +
                                                             " ms with the 300 MB film, " + spread(smallStalls) +
                                                             " ms with the small film (goal <= 20 ms)");
    }
}
BENCHMARK(PickedFilmMemory)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
