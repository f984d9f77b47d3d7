// Game files on disk and game downloads.
//
// games_cached_check: a second `getGame` of a game already on disk (500 files, 100 MB by
//   default) ÷ a walk of its folder that reads each file's status. Digests are remembered per
//   file identity, so the check costs about one status read per file.
// games_first_check: the first `getGame` of that game (nothing remembered) ÷ reading every file
//   and digesting it directly.
// games_download_memory: peak resident growth while the game's archive is downloaded from the
//   local backend and unpacked ÷ the archive's size (the archive streams to a file). The
//   backend runs in a child process, so that only the client's memory counts.
// games_progress_reports: the most progress reports of one transfer waiting at once ÷ 1.
//
// KESTREVANE_BENCH_GAME_MB sets the game's size in MB (default 100).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/GameDownloadService.h"
#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/ZipFixtures.h"

namespace kestrevane::bench {
namespace {

constexpr int kFiles = 500;

struct GameFixture {
    std::string archivePath;
    std::uint64_t archiveBytes = 0;
    std::string archiveSHA;
    std::vector<GameArchiveResource> items;
    std::string host;
    std::string caBundlePath;
};
GameFixture fixture;

std::size_t gameBytes() {
    const char* mb = std::getenv("KESTREVANE_BENCH_GAME_MB");
    const long value = mb ? std::atol(mb) : 100;
    return static_cast<std::size_t>(std::max(1L, value)) * 1000 * 1000;
}

// Writes the game's archive (stored entries of random bytes) and notes its digests.
void makeArchive() {
    const std::size_t perFile = gameBytes() / kFiles;
    std::mt19937_64 random(7);
    std::vector<testing::ZipFixtureEntry> entries;
    entries.push_back({"index.html", "<html>bench</html>"});
    fixture.items.push_back({"index.html", sha1(Data(entries.back().contents.begin(), entries.back().contents.end()))});
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes(perFile, '\0');
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + at, &word, 8);
        }
        const std::string name = "assets/" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".bin";
        fixture.items.push_back({name, sha1(Data(bytes.begin(), bytes.end()))});
        entries.push_back({name, std::move(bytes), testing::ZipFixtureEntry::Kind::file, false});
    }
    fixture.archivePath = std::filesystem::temp_directory_path().string() + "/kestrevane-bench-game-" +
                          std::to_string(::getpid()) + ".zip";
    if (!testing::writeZipArchive(fixture.archivePath, entries)) std::exit(1);
    fixture.archiveBytes = std::filesystem::file_size(fixture.archivePath);
    fixture.archiveSHA = *sha1OfFile(fixture.archivePath);
    std::atexit([] { std::filesystem::remove(fixture.archivePath); });
}

// Forks the backend's process (before this process has any other thread); it serves the
// archive until this process ends.
void startBackendProcess() {
    int toParent[2];
    int fromParent[2];
    if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child < 0) std::exit(1);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(fromParent[1]);
        testing::LocalBackend server;
        const std::string base = server.baseURL();
        server.route("POST", "/v2/session/open",
                     testing::BackendAnswer::jsonText(testing::fixtureText("session.json", base)));
        auto archive = platform::FileManager::defaultManager().contents(fixture.archivePath);
        if (archive.isFailure()) ::_exit(1);
        server.route("GET", "/files/bench_v1.zip",
                     testing::BackendAnswer::bytes(std::string(archive.value().begin(), archive.value().end())));
        const std::string where = server.host() + "\n" + server.caBundlePath() + "\n";
        if (::write(toParent[1], where.data(), where.size()) != static_cast<ssize_t>(where.size())) ::_exit(1);
        char byte;
        while (::read(fromParent[0], &byte, 1) > 0) {
        }
        server.stop();
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]);
    std::string text;
    char buffer[512];
    while (std::count(text.begin(), text.end(), '\n') < 2) {
        const ssize_t n = ::read(toParent[0], buffer, sizeof buffer);
        if (n <= 0) std::exit(1);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto newline = text.find('\n');
    fixture.host = text.substr(0, newline);
    fixture.caBundlePath = text.substr(newline + 1, text.find('\n', newline + 1) - newline - 1);
}

