// The URL schemes and the session assets, under the real clock:
//
// vod_asset_64_hits         64 ranged requests of 64 KiB started together on a web view's
//                           "vod-asset" handler, all from disk: the median time from start to a
//                           finished task ÷ the same for 64 direct `loadData` reads of the media
//                           cache (both observed by the pumping main thread).
// vod_asset_64_workers      threads the process gained while those requests ran (the target
//                           is an absolute count: at most 8).
// story_asset_font_300k     a 300 KiB font served through the "story-asset" handler ÷ a raw
//                           read of the same file.
// checking_assets_again     `checkingAssets` on the main queue with five 300 KiB fonts, the
//                           second call ÷ the first (the files were just rewritten, so the
//                           first one reads and hashes them all).
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"

namespace kestrevane::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The video is kHits * kHitBytes long, 64 × 65,536 = 4,194,304 bytes, so the requests tile it
// exactly. Changing either constant resizes the video with it.
constexpr int kHits = 64;
constexpr std::int64_t kHitBytes = 64 * 1024;
constexpr std::size_t kFontBytes = 300 * 1024;
constexpr int kFontRequests = 200;

platform::MainQueue& mainQueue() { return platform::MainQueue::shared(); }

// Bytes repeat with a period of 251, and the seed shifts the pattern: with seed 7, byte 8 is (248
// + 7) % 251 = 4. Seeds less than 251 apart therefore give different contents and different
// digests.
std::string patternBytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
    return bytes;
}

// Takes a copy because it sorts, which leaves the caller's values in request order. For 64 values
// the result is the mean of sorted entries 31 and 32. The list must not be empty, as the even case
// reads the entry before the middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double since(SteadyClock::time_point start) { return std::chrono::duration<double>(SteadyClock::now() - start).count(); }

// The library against a backend serving a 4 MiB video whose whole range is in the media cache.
struct VideoHost {
    testing::LocalBackend backend;

    // Fills the cache once so that the benchmarks can read from disk. The route is set before the
    // library starts against the backend, and the constructor returns only when the range is
    // recorded or 30 seconds have passed.
    VideoHost() {
        prepareCacheHost("asset-schemes");
        backend.route("GET", "/media/bench.mp4",
                      testing::BackendAnswer::bytes(patternBytes(kHits * kHitBytes, 1), "video/mp4").withByteRanges());
        startAgainst(backend);
        Resource whole = resource(0, kHits * kHitBytes - 1);
        // resource() gives the "vod-asset" address that the later reads use. Filling the cache
        // needs the backend's real address, while the file name stays the same, so both refer to
        // the entry "bench.mp4".
        whole.url = backend.url("/media/bench.mp4").absoluteString();
        std::atomic<bool> fetched{false};
        FFCacheManager::shared().loadData(whole, [&](FFCacheResult result) { fetched = result.isSuccess(); });
        // Waits for the cache's own record of the range, not just for the callback, since the
        // measured reads depend on that record. The result of the callback is checked separately
        // once the wait ends.
        const bool recorded = mainQueue().waitPumping(
            [&] {
                for (const auto& entry : FFCacheManager::shared().stack()) {
                    if (entry.key == "bench.mp4" && !entry.ranges.empty()) return true;
                }
                return false;
            },
            30);
        if (!fetched || !recorded) std::fprintf(stderr, "bench: the video did not reach the media cache\n");
    }

    // Both ends are inclusive, as in a Range header: the second piece is 65,536 to 131,071. The
    // file name must stay equal to the key that the constructor looks for in the cache's stack.
    static Resource resource(std::int64_t start, std::int64_t end) {
        Resource resource;
        resource.url = "vod-asset://bench.mp4";
        resource.fileName = "bench.mp4";
        resource.contentType = "video/mp4";
        resource.startRange = start;
        resource.endRange = end;
        return resource;
    }
    static VideoHost& shared() {
        // Built on the first call and deliberately kept on the heap with no delete, so the backend
        // outlives each benchmark that uses it and no destructor runs at exit.
        static VideoHost* host = new VideoHost();
        return *host;
    }
};

