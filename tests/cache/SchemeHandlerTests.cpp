// The "story-asset" and "vod-asset" schemes as a web view with both handlers sees them: a
// listed font and a pre-cached video range from disk, every refusal, the Range grammar, and
// tasks the page gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/cache/AssetTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::URLSchemeTask;
using platform::WebViewDriver;
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string videoBytes() {
    std::string bytes(4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

std::string bodyText(const URLSchemeTask::Answer& answer) {
    const auto body = answer.body();
    return std::string(body.begin(), body.end());
}

Fields fieldsOf(const URLSchemeTask::Answer& answer) {
    return answer.response ? answer.response->allHeaderFields.fields() : Fields{};
}

class SchemeHandlerTest : public StoryAssetsTest {
protected:
    void SetUp() override {
        StoryAssetsTest::SetUp();
        assets = std::make_shared<AssetsSchemeHandler>([this] { ++assetFailures; });
        videos = std::make_shared<VODAssetsSchemeHandler>();
        platform::WebViewConfiguration configuration;
        ASSERT_TRUE(configuration.setURLSchemeHandler(assets, AssetsSchemeHandler::scheme));
        ASSERT_TRUE(configuration.setURLSchemeHandler(videos, VODAssetsSchemeHandler::scheme));
        view = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
        backend.route("GET", "/media/movie.mp4", BackendAnswer::bytes(videoBytes(), "video/mp4").withByteRanges());
    }
    void TearDown() override {
        EXPECT_TRUE(WebViewDriver::schemeTaskViolations(*view).empty()) << "a task was answered against the rules";
        view.reset();
        videos.reset();
        StoryAssetsTest::TearDown();
    }

    static platform::URLRequest request(const std::string& address, std::optional<std::string> range = std::nullopt) {
        platform::URLRequest request(*platform::URL::make(address));
        if (range) request.setValue(*range, "Range");
        return request;
    }
    URLSchemeTask::Answer run(const platform::URLRequest& request) {
        auto answer = WebViewDriver::runSchemeRequest(*view, request);
        EXPECT_TRUE(answer);
        return answer.value_or(URLSchemeTask::Answer{});
    }
    // The first bytes of the movie in the media cache, as pre-caching leaves them.
    void precacheMovie(std::int64_t start, std::int64_t end) {
        Resource resource;
        resource.url = backend.url("/media/movie.mp4").absoluteString();
        resource.fileName = "movie.mp4";
        resource.contentType = "video/mp4";
        resource.startRange = start;
        resource.endRange = end;
        std::atomic<bool> done{false};
        FFCacheManager::shared().loadData(resource, [&done](FFCacheResult result) {
            EXPECT_TRUE(result.isSuccess());
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done.load(); }));
        // The range is recorded once it is written.
        ASSERT_TRUE(waitFor([&] {
            for (const auto& entry : FFCacheManager::shared().stack()) {
                if (entry.key == "movie.mp4" && !entry.ranges.empty()) return true;
            }
            return false;
        }));
    }

    std::shared_ptr<AssetsSchemeHandler> assets;
    std::shared_ptr<VODAssetsSchemeHandler> videos;
    std::shared_ptr<platform::WebView> view;
    int assetFailures = 0;
};

// ---- story-asset --------------------------------------------------------------------------------

TEST_F(SchemeHandlerTest, AListedAssetIsServedWholeWithItsListedType) {
    // The listed type wins over the file's extension; a Range is ignored; an empty file is a file.
    manager().setAssets({serve("Brand.woff2", "brand font bytes", "font/ttf"), serve("empty.otf", "", "font/otf")});
    ASSERT_TRUE(settled());
    ASSERT_EQ(manager().state(), StoryAssetsState::complete);

    struct Case {
        const char* address;
        std::optional<std::string> range;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {"story-asset://Brand.woff2", std::nullopt, "font/ttf", "brand font bytes"},
        {"story-asset://Brand.woff2", "bytes=0-1", "font/ttf", "brand font bytes"},
        {"story-asset://empty.otf", std::nullopt, "font/otf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.range.value_or(""));
        const auto answer = run(request(c.address, c.range));
        EXPECT_EQ(answer.state, URLSchemeTask::State::finished);
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, 200);
        EXPECT_EQ(answer.response->url.absoluteString(), c.address);
        EXPECT_EQ(fieldsOf(answer), (Fields{{"Access-Control-Allow-Origin", "*"},
                                           {"Content-Type", c.type},
                                           {"Content-Length", std::to_string(c.body.size())}}));
        EXPECT_EQ(bodyText(answer), c.body);
    }
    EXPECT_EQ(assetFailures, 0);
}

TEST_F(SchemeHandlerTest, ANameThatIsNoListedStoredFileFailsTheTaskOnce) {
    auto spaced = serve("brand%20font.woff2", "font");
    spaced.filename = "brand font.woff2";
    const auto plain = serve("plain.woff2", "plain");
    auto pending = listed("pending.woff2", backend.url("/assets/pending.woff2").absoluteString(), "00");
    backend.route("GET", "/assets/pending.woff2", BackendAnswer::text("missing", "text/plain", 404));
    manager().setAssets({spaced, plain, pending});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(storedFile("brand font.woff2"));
    ASSERT_EQ(run(request("story-asset://plain.woff2")).state, URLSchemeTask::State::finished);

    const char* addresses[] = {
        "story-asset://https://cdn.example/fonts/plain.woff2", // the asset's key
        "story-asset://brand%20font.woff2",                    // names are not decoded
        "story-asset://plain.woff2?v=2",                       // the query is part of the name
        "story-asset://pending.woff2",                         // listed, never stored
        "story-asset://unlisted.woff2",
        "story-asset://../LRUCache/LRUCache.plist",
    };
    int expectedFailures = 0;
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        const auto answer = run(request(address));
        EXPECT_EQ(answer.state, URLSchemeTask::State::failed);
        EXPECT_FALSE(answer.response);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->code, -1100);
        EXPECT_EQ(assetFailures, ++expectedFailures) << "told once per request";
    }
}

