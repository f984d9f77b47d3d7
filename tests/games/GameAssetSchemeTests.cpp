// The game page's asset schemes: picked files served whole ("assets-image") or streamed in
// 1 MiB chunks ("assets-video"), a picked film's ranges answered a piece at a time, and every
// request outside the picked-files folder failed rather than left open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/LoadedEditor.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/LoopbackHTTP.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane::testing {

namespace {

using Driver = platform::WebViewDriver;
using State = platform::URLSchemeTask::State;

class GameAssetSchemes : public ::testing::Test {
protected:
    void SetUp() override {
        folder = NSFileManager::assetsCachePath();
        auto& files = platform::FileManager::defaultManager();
        if (files.fileExists(folder)) files.removeItem(folder);
        platform::WebViewConfiguration configuration;
        configuration.setURLSchemeHandler(AssetsImageSchemeHandler::make(), AssetsImageSchemeHandler::scheme);
        configuration.setURLSchemeHandler(video, AssetsVideoSchemeHandler::scheme);
        view = platform::WebView::create({}, configuration);
        Kestrevane::setShared(std::make_shared<Kestrevane>());
    }
    void TearDown() override {
        view = nullptr;
        platform::MainQueue::shared().runUntilIdle();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
    }

    std::string picked(const std::string& name, const std::string& contents) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(writeFileAt(path, contents));
        return path;
    }

    platform::URLSchemeTask::Answer run(const std::string& address, std::optional<std::string> range = std::nullopt) {
        auto url = platform::URL::make(address);
        if (!url) {
            ADD_FAILURE() << "no URL: " << address;
            return {};
        }
        platform::URLRequest request(*url);
        if (range) request.setValue(*range, "Range");
        auto answer = Driver::runSchemeRequest(*view, request);
        EXPECT_TRUE(answer) << "no handler for " << address;
        return answer.value_or(platform::URLSchemeTask::Answer{});
    }

    // A request of another process to the media server, answered while the main queue runs
    // the page's handlers.
    static std::vector<HTTPAnswer> ask(std::uint16_t port, const std::string& target, const std::string& more = {}) {
        // The answers are there before the wait is woken to look for them.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto answer = std::async(std::launch::async, [=] {
            auto answers = converse(port, getRequest(target, port, more));
            answered->store(true);
            platform::MainQueue::shared().async([] {}); // the wait wakes
            return answers;
        });
        platform::MainQueue::shared().waitPumping([&] { return answered->load(); }, 20);
        return answer.get();
    }

    std::string folder;
    std::shared_ptr<AssetsVideoSchemeHandler> video = AssetsVideoSchemeHandler::make();
    std::shared_ptr<platform::WebView> view;
};

// Bytes that differ from one offset to the next, so that a piece from the wrong place shows.
std::string filmBytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 % 253);
    return bytes;
}

// The video handler behind a recorder of the tasks it is given, as a page's media source
// starts them.
class RecordedVideoHandler final : public platform::URLSchemeHandler {
public:
    void webViewStart(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        tasks.push_back(task);
        handler->webViewStart(webView, task);
    }
    void webViewStop(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        handler->webViewStop(webView, task);
    }
    std::shared_ptr<AssetsVideoSchemeHandler> handler = AssetsVideoSchemeHandler::make();
    std::vector<std::shared_ptr<platform::URLSchemeTask>> tasks;
};

// Asked where the picked files live, as a handler asks once it has checked the picked file and
// before it opens it: when armed, swaps that file for a FIFO (once) at that moment.
class SwappingEditor final : public LoadedEditor {
public:
    std::optional<LoadedEditorFolder> folder() override {
        if (armed.exchange(false)) std::rename(fifo.c_str(), file.c_str());
        return std::nullopt;
    }
    std::string fifo;
    std::string file;
    std::atomic<bool> armed{false};
};

} // namespace

TEST_F(GameAssetSchemes, PickedImageIsServedWholeWithItsTypeAndLength) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p');
    const auto answer = run("assets-image://" + picked("photo.png", png));
    ASSERT_EQ(answer.state, State::finished);
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.response->statusCode, 200);
    EXPECT_EQ(answer.response->value("Content-Type"), "image/png");
    EXPECT_EQ(answer.response->value("Content-Length"), std::to_string(png.size()));
    EXPECT_EQ(answer.response->value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(answer.chunks.size(), 1u);
    EXPECT_EQ(stringFromData(answer.body()), png);
}