std::shared_ptr<Game> benchGame() {
    auto game = std::make_shared<Game>("500");
    game->zipURL = "https://" + fixture.host + "/files/bench_v1.zip";
    game->zipSize = static_cast<std::int64_t>(fixture.archiveBytes);
    game->zipSHA = fixture.archiveSHA;
    game->archiveResources = fixture.items;
    game->resources = std::vector<GameResource>{};
    return game;
}

// Asks the shared manager for the game and pumps until it answers; the index path or "".
std::string getGame(const std::shared_ptr<Game>& game) {
    std::atomic<bool> done{false};
    std::string answer;
    GameManager::shared().getGame(game, nullptr, [&](GameManager::GameResult result) {
        answer = result.isSuccess() ? result.value().indexPath : "";
        done = true;
        platform::MainQueue::shared().wakeWaiters();
    });
    platform::MainQueue::shared().waitPumping([&] { return done.load(); }, 300);
    return done ? answer : "";
}

void prepare() {
    static const bool prepared = [] {
        prepareHost("games");
        pointAt(fixture.host, fixture.caBundlePath, "bench-user");
        openSession();
        return true;
    }();
    (void)prepared;
}

void removeGameFolder() { GameFileManager::removeGame(*benchGame(), nullptr); }

void DownloadAndUnpack(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        removeGameFolder();
        GameFileDigests::shared().clear();
        ::malloc_trim(0);
        const long long before = statusBytes("VmRSS");
        if (!resetPeakResidentSize() || before < 0) {
            failFigure(state, "games_download_memory: the peak resident size cannot be measured here");
            return;
        }
        std::string index;
        const double seconds = secondsOf([&] { index = getGame(benchGame()); });
        const long long peak = statusBytes("VmHWM");
        if (index.empty()) {
            failFigure(state, "games_download_memory: the game was not made ready");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("games_download_memory", static_cast<double>(peak - before) / static_cast<double>(fixture.archiveBytes),
                              "peak resident growth over the archive's size", 0.2);
    }
    Figures::shared().add("games_progress_reports", GameDownloadService::peakPendingProgressReports(),
                          "most progress reports of one transfer waiting at once", 1);
}
BENCHMARK(DownloadAndUnpack)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A walk of the game folder reading every file's status, as a reference.
double statWalkSeconds(const std::string& folder) {
    std::size_t seen = 0;
    return secondsOf([&] {
        platform::FileManager::defaultManager().enumerate(folder, [&](const std::string&, const platform::FileAttributes&) {
            ++seen;
            return true;
        });
    });
}

// Reading every listed file whole and digesting it, as a reference.
double readAndDigestSeconds(const std::string& folder) {
    std::size_t matched = 0;
    const double seconds = secondsOf([&] {
        for (const auto& item : fixture.items) {
            auto contents = platform::FileManager::defaultManager().contents(folder + "/" + item.item);
            if (contents.isSuccess() && sha1(contents.value()) == item.sha1) ++matched;
        }
    });
    return matched == fixture.items.size() ? seconds : -1;
}

void ensureOnDisk(benchmark::State& state) {
    prepare();
    if (!GameFileManager::indexFilePath(*benchGame()) && getGame(benchGame()).empty()) {
        failFigure(state, "games: the game could not be made ready");
    }
}

void FirstCheck(benchmark::State& state) {
    ensureOnDisk(state);
    const std::string folder = GameFileManager::gameFolderPath(*benchGame());
    for (auto _ : state) {
        const double reference = readAndDigestSeconds(folder);
        GameFileDigests::shared().clear();
        std::string index;
        const double seconds = secondsOf([&] { index = getGame(benchGame()); });
        if (index.empty() || reference <= 0) {
            failFigure(state, "games_first_check: the game on disk did not check");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("games_first_check", seconds / reference, "reading and digesting every file", 1.2);
    }
}
BENCHMARK(FirstCheck)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void CachedCheck(benchmark::State& state) {
    ensureOnDisk(state);
    const std::string folder = GameFileManager::gameFolderPath(*benchGame());
    getGame(benchGame());  // the first check remembers the digests
    for (auto _ : state) {
        const double reference = statWalkSeconds(folder);
        std::string index;
        const double seconds = secondsOf([&] { index = getGame(benchGame()); });
        if (index.empty()) {
            failFigure(state, "games_cached_check: the game on disk did not check");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("games_cached_check", seconds / reference, "a walk of the folder reading each status", 1.5);
    }
}
BENCHMARK(CachedCheck)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::makeArchive();
    kestrevane::bench::startBackendProcess();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