// ---- vod-asset ----------------------------------------------------------------------------------

TEST(VODAssetsRange, ParsesOnlyOneClosedRange) {
    using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
    const std::pair<const char*, Range> cases[] = {
        {"bytes=0-1023", std::make_pair(0, 1023)},
        {"bytes=+5-+9", std::make_pair(5, 9)},
        {"bytes=0--9", std::make_pair(0, 9)},
        {"bytes=9-5", std::make_pair(9, 5)}, // parsed; the handler refuses it
        {"bytes=0-9223372036854775807", std::make_pair(std::int64_t{0}, std::int64_t{9223372036854775807})},
        {"bytes=1024-", std::nullopt},
        {"bytes=-500", std::nullopt},
        {"bytes=0-1,5-9", std::nullopt},
        {"0-1023", std::nullopt},
        {"Bytes=0-1", std::nullopt},
        {"bytes=0-9223372036854775808", std::nullopt},
        {"bytes= 0-1", std::nullopt},
        {"bytes=0x1-2", std::nullopt},
        {"bytes=++1-2", std::nullopt},
        {"bytes=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(VODAssetsSchemeHandler::parseRange(value), expected) << value;
    }
}

TEST_F(SchemeHandlerTest, APrecachedRangeIsServedFromDiskAndOthersThroughTheIndex) {
    precacheMovie(0, 1023);
    const auto fetchedBefore = hits("/media/movie.mp4");
    const auto movie = videoBytes();

    struct Case {
        const char* range;
        std::int64_t start;
        std::size_t length;
        bool fromDisk;
    };
    const Case cases[] = {
        {"bytes=0-1", 0, 2, true},
        {"bytes=0-1023", 0, 1024, true},
        {"bytes=+100-+199", 100, 100, true},
        {"bytes=2048-2055", 2048, 8, false}, // fetched from the address the index recorded
        {"bytes=4000-8191", 4000, 96, false}, // past the end: the bytes that exist
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto before = hits("/media/movie.mp4");
        const auto answer = run(request("vod-asset://movie.mp4", c.range));
        EXPECT_EQ(answer.state, URLSchemeTask::State::finished);
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, 206);
        const auto last = c.start + static_cast<std::int64_t>(c.length) - 1;
        // The media's length, as the network's answer stated it (and the index recorded it).
        const std::string length = std::to_string(movie.size());
        EXPECT_EQ(fieldsOf(answer),
                  (Fields{{"Access-Control-Allow-Origin", "*"},
                          {"Content-Range", "bytes " + std::to_string(c.start) + "-" + std::to_string(last) + "/" + length},
                          {"Content-Type", "video/mp4"},
                          {"Content-Length", std::to_string(c.length)}}));
        EXPECT_EQ(bodyText(answer), movie.substr(static_cast<std::size_t>(c.start), c.length));
        EXPECT_EQ(hits("/media/movie.mp4") - before, c.fromDisk ? 0u : 1u);
    }
    EXPECT_GE(hits("/media/movie.mp4"), fetchedBefore);
    EXPECT_TRUE(videos->taskOperations().empty()) << "answered tasks are not kept";
}