TEST_F(GameAssetSchemes, VideoStreamsInMebibyteChunksWithTheFilesLength) {
    const std::size_t mib = BaseSchemeHandler::chunkSize;
    const std::string movie(3 * mib + mib / 2, 'v');
    const auto answer = run("assets-video://" + picked("clip.mp4", movie));
    ASSERT_EQ(answer.state, State::finished);
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.response->value("Content-Length"), std::to_string(movie.size()));
    EXPECT_EQ(answer.response->value("Content-Type"), "video/mp4");
    ASSERT_EQ(answer.chunks.size(), 4u);
    EXPECT_EQ(answer.chunks[0].size(), mib);
    EXPECT_EQ(answer.chunks[3].size(), mib / 2);
    EXPECT_EQ(answer.body().size(), movie.size());

    const auto empty = run("assets-video://" + picked("empty.mp4", ""));
    EXPECT_EQ(empty.state, State::finished);
    EXPECT_TRUE(empty.chunks.empty());
}

// A picked film's ranges: one piece of at most a chunk from the first byte asked for, a first
// byte past the end refused, and a range the handler does not take answered as no range.
TEST_F(GameAssetSchemes, VideoRangesAreAnsweredAPieceAtATime) {
    const std::size_t mib = BaseSchemeHandler::chunkSize;
    const std::string movie = filmBytes(mib + mib / 2 + 100);
    const auto total = movie.size();
    const std::string address = "assets-video://" + picked("film.mp4", movie);
    const auto text = [](std::uint64_t n) { return std::to_string(n); };
    struct Case {
        const char* what;
        std::string range;
        int status;
        std::uint64_t first;  // of the bytes sent
        std::uint64_t length; // sent
        std::optional<std::string> contentRange;
    };
    const auto piece = [&](std::uint64_t first, std::uint64_t length) {
        return "bytes " + text(first) + "-" + text(first + length - 1) + "/" + text(total);
    };
    const std::string unsatisfiable = "bytes */" + text(total);
    const std::vector<Case> cases = {
        {"from the start", "bytes=0-", 206, 0, mib, piece(0, mib)},
        {"from the middle", "bytes=" + text(mib / 2) + "-", 206, mib / 2, mib, piece(mib / 2, mib)},
        {"the last piece", "bytes=" + text(mib) + "-", 206, mib, mib / 2 + 100, piece(mib, mib / 2 + 100)},
        {"a closed range", "bytes=100-199", 206, 100, 100, piece(100, 100)},
        {"a closed range longer than a chunk", "bytes=7-" + text(mib + 500), 206, 7, mib, piece(7, mib)},
        {"a closed range past the end", "bytes=" + text(total - 10) + "-" + text(total + 100), 206, total - 10, 10,
         piece(total - 10, 10)},
        {"the last byte", "bytes=" + text(total - 1) + "-", 206, total - 1, 1, piece(total - 1, 1)},
        {"the unit in capitals", "BYTES=3-4", 206, 3, 2, piece(3, 2)},
        {"the largest last byte", "bytes=0-18446744073709551615", 206, 0, mib, piece(0, mib)},
        {"the end", "bytes=" + text(total) + "-", 416, 0, 0, unsatisfiable},
        {"far past the end", "bytes=18446744073709551615-", 416, 0, 0, unsatisfiable},
        {"past the end, closed", "bytes=" + text(total + 1) + "-" + text(total + 9), 416, 0, 0, unsatisfiable},
        {"a suffix", "bytes=-500", 200, 0, total, std::nullopt},
        {"the last before the first", "bytes=9-3", 200, 0, total, std::nullopt},
        {"two ranges", "bytes=0-1,5-6", 200, 0, total, std::nullopt},
        {"another unit", "items=0-", 200, 0, total, std::nullopt},
        {"no number", "bytes=a-", 200, 0, total, std::nullopt},
        {"a number too large", "bytes=99999999999999999999999-", 200, 0, total, std::nullopt},
        {"a negative number", "bytes=-1-5", 200, 0, total, std::nullopt},
        {"empty", "", 200, 0, total, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = run(address, c.range);
        ASSERT_EQ(answer.state, State::finished);
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, c.status);
        EXPECT_EQ(answer.response->value("Content-Range"), c.contentRange);
        EXPECT_EQ(answer.response->value("Content-Length"), text(c.length));
        EXPECT_EQ(answer.response->value("Content-Type"), "video/mp4");
        EXPECT_EQ(answer.response->value("Access-Control-Allow-Origin"), "*");
        EXPECT_TRUE(stringFromData(answer.body()) == movie.substr(c.first, c.length))
            << answer.body().size() << " bytes";
        for (const auto size : answer.chunkSizes) EXPECT_LE(size, mib);
        EXPECT_TRUE(answer.violations.empty());
    }

    // An empty film has no first byte; a range of a file outside the picked ones fails.
    const auto empty = run("assets-video://" + picked("empty.mp4", ""), "bytes=0-");
    ASSERT_TRUE(empty.response);
    EXPECT_EQ(empty.response->statusCode, 416);
    EXPECT_EQ(empty.response->value("Content-Range"), "bytes */0");
    const auto outside = run("assets-video:///etc/hostname", "bytes=0-");
    EXPECT_EQ(outside.state, State::failed);
    ASSERT_TRUE(outside.error);
    EXPECT_EQ(outside.error->domain.rfind("Failed to fetch resource: ", 0), 0u);
}