// Start-to-finish times of requests started together, as the pumping main thread sees them.
template <class Start, class Done>
std::vector<double> latencies(int count, Start&& start, Done&& done) {
    std::vector<SteadyClock::time_point> started(static_cast<std::size_t>(count));
    // -1 means not yet seen finished. Entries still unfinished when the wait gives up keep it, so
    // a caller can tell them from real times, which are zero or more.
    std::vector<double> seen(static_cast<std::size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        // Each request has its own start time, taken just before its start call. Time spent
        // starting the later requests therefore counts towards the earlier ones.
        started[static_cast<std::size_t>(i)] = SteadyClock::now();
        start(i);
    }
    mainQueue().waitPumping(
        [&] {
            bool all = true;
            // Goes through the whole list without stopping at the first unfinished request;
            // otherwise a request that finished behind a slow one would be stamped too late.
            for (int i = 0; i < count; ++i) {
                auto& value = seen[static_cast<std::size_t>(i)];
                // A time is written once, at the first look that finds the request done, and
                // done(i) is not asked again after that. The precision is that of how often the
                // pump looks.
                if (value < 0 && done(i)) value = since(started[static_cast<std::size_t>(i)]);
                all = all && value >= 0;
            }
            return all;
        },
        60);
    return seen;
}

// Measures the direct reads first and the handler second within the same iteration, so that the
// ratio compares two runs made under nearly the same conditions.
void VodAssetHits(benchmark::State& state) {
    auto& host = VideoHost::shared();
    (void)host;
    auto handler = std::make_shared<VODAssetsSchemeHandler>();
    platform::WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, VODAssetsSchemeHandler::scheme);
    auto view = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);

    for (auto _ : state) {
        // The reference: the same reads straight from the media cache.
        std::vector<std::atomic<bool>> read(kHits);
        const auto direct = latencies(
            kHits,
            [&](int i) {
                FFCacheManager::shared().loadData(VideoHost::resource(i * kHitBytes, (i + 1) * kHitBytes - 1),
                                                  [&read, i](FFCacheResult result) {
                                                      if (result.isSuccess()) read[static_cast<std::size_t>(i)] = true;
                                                  });
            },
            [&](int i) { return read[static_cast<std::size_t>(i)].load(); });

        std::vector<std::shared_ptr<platform::URLSchemeTask>> tasks(kHits);
        // Counted after the direct reads, so threads still alive from them belong to the baseline
        // and only further ones add to the gain.
        const int threadsBefore = processThreads();
        int threadsPeak = threadsBefore;
        const double whole = secondsOf([&] {
            const auto served = latencies(
                kHits,
                [&](int i) {
                    platform::URLRequest request(*platform::URL::make("vod-asset://bench.mp4"));
                    // The header carries the same inclusive bounds as the direct read with the
                    // same index: request 1 asks for "bytes=65536-131071", and request 63 ends at
                    // 4,194,303, the last byte of the video.
                    request.setValue("bytes=" + std::to_string(i * kHitBytes) + "-" +
                                         std::to_string((i + 1) * kHitBytes - 1),
                                     "Range");
                    tasks[static_cast<std::size_t>(i)] = view->engineStartSchemeTask(request);
                },
                [&](int i) {
                    if (i == 0) threadsPeak = std::max(threadsPeak, processThreads()); // once per look
                    // Only the finished state counts. A task that ends any other way stays at -1
                    // until the 60 second wait is over.
                    return tasks[static_cast<std::size_t>(i)]->state() == platform::URLSchemeTask::State::finished;
                });
            // Comparing a double for equality works here because -1 is stored as a marker and is
            // not the result of a calculation.
            if (std::find(served.begin(), served.end(), -1.0) != served.end()) {
                state.SkipWithError("a vod-asset request did not finish");
                return;
            }
            // The reported time is the median of one request, not the time of the whole batch,
            // which is why the benchmark is registered with manual time.
            state.SetIterationTime(median(served));
            Figures::shared().add("vod_asset_64_hits", median(served) / median(direct),
                                  "median of 64 direct loadData reads from disk, started together", 2);
            Figures::shared().note("vod_asset_64_hits", "median " + std::to_string(median(served) * 1e3).substr(0, 5) +
                                                            " ms served, " +
                                                            std::to_string(median(direct) * 1e3).substr(0, 5) +
                                                            " ms direct (last run)");
        });
        (void)whole;
        Figures::shared().add("vod_asset_64_workers", threadsPeak - threadsBefore,
                              "threads the process gained while 64 requests ran (a count, not a ratio)", 8);
    }
}
BENCHMARK(VodAssetHits)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// A raw read of a whole file: what serving it cannot do without.
std::size_t rawRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // One byte larger than the font, so reading its 307,200 bytes does not fill the buffer. The
    // next read then returns 0 and ends the loop without a resize inside the timed part.
    std::vector<std::uint8_t> bytes(kFontBytes + 1);
    std::size_t total = 0;
    for (;;) {
        const auto got = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        // Growing a full buffer keeps room for the next read. With no room left, read would be
        // asked for 0 bytes, return 0 and look like the end of the file.
        if (total == bytes.size()) bytes.resize(bytes.size() * 2);
    }
    ::close(fd);
    return total;
}