// A player streaming the media asks open ranges: each gets one piece, as the cache has it — the
// rest of the recorded range that holds its first byte (from disk), or the bytes up to the next
// recorded range (fetched and recorded) — never past the media's end, from which on there is
// nothing to satisfy.
TEST_F(SchemeHandlerTest, AnOpenRangeGetsOnePieceAsTheCacheHasIt) {
    precacheMovie(0, 1023);
    precacheMovie(3000, 3099);
    ASSERT_TRUE(waitFor([] {
        const auto stack = FFCacheManager::shared().stack();
        return !stack.empty() && stack[0].ranges.size() == 2;
    }));
    const auto movie = videoBytes();
    struct Case {
        const char* range;
        std::int64_t first;
        std::int64_t last;
        std::optional<std::string> fetched; // the range asked of the backend, if any
    };
    const Case cases[] = {
        {"bytes=0-", 0, 1023, std::nullopt},
        {"bytes=500-", 500, 1023, std::nullopt},
        {"bytes=1024-", 1024, 2999, "bytes=1024-2999"}, // up to the next recorded range
        {"bytes=3000-", 3000, 3099, std::nullopt},
        {"bytes=3100-", 3100, 4095, "bytes=3100-4095"}, // the media's recorded length cuts it
        {"bytes=2000-", 2000, 2999, std::nullopt},         // recorded by the third case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto before = backend.requests("GET", "/media/movie.mp4").size();
        const auto answer = run(request("vod-asset://movie.mp4", c.range));
        ASSERT_EQ(answer.state, URLSchemeTask::State::finished);
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, 206);
        EXPECT_EQ(answer.response->value("Content-Range"),
                  "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/4096");
        EXPECT_TRUE(bodyText(answer) == movie.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.last - c.first + 1)));
        const auto requests = backend.requests("GET", "/media/movie.mp4");
        ASSERT_EQ(requests.size() - before, c.fetched ? 1u : 0u);
        if (!c.fetched) continue;
        EXPECT_EQ(requests.back().header("Range"), c.fetched);
        // What was fetched is recorded before the next case reads.
        ASSERT_TRUE(waitFor([&] {
            const auto stack = FFCacheManager::shared().stack();
            return !stack.empty() && stack[0].ranges.back()[0] == c.first;
        }));
    }
    // From the media's recorded end on there is nothing, and nothing is asked of the backend.
    for (const char* range : {"bytes=4096-", "bytes=5000-"}) {
        SCOPED_TRACE(range);
        const auto before = backend.requests("GET", "/media/movie.mp4").size();
        const auto answer = run(request("vod-asset://movie.mp4", range));
        ASSERT_EQ(answer.state, URLSchemeTask::State::finished);
        ASSERT_TRUE(answer.response);
        EXPECT_EQ(answer.response->statusCode, 416);
        EXPECT_EQ(answer.response->value("Content-Range"), "bytes */4096");
        EXPECT_TRUE(bodyText(answer).empty());
        EXPECT_EQ(backend.requests("GET", "/media/movie.mp4").size(), before);
    }
    EXPECT_EQ(VODAssetsSchemeHandler::parseOpenRange("bytes=7-"), std::optional<std::int64_t>(7));
    for (const char* value : {"bytes=-7", "bytes=+7-", "bytes=7-8", "bytes=-", "bytes=9223372036854775807-", "Bytes=7-"})
        EXPECT_EQ(VODAssetsSchemeHandler::parseOpenRange(value), std::nullopt) << value;
}