// A range task stopped before its piece was read gets nothing, and is forgotten once the read
// is done.
TEST_F(GameAssetSchemes, StoppedRangeTaskGetsNothing) {
    auto recorder = std::make_shared<GameLogRecorder>();
    Kestrevane::shared().setLogger(recorder);
    auto url = platform::URL::make("assets-video://" + picked("film.mp4", filmBytes(3 * BaseSchemeHandler::chunkSize)));
    platform::URLRequest request(*url);
    request.setValue("bytes=100-", "Range");
    // The piece is handed over on the main queue, which runs nothing before the stop.
    auto task = Driver::startSchemeRequest(*view, request);
    ASSERT_TRUE(task);
    ASSERT_TRUE(Driver::stopSchemeTask(*view, task));
    EXPECT_TRUE(video->isStopped(*task));
    EXPECT_TRUE(platform::MainQueue::shared().waitPumping([&] { return !video->isStopped(*task); }))
        << "the read did not end";
    const auto answer = task->answer();
    EXPECT_EQ(answer.state, State::stopped);
    EXPECT_FALSE(answer.response);
    EXPECT_TRUE(answer.chunkSizes.empty());
    EXPECT_TRUE(answer.violations.empty());
    std::size_t stopLines = 0;
    for (const auto& record : recorder->records())
        stopLines += record.message && record.message->rfind("Add stopped task: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stopLines, 1u);
}

TEST_F(GameAssetSchemes, RequestsOutsideThePickedFilesFailInsteadOfStayingOpen) {
    const std::string outside = NSFileManager::sdkCachePath() + "/secret.png";
    ASSERT_TRUE(writeFileAt(outside, "not picked"));
    picked("movie.mp4", "m");
    picked("notes.unknownext", "n");
    picked("my photo.png", "p");
    const std::string addresses[] = {
        "assets-image://" + outside,
        "assets-image://" + folder + "/../" + "Kestrevane/secret.png",
        "assets-image://" + folder + "/missing.png",
        "assets-image://" + folder + "/notes.unknownext",
        "assets-image://" + folder + "/my%20photo.png",  // escapes stay in the path
        "assets-video://" + outside,
        "assets-video://" + folder + "/missing.mp4",
        "assets-video://" + folder + "/notes.unknownext",
    };
    for (const auto& address : addresses) {
        const auto answer = run(address);
        EXPECT_EQ(answer.state, State::failed) << address;
        ASSERT_TRUE(answer.error) << address;
        EXPECT_EQ(answer.error->domain.rfind("Failed to fetch resource: ", 0), 0u) << address;
        EXPECT_FALSE(answer.response) << address;
    }
}

TEST_F(GameAssetSchemes, StoppedVideoGetsNoFurtherChunkAndIsForgottenWhenTheStreamEnds) {
    auto recorder = std::make_shared<GameLogRecorder>();
    Kestrevane::shared().setLogger(recorder);
    const std::string movie(8 * BaseSchemeHandler::chunkSize, 'v');
    auto url = platform::URL::make("assets-video://" + picked("long.mp4", movie));
    // More than one chunk may have come in before the stop; none may come after it. On a busy
    // machine the whole stream can come in before the test gets to stop it: it then starts over.
    std::shared_ptr<platform::URLSchemeTask> task;
    std::size_t chunksBeforeTheStop = 0;
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        task = Driver::startSchemeRequest(*view, platform::URLRequest(*url));
        ASSERT_TRUE(task);
        ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return !task->answer().chunks.empty(); }));
        chunksBeforeTheStop = task->answer().chunks.size();
        stopped = Driver::stopSchemeTask(*view, task);
        if (!stopped) {
            EXPECT_EQ(task->answer().state, State::finished) << "a stop refused mid-stream";
        }
    }
    ASSERT_TRUE(stopped) << "every stream ended before its stop";
    EXPECT_FALSE(Driver::stopSchemeTask(*view, task)); // a second stop is not reported again
    EXPECT_TRUE(platform::MainQueue::shared().waitPumping([&] { return !video->isStopped(*task); }))
        << "the stream did not end";
    const auto answer = task->answer();
    EXPECT_EQ(answer.state, State::stopped);
    EXPECT_EQ(answer.chunks.size(), chunksBeforeTheStop);
    EXPECT_TRUE(answer.violations.empty());
    std::size_t stopLines = 0;
    for (const auto& record : recorder->records())
        stopLines += record.message && record.message->rfind("Add stopped task: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stopLines, 1u);
}