// Five fonts listed, stored and recorded, as a finished pass leaves them.
std::vector<StoryAsset> storedFonts() {
    // The list, the files on disk and the saved record must agree: the digest is taken from the
    // same bytes that are written, and the record maps each file name to it.
    std::vector<StoryAsset> fonts;
    platform::PlistValue::Dictionary record;
    NSFileManager::ensureFolder(StoryAssetsManager::folderPath());
    for (int i = 0; i < 5; ++i) {
        const std::string bytes = patternBytes(kFontBytes, i + 7);
        StoryAsset font;
        font.url = "https://cdn.example/fonts/font" + std::to_string(i) + ".woff2";
        font.type = "font-face";
        font.mimeType = "font/woff2";
        font.filename = "font" + std::to_string(i) + ".woff2";
        font.sha1 = sha1(Data(bytes.begin(), bytes.end()));
        font.size = static_cast<std::int64_t>(bytes.size());
        platform::FileManager::defaultManager().writeData(Data(bytes.begin(), bytes.end()),
                                                          StoryAssetsManager::folderPath() + "/" + font.filename);
        record.emplace(font.filename, platform::PlistValue(font.sha1));
        fonts.push_back(font);
    }
    platform::UserDefaults::standard().set(platform::PlistValue(std::move(record)), StoryAssetsManager::recordKey);
    return fonts;
}

void StoryAssetFont(benchmark::State& state) {
    // Called for its side effect: the cache host is prepared and the library started before any
    // font is stored.
    VideoHost::shared();
    const auto fonts = storedFonts();
    StoryAssetsManager::shared().setAssets(fonts);
    auto handler = std::make_shared<AssetsSchemeHandler>([] {});
    platform::WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(handler, AssetsSchemeHandler::scheme);
    auto view = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
    const platform::URLRequest request(*platform::URL::make("story-asset://" + fonts[0].filename));
    const std::string path = StoryAssetsManager::folderPath() + "/" + fonts[0].filename;

    for (auto _ : state) {
        std::size_t served = 0;
        std::shared_ptr<platform::URLSchemeTask> last;
        const double handled = secondsOf([&] {
            for (int i = 0; i < kFontRequests; ++i) {
                last = view->engineStartSchemeTask(request);
                // The state is read straight after the start, with no pumping between, so a
                // request counts only if it finished within the call itself.
                served += last->state() == platform::URLSchemeTask::State::finished ? kFontBytes : 0;
            }
        });
        // The loop above adds the expected size, not a measured one. Checking the real body length
        // of the last answer and clearing the total on a mismatch makes the comparison below fail.
        if (last->answer().bodyLength() != kFontBytes) served = 0;
        std::size_t read = 0;
        const double raw = secondsOf([&] {
            for (int i = 0; i < kFontRequests; ++i) read += rawRead(path);
        });
        // Both totals must be 200 × 307,200 = 61,440,000 bytes. A file that cannot be opened adds
        // 0 to the raw total and so ends up here too.
        if (served != read || read != kFontRequests * kFontBytes) {
            state.SkipWithError("the font was not served whole");
            return;
        }
        state.SetIterationTime(handled / kFontRequests);
        // Both times cover the same 200 requests, so the totals can be divided directly; only the
        // reported iteration time needs dividing per request.
        Figures::shared().add("story_asset_font_300k", handled / raw, "a raw read of the same 300 KiB file", 2);
    }
}
BENCHMARK(StoryAssetFont)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

void CheckingAssetsAgain(benchmark::State& state) {
    VideoHost::shared();
    for (auto _ : state) {
        const auto fonts = storedFonts(); // written afresh: new files the manager has not seen
        auto& manager = StoryAssetsManager::shared();
        manager.setAssets(fonts);
        // The two checks run back to back with nothing rewritten between them, so the second can
        // build on what the first left behind. Storing fonts in between would turn it into another
        // first check.
        const double first = secondsOf([&] { manager.checkingAssets(); });
        const double second = secondsOf([&] { manager.checkingAssets(); });
        if (manager.state() != StoryAssetsState::complete) {
            state.SkipWithError("the stored fonts did not verify");
            return;
        }
        state.SetIterationTime(second);
        // The goal is a tenth: if the first check takes 5 ms, the second may take 0.5 ms.
        Figures::shared().add("checking_assets_again", second / first,
                              "the first check after the five 300 KiB fonts were written", 0.10);
        Figures::shared().note("checking_assets_again", "first " + std::to_string(first * 1e3).substr(0, 5) +
                                                            " ms, second " + std::to_string(second * 1e3).substr(0, 5) +
                                                            " ms (last run)");
    }
}
// Each repetition calls the function again and stores the fonts afresh, so all seven begin with a
// first check of newly written files.
BENCHMARK(CheckingAssetsAgain)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
