// The memory of user-content transfers, each ÷ the size of what it moves:
// - upload_memory: how much the client's resident memory grows at its peak while a page's
//   100 MB picked file is sent to the upload server (multipart POST, final answer).
// - editor_memory: the same while a 40 MB editor archive is downloaded and unpacked until
//   its "index.html" path is answered.
// The backend runs in a child process, so that only the client's memory counts; it writes
// upload bodies to files and drops them.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/ugc/EditorBundle.h"
#include "KestrevaneSDK/ugc/UploadManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"
#include "testing/ZipFixtures.h"

namespace kestrevane::bench {
namespace {

constexpr std::size_t kUploadBytes = 100u * 1000 * 1000;
constexpr std::size_t kEditorPayloadBytes = 40u * 1000 * 1000;

struct Backend {
    std::string host;
    std::string caBundlePath;
    std::size_t archiveBytes = 0;
};
Backend backend;

// Bytes that do not compress, so the archive is as large as its content.
std::string noiseBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < count; i += 8) {
        const auto value = random();
        for (std::size_t j = 0; j < 8 && i + j < count; ++j) bytes[i + j] = static_cast<char>(value >> (8 * j));
    }
    return bytes;
}

std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Forks the backend's process (before this process has any other thread) and reads where it
// listens. The child serves until this process ends and its end of the pipe closes.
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
        server.route("GET", "/v2/ugc/upload-server",
                     testing::BackendAnswer::json({{"url", server.url("/upload").absoluteString()}}));
        server.saveBodies("POST", "/upload");
        server.route("POST", "/upload", [](const testing::RecordedRequest& request) {
            if (request.bodyFile) ::unlink(request.bodyFile->c_str());
            return testing::BackendAnswer::jsonText(R"({"result":"ok"})");
        });
        const std::string zipPath = platform::FileManager::temporaryDirectory() + "/bench-editor-" +
                                    std::to_string(::getpid()) + ".zip";
        testing::writeZipArchive(zipPath, {{"index.html", "<html>editor</html>"},
                                           {"app.bin", noiseBytes(kEditorPayloadBytes), testing::ZipFixtureEntry::Kind::file,
                                            false}});
        std::string archive = readWhole(zipPath);
        ::unlink(zipPath.c_str());
        const std::size_t archiveBytes = archive.size();
        server.route("GET", "/e/editor_1.0.zip", testing::BackendAnswer::bytes(std::move(archive)));
        const std::string where =
            server.host() + "\n" + server.caBundlePath() + "\n" + std::to_string(archiveBytes) + "\n";
        if (::write(toParent[1], where.data(), where.size()) != static_cast<ssize_t>(where.size())) ::_exit(1);
        char byte;
        while (::read(fromParent[0], &byte, 1) > 0) {
        }
        server.stop();
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]); // left open until this process ends
    std::string text;
    char buffer[512];
    while (std::count(text.begin(), text.end(), '\n') < 3) {
        const ssize_t n = ::read(toParent[0], buffer, sizeof buffer);
        if (n <= 0) std::exit(1);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first = text.find('\n');
    const auto second = text.find('\n', first + 1);
    backend.host = text.substr(0, first);
    backend.caBundlePath = text.substr(first + 1, second - first - 1);
    backend.archiveBytes = std::stoull(text.substr(second + 1));
}

std::string pickedFileURL;

void prepare() {
    static const bool prepared = [] {
        prepareHost("ugc-transfers");
        pointAt(backend.host, backend.caBundlePath, "bench-user");
        openSession();
        // The page's picked file, written in pieces.
        const std::string folder = NSFileManager::assetsCachePath();
        platform::FileManager::defaultManager().createDirectory(folder, true);
        const std::string path = folder + "/picked.bin";
        std::ofstream file(path, std::ios::binary);
        const std::string piece = noiseBytes(1000 * 1000);
        for (std::size_t written = 0; written < kUploadBytes; written += piece.size()) file << piece;
        pickedFileURL = platform::URL::fileURL(path).absoluteString();
        return true;
    }();
    (void)prepared;
}

/// Peak resident growth while `run` works, or nullopt when it cannot be measured or fails.
template <class Run>
std::optional<double> peakGrowth(Run&& run, double& seconds) {
    ::malloc_trim(0);
    const long long before = statusBytes("VmRSS");
    if (!resetPeakResidentSize() || before < 0) return std::nullopt;
    bool ok = false;
    seconds = secondsOf([&] { ok = run(); });
    const long long peak = statusBytes("VmHWM");
    if (!ok) return std::nullopt;
    return static_cast<double>(peak - before);
}

void UploadMemory(benchmark::State& state) {
    prepare();
    auto manager = UploadManager::make();
    int number = 0;
    for (auto _ : state) {
        double seconds = 0;
        const auto growth = peakGrowth(
            [&] {
                std::optional<std::optional<std::string>> answer;
                manager->uploadFile(FileUploadOptions{"bench", pickedFileURL, "cb", "up-" + std::to_string(++number)},
                                    [&answer](const FileUploadOptions&, std::optional<std::string> text) { answer = text; });
                return platform::MainQueue::shared().waitPumping([&] { return answer.has_value(); }, 120) && *answer;
            },
            seconds);
        if (!growth) {
            failFigure(state, "upload_memory: the upload did not complete or memory cannot be measured here");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("upload_memory", *growth / kUploadBytes, "peak resident growth over the 100 MB file", 0.1);
    }
}
BENCHMARK(UploadMemory)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void EditorMemory(benchmark::State& state) {
    prepare();
    const Editor editor = Editor::make("https://" + backend.host + "/e/editor_1.0.zip");
    for (auto _ : state) {
        platform::FileManager::defaultManager().removeItem(NSFileManager::editorPath());
        double seconds = 0;
        const auto growth = peakGrowth(
            [&] {
                std::optional<bool> installed;
                EditorBundle::getEditor(editor, [&installed](Result<std::string, NetworkError> result) {
                    installed = result.isSuccess();
                });
                return platform::MainQueue::shared().waitPumping([&] { return installed.has_value(); }, 120) && *installed;
            },
            seconds);
        if (!growth) {
            failFigure(state, "editor_memory: the editor was not installed or memory cannot be measured here");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("editor_memory", *growth / static_cast<double>(backend.archiveBytes),
                              "peak resident growth over the archive's 40 MB", 1.3);
    }
}
BENCHMARK(EditorMemory)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::startBackendProcess();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