// Whole-file streams waiting for the main queue hold none of the background queue's threads:
// with more streams than the queue runs items at once and the main queue not taking a turn,
// every stream still opens its film and queues its head, and background work queued after them
// runs. Then each stream is answered whole.
TEST_F(GameAssetSchemes, StreamsWaitingForTheMainQueueHoldNoBackgroundThread) {
    const std::size_t mib = BaseSchemeHandler::chunkSize;
    const std::string movie = filmBytes(2 * mib + 100);
    auto url = platform::URL::make("assets-video://" + picked("film.mp4", movie));
    ASSERT_TRUE(url);
    // One more than the background queue runs at once (the processors the process may use, at
    // least 2).
    const int streams = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 1;
    std::vector<std::shared_ptr<platform::URLSchemeTask>> tasks;
    for (int i = 0; i < streams; ++i) tasks.push_back(Driver::startSchemeRequest(*view, platform::URLRequest(*url)));
    // Shared with the item, which outlives a failed test.
    auto ran = std::make_shared<platform::DispatchSemaphore>(0);
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async([ran] { ran->signal(); });
    // The main queue takes no turn meanwhile.
    EXPECT_TRUE(ran->wait(30)) << "background work waited behind streams waiting for the main queue";
    for (const auto& task : tasks) {
        ASSERT_TRUE(task);
        EXPECT_TRUE(platform::MainQueue::shared().waitPumping([&] { return task->answer().state == State::finished; }, 60));
        const auto answer = task->answer();
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, 200);
        EXPECT_EQ(answer.chunks.size(), 3u);
        EXPECT_TRUE(stringFromData(answer.body()) == movie);
    }
}