// A page's handler serves only the media its content lists; another name, even one the cache
// holds, is refused as an unknown file is, and no read is made.
TEST_F(SchemeHandlerTest, APagesHandlerServesOnlyTheMediaItsContentLists) {
    precacheMovie(0, 1023);
    auto pageVideos = std::make_shared<VODAssetsSchemeHandler>([](const std::string& name) { return name == "own.mp4"; });
    platform::WebViewConfiguration configuration;
    ASSERT_TRUE(configuration.setURLSchemeHandler(pageVideos, VODAssetsSchemeHandler::scheme));
    auto pageView = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
    const auto answer = WebViewDriver::runSchemeRequest(*pageView, request("vod-asset://movie.mp4", "bytes=0-1"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->state, URLSchemeTask::State::failed);
    EXPECT_FALSE(answer->response);
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->domain, "KestrevaneSDK.FFCacheError");
    EXPECT_EQ(answer->error->code, 0);
    EXPECT_EQ(answer->error->localizedDescription, "Valid URL not found");
    EXPECT_TRUE(pageVideos->taskOperations().empty());
    // The handler without a list (the scheme as the cache sees it) serves the same request.
    EXPECT_EQ(run(request("vod-asset://movie.mp4", "bytes=0-1")).state, URLSchemeTask::State::finished);
    EXPECT_TRUE(WebViewDriver::schemeTaskViolations(*pageView).empty());
}

TEST_F(SchemeHandlerTest, ARequestThatCannotBeReadFailsOnceWithTheCachesError) {
    precacheMovie(0, 1023);
    struct Case {
        const char* address;
        std::optional<std::string> range;
        long code;
        std::string description;
    };
    const Case cases[] = {
        {"vod-asset://unknown.mp4", "bytes=0-1", 0, "Valid URL not found"},
        {"vod-asset://movie.mp4", std::nullopt, 2, "Range not found"},
        {"vod-asset://movie.mp4", "bytes=-500", 2, "Invalide range - bytes=-500"},
        {"vod-asset://movie.mp4", "bytes=0-1,5-9", 2, "Invalide range - bytes=0-1,5-9"},
        {"vod-asset://movie.mp4", "bytes=9-5", 2, "Invalide range - [9...5]"},
        {"vod-asset://LRUCache.plist", "bytes=0-1", 1, "Invalid file name"},
        {"vod-asset://../movie.mp4", "bytes=0-1", 1, "Invalid file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.range.value_or("(no range)"));
        const auto answer = run(request(c.address, c.range));
        EXPECT_EQ(answer.state, URLSchemeTask::State::failed);
        EXPECT_FALSE(answer.response);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->domain, "KestrevaneSDK.FFCacheError");
        EXPECT_EQ(answer.error->code, c.code);
        EXPECT_EQ(answer.error->localizedDescription, c.description);
    }
    EXPECT_TRUE(videos->taskOperations().empty());
}

// A task the page gives up, before its read or while the read waits for the network, is never
// touched again, and its operation goes.
TEST_F(SchemeHandlerTest, AStoppedTaskIsLeftAloneWhateverItsReadBrings) {
    precacheMovie(0, 1023);
    backend.holdAnswers();
    const auto disk = WebViewDriver::startSchemeRequest(*view, request("vod-asset://movie.mp4", "bytes=0-1"));
    const auto network = WebViewDriver::startSchemeRequest(*view, request("vod-asset://movie.mp4", "bytes=3000-3009"));
    ASSERT_TRUE(disk && network);
    EXPECT_EQ(videos->taskOperations().size(), 2u);

    EXPECT_TRUE(WebViewDriver::stopSchemeTask(*view, disk)); // same turn: its answer cannot have come
    ASSERT_TRUE(waitFor([&] { return hits("/media/movie.mp4") >= 2; })); // the other read waits for its answer
    EXPECT_TRUE(WebViewDriver::stopSchemeTask(*view, network));
    EXPECT_TRUE(videos->taskOperations().empty());

    backend.releaseAnswers();
    settle();
    for (const auto& task : {disk, network}) {
        const auto answer = task->answer();
        EXPECT_EQ(answer.state, URLSchemeTask::State::stopped);
        EXPECT_FALSE(answer.response);
        EXPECT_FALSE(answer.error);
    }
}

} // namespace
} // namespace kestrevane::testing
