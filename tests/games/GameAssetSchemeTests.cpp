// The game page's asset schemes: picked files served whole ("assets-image") or streamed in
// 1 MiB chunks ("assets-video"), and every request outside the picked-files folder failed
// rather than left open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"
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

    platform::URLSchemeTask::Answer run(const std::string& address) {
        auto url = platform::URL::make(address);
        if (!url) {
            ADD_FAILURE() << "no URL: " << address;
            return {};
        }
        auto answer = Driver::runSchemeRequest(*view, platform::URLRequest(*url));
        EXPECT_TRUE(answer) << "no handler for " << address;
        return answer.value_or(platform::URLSchemeTask::Answer{});
    }

    std::string folder;
    std::shared_ptr<AssetsVideoSchemeHandler> video = AssetsVideoSchemeHandler::make();
    std::shared_ptr<platform::WebView> view;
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

// A picked video the game page's player names reaches it through the library's media server:
// the handler answers its whole file, from which the server sends what the player asks for.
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
    const auto ask = [&](const std::string& more) {
        auto answer = std::async(std::launch::async, [=] {
            auto answers = converse(port, getRequest(target, port, more));
            platform::MainQueue::shared().async([] {}); // the wait wakes
            return answers;
        });
        platform::MainQueue::shared().waitPumping(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
        return answer.get();
    };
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
    auto outside = std::async(std::launch::async, [&] {
        auto answers = converse(port, getRequest(site->baseURL().substr(site->serverURL().size() - 1) +
                                                     platform::WebViewMediaSource::pathOf("assets-video:///etc/hostname"),
                                                 port));
        platform::MainQueue::shared().async([] {});
        return answers;
    });
    platform::MainQueue::shared().waitPumping([&] { return outside.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
    const auto refused = outside.get();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_GE(refused[0].status, 400);
}

} // namespace kestrevane::testing