// A picked video the game page's player names reaches it through the library's media server:
// the handler answers the pieces the server reads of it, whole or from a later byte.
TEST_F(GameAssetSchemes, APickedVideoReachesThePlayerThroughTheMediaServer) {
    const std::size_t mib = BaseSchemeHandler::chunkSize;
    std::string movie(2 * mib + 100, '\0');
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i * 31 % 253);
    const auto path = picked("clip.mp4", movie);
    platform::LoopbackMediaServer server;
    auto site = server.open(std::make_shared<platform::WebViewMediaSource>(view));
    ASSERT_TRUE(site);
    const auto port = server.port();
    const auto target = site->baseURL().substr(site->serverURL().size() - 1) +
                        platform::WebViewMediaSource::pathOf("assets-video://" + path);
    // Another process asks; the page's handler runs on the main queue meanwhile.
    const auto ask = [&](const std::string& more) { return GameAssetSchemes::ask(port, target, more); };
    const auto whole = ask("");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].status, 200);
    EXPECT_EQ(whole[0].field("content-type"), "video/mp4");
    EXPECT_TRUE(whole[0].body == movie);
    const auto later = ask("Range: bytes=" + std::to_string(mib + 5) + "-\r\n");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].status, 206);
    EXPECT_EQ(later[0].field("content-range"),
              "bytes " + std::to_string(mib + 5) + "-" + std::to_string(movie.size() - 1) + "/" + std::to_string(movie.size()));
    EXPECT_TRUE(later[0].body == movie.substr(mib + 5));
    // A file outside the picked-files folder is refused by the handler, so it is not sent.
    const auto refused =
        GameAssetSchemes::ask(port, site->baseURL().substr(site->serverURL().size() - 1) +
                                        platform::WebViewMediaSource::pathOf("assets-video:///etc/hostname"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_GE(refused[0].status, 400);
}

// A picked film the player reads through the media server is asked of the handler a piece at a
// time from where the player reads, so no answer holds more than a chunk, however long the
// film; a seek asks from its offset on.
TEST_F(GameAssetSchemes, APickedFilmIsReadThroughThePagesSourceByRanges) {
    const std::size_t mib = BaseSchemeHandler::chunkSize;
    const std::string movie = filmBytes(3 * mib + 100);
    const auto path = picked("long.mp4", movie);
    auto recorded = std::make_shared<RecordedVideoHandler>();
    platform::WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(recorded, AssetsVideoSchemeHandler::scheme);
    auto page = platform::WebView::create({}, configuration);
    platform::LoopbackMediaServer server;
    auto site = server.open(std::make_shared<platform::WebViewMediaSource>(page));
    ASSERT_TRUE(site);
    const auto target = site->baseURL().substr(site->serverURL().size() - 1) +
                        platform::WebViewMediaSource::pathOf("assets-video://" + path);
    // Every task the handler was given: the range it was asked, and that it answered a piece.
    const auto askedRanges = [&] {
        std::vector<std::string> ranges;
        for (const auto& task : recorded->tasks) {
            ranges.push_back(task->request().value("Range").value_or("none"));
            const auto answer = task->answer();
            EXPECT_EQ(answer.state, State::finished) << ranges.back();
            EXPECT_TRUE(answer.response && answer.response->statusCode == 206) << ranges.back();
            EXPECT_LE(answer.bodyLength(), mib) << ranges.back();
        }
        recorded->tasks.clear();
        return ranges;
    };

    const auto whole = ask(server.port(), target);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].status, 200);
    EXPECT_EQ(whole[0].field("content-length"), std::to_string(movie.size()));
    EXPECT_TRUE(whole[0].body == movie);
    EXPECT_EQ(askedRanges(), (std::vector<std::string>{"bytes=0-", "bytes=" + std::to_string(mib) + "-",
                                                       "bytes=" + std::to_string(2 * mib) + "-",
                                                       "bytes=" + std::to_string(3 * mib) + "-"}));

    const std::uint64_t seek = 2 * mib + 7;
    const auto later = ask(server.port(), target, "Range: bytes=" + std::to_string(seek) + "-\r\n");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].status, 206);
    EXPECT_TRUE(later[0].body == movie.substr(seek));
    EXPECT_EQ(askedRanges(), (std::vector<std::string>{"bytes=" + std::to_string(seek) + "-",
                                                       "bytes=" + std::to_string(seek + mib) + "-"}));
}

// A picked file swapped for a FIFO after the handler checked it fails at once: the handler's
// open does not wait for a writer that never comes. (The test's waits are bounded; as it ends
// it opens the FIFO's other end, so a handler that did wait is let go.)
TEST_F(GameAssetSchemes, APickedFileSwappedForAFifoFailsAtOnce) {
    auto editor = std::make_shared<SwappingEditor>();
    auto before = AreaService<LoadedEditor>::set(editor);
    struct Case {
        const char* what;
        std::string scheme;
        std::string name;
        std::optional<std::string> range;
    };
    const Case cases[] = {
        {"an image", "assets-image://", "photo.png", std::nullopt},
        {"a piece of a film", "assets-video://", "piece.mp4", "bytes=0-"},
        {"a whole film", "assets-video://", "whole.mp4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = picked(c.name, "picked bytes");
        editor->fifo = folder + "/swapped.fifo";
        editor->file = file;
        ASSERT_EQ(::mkfifo(editor->fifo.c_str(), 0600), 0);
        editor->armed = true;
        auto url = platform::URL::make(c.scheme + file);
        ASSERT_TRUE(url);
        platform::URLRequest request(*url);
        if (c.range) request.setValue(*c.range, "Range");
        auto task = Driver::startSchemeRequest(*view, request);
        ASSERT_TRUE(task);
        const auto ended = [&] {
            const auto state = task->state();
            return state != State::started && state != State::responding;
        };
        platform::MainQueue::shared().waitPumping(ended, 5);
        EXPECT_FALSE(editor->armed) << "the handler never asked where picked files live";
        EXPECT_EQ(task->state(), State::failed);
        // A handler still opening the FIFO gets its writer.
        for (int tries = 0; tries < 100 && !ended(); ++tries) {
            const int writer = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            platform::MainQueue::shared().waitPumping(ended, 0.05);
        }
        ::unlink(file.c_str());
    }
    AreaService<LoadedEditor>::set(before);
}

} // namespace kestrevane::testing
