// Cover videos: every answer on a later turn of the main queue with the caller's index, a
// file for a good address, nothing (and no request) for an address that is no web address.
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/VideoCacheManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace kestrevane::testing {
namespace {

struct CoverAnswer {
    std::optional<platform::URL> url;
    std::int64_t index = 0;
    // Noted inside the callback, as the thread can no longer be told when the test checks the
    // answers.
    bool onMain = false;
};

class VideoCacheManagerTest : public CacheBackendTest {
protected:
    void SetUp() override {
        CacheBackendTest::SetUp();
        start();
        backend.route("GET", "/media/cover.mp4", BackendAnswer::bytes("cover video", "video/mp4"));
    }
    // Asks for `address` and records each answer.
    void ask(const std::string& address, std::int64_t index) {
        // The callback captures the fixture and appends without a lock, which relies on answers
        // arriving on the main thread, where the test also reads them.
        VideoCacheManager::shared().getVideo(address, index, [this](std::optional<platform::URL> url, std::int64_t i) {
            answers.push_back({std::move(url), i, platform::MainQueue::isMainThread()});
        });
    }

    std::vector<CoverAnswer> answers;
};

TEST_F(VideoCacheManagerTest, AnAddressThatIsNoWebAddressIsAnsweredWithNothingLater) {
    const char* addresses[] = {"", "not a url", "ftp://127.0.0.1/cover.mp4", "file:///etc/hostname", "cover.mp4"};
    // The addresses get the indexes 40 to 44, so an answer with a default or a mixed-up index
    // shows.
    std::int64_t index = 40;
    for (const char* address : addresses) ask(address, index++);
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    // Draining the queue once is enough, since no network is involved. The answers come in the
    // order of the calls, which lets the loop pair answers[i] with addresses[i].
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(answers.size(), std::size(addresses));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_FALSE(answers[i].url) << addresses[i];
        EXPECT_EQ(answers[i].index, 40 + static_cast<std::int64_t>(i));
        EXPECT_TRUE(answers[i].onMain);
    }
    // Gives a stray request time to arrive before the count is taken.
    settle();
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(VideoCacheManagerTest, EachCellGetsItsOwnIndexWithTheLocalFile) {
    const auto address = backend.url("/media/cover.mp4").absoluteString();
    ask(address, 1);
    // Asked before the first answer is in. The two calls may share a download or make one each,
    // hence the upper limit of two hits at the end; the third call must add none.
    ask(address, 2);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    // From disk now, still on a later turn.
    ask(address, 3);
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    // Lets a surplus answer come in, so that the exact count after it means something.
    settle();
    ASSERT_EQ(answers.size(), 3u);

    std::vector<std::int64_t> indexes;
    for (const auto& answer : answers) {
        indexes.push_back(answer.index);
        EXPECT_TRUE(answer.onMain);
        // These two assertions stop the test, because the lines after them dereference the URL and
        // read its path.
        ASSERT_TRUE(answer.url);
        ASSERT_TRUE(answer.url->isFileURL());
        auto bytes = platform::FileManager::defaultManager().contents(answer.url->path());
        ASSERT_TRUE(bytes.isSuccess());
        EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), "cover video");
    }
    // The first two answers may come in either order, so the indexes are sorted before they are
    // compared.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_LE(hits("/media/cover.mp4"), 2u);
}

TEST_F(VideoCacheManagerTest, AFailedDownloadIsAnsweredWithNothing) {
    backend.route("GET", "/media/gone.mp4", BackendAnswer::text("missing", "text/plain", 404));
    ask(backend.url("/media/gone.mp4").absoluteString(), 7);
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
    // The wait above ends at the first answer; settling afterwards would reveal a second one for
    // the same call.
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].url);
    EXPECT_EQ(answers[0].index, 7);
    EXPECT_TRUE(answers[0].onMain);
}

} // namespace
} // namespace kestrevane::testing
