// Slide resource downloads and the pre-cacher's resource chains built on them.
#include <gtest/gtest.h>

#include <optional>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/models/StubContent.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

using TextResult = Result<std::string, NetworkError>;

// Builds a bare resource for the tests. The index picks the slide that content() puts it on and
// defaults to the first one; tests that download directly leave it alone.
std::shared_ptr<Resource> resource(std::string type, std::string key, std::string url, std::int64_t index = 0) {
    auto r = std::make_shared<Resource>();
    r->type = std::move(type);
    r->key = std::move(key);
    r->url = std::move(url);
    r->index = index;
    return r;
}


// Flattens the two optionals of a cache event into one short string, so a whole chain can be
// compared as a list of strings. The completion is looked at first, so the failure only shows when
// no completion is set. A completed card with index 1 becomes "complete.card(1)", and a failure
// that holds no card becomes "failure.story".
std::string describe(const std::optional<CacheEvent::Complete>& complete,
                     const std::optional<CacheEvent::Failure>& failure) {
    if (complete) {
        if (auto card = std::get_if<CacheEvent::Card>(&*complete)) return "complete.card(" + std::to_string(card->index) + ")";
        if (auto stored = std::get_if<CacheEvent::ResourceStored>(&*complete)) return "complete.resource(" + stored->resource->key + ")";
        if (std::holds_alternative<CacheEvent::Start>(*complete)) return "complete.start";
        return "complete.other";
    }
    if (failure) {
        if (auto card = std::get_if<CacheEvent::Card>(&*failure)) return "failure.card(" + std::to_string(card->index) + ")";
        return "failure.story";
    }
    return "none";
}

// Starts the SDK for a user before each test, so downloads run within a started session, and gives
// the tests a way to collect the answers of one download.
class ResourceDownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        start(user("user-1"));
    }

    // Starts a download and returns at once with a list that the completion fills later. The
    // callback holds its own shared pointer to the list, so a late answer still has somewhere to
    // go after the caller has let go of it. Every call is kept rather than just the last, which
    // lets settle() notice a completion that fires twice.
    std::shared_ptr<std::vector<TextResult>> download(const Resource& r) {
        auto results = std::make_shared<std::vector<TextResult>>();
        network().downloadResource(r, [results](TextResult result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            results->push_back(std::move(result));
        });
        return results;
    }
    // Waits for the first answer, then keeps the main queue running for another 0.05 seconds so
    // that a second completion would have time to arrive. Checking the count straight after the
    // wait would miss a double call.
    void settle(const std::shared_ptr<std::vector<TextResult>>& results) {
        ASSERT_TRUE(waitFor([&] { return !results->empty(); }));
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(results->size(), 1u);
    }
};

TEST_F(ResourceDownloadTest, AResourceIsFetchedOnceAndThenReadFromDisk) {
    backend.route("GET", "/media/pic.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    // The address carries a query, but the stored file is named from the key plus ".png" and the
    // backend counts the hit under the plain path, so "w=2" shows up in neither.
    auto r = resource("image", "{{@resource:pic}}", backend.url("/media/pic.png?w=2").absoluteString());

    auto first = download(*r);
    EXPECT_TRUE(first->empty()); // never before returning
    settle(first);
    ASSERT_TRUE((*first)[0].isSuccess());
    const std::string png = pngBytes();
    // The text handed back is the base64 form of the bytes, not the bytes themselves.
    EXPECT_EQ((*first)[0].value(), platform::base64Encode(Data(png.begin(), png.end())));
    EXPECT_TRUE(exists(lruFolder() + "/{{@resource:pic}}.png"));
    ASSERT_TRUE(r->cachedFileURL());

    auto second = download(*r);
    settle(second);
    EXPECT_EQ((*second)[0], (*first)[0]);
    // Still one hit after two downloads, so the second answer came from the stored file.
    EXPECT_EQ(hits("/media/pic.png"), 1u);
    // The first download logs only the network pair and the second only the cache pair; a cache
    // lookup that finds nothing leaves no entry.
    EXPECT_EQ(logNames(), (std::vector<std::string>{"CreateRequest", "AppendResponse", "CreateCacheRequest",
                                                    "AppendCacheResponse"}));
    auto cacheRead = posts(RequestLogNames::CreateCacheRequest).front().userInfo;
    auto cacheAnswer = posts(RequestLogNames::AppendCacheResponse).front().userInfo;
    EXPECT_EQ(platform::userInfoValue<std::string>(cacheRead, "path"), lruFolder() + "/{{@resource:pic}}.png");
    EXPECT_EQ(platform::userInfoValue<int>(cacheRead, "dataType"), 0);
    EXPECT_EQ(platform::userInfoValue<int>(cacheAnswer, "status"), 1);
    const auto mapped = platform::userInfoValue<platform::MappedData>(cacheAnswer, "data");
    ASSERT_TRUE(mapped) << "the file read, as every cached read carries it";
    EXPECT_GT(mapped->size(), 0u);
    // The shared request ID is what ties a cache answer to its cache request in the log.
    EXPECT_EQ(platform::userInfoValue<std::string>(cacheRead, "requestID"),
              platform::userInfoValue<std::string>(cacheAnswer, "requestID"));

    auto request = backend.lastRequest();
    // Resource requests go out without the user's credentials even though a user session is
    // running; the device ID is still sent.
    EXPECT_FALSE(request->header("Authorization"));
    EXPECT_FALSE(request->header("Auth-Session-Id"));
    EXPECT_EQ(request->header("X-Device-Id"), kDeviceID);
    // The ID in the log and the one in the header are separate values, so one can't be used to
    // look up the other.
    EXPECT_NE(platform::userInfoValue<std::string>(posts(RequestLogNames::CreateRequest)[0].userInfo, "requestID"),
              request->header("X-Request-id"));
}

// With an empty address the type decides the outcome: an image placeholder succeeds with empty
// text, while an image fails as a task error. Nothing is sent or logged in either case.
TEST_F(ResourceDownloadTest, AResourceWithoutAddressCompletesAtOnce) {
    std::vector<TextResult> results;
    // Capturing the local list by reference works here because the completion runs before
    // downloadResource returns, which is also why the test never waits.
    network().downloadResource(*resource("image-placeholder", "{{@placeholder:avatar}}", ""),
                               [&](TextResult result) { results.push_back(std::move(result)); });
    network().downloadResource(*resource("image", "{{@resource:x}}", ""),
                               [&](TextResult result) { results.push_back(std::move(result)); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], TextResult::success(""));
    EXPECT_EQ(results[1], TextResult::failure(NetworkError::task()));
    EXPECT_TRUE(transferEvents.entries().empty());
}

TEST_F(ResourceDownloadTest, FailuresAreTaskAndLeaveNoFile) {
    backend.route("GET", "/media/404.png", BackendAnswer::text("no", "text/plain", 404));
    backend.route("GET", "/media/500.png", BackendAnswer::text("no", "text/plain", 500));
    backend.route("GET", "/media/drop.png", BackendAnswer::dropped());
    backend.route("GET", "/media/empty.png", BackendAnswer::bytes("", "image/png"));
    // One row for each way an answer can turn out. A dropped connection has no answer to log, so
    // it expects zero AppendResponse posts, while an error status still logs one. The status is
    // only compared for rows that fail.
    struct Case {
        const char* path;
        bool succeeds;
        std::size_t appendResponses;
        std::optional<int> status; // the failure's
    };
    for (const auto& c : {Case{"/media/404.png", false, 1, 404}, Case{"/media/500.png", false, 1, 500},
                          Case{"/media/drop.png", false, 0, std::nullopt}, Case{"/media/empty.png", true, 1, std::nullopt}}) {
        SCOPED_TRACE(c.path);
        // The posts are counted per row, so those of the previous row have to go first.
        transferEvents.clear();
        // Skips the seven characters of "/media/", so "/media/404.png" gives the key
        // "{{@resource:404.png}}" and, if stored, a file ending in ".png}}.png". Each row gets its
        // own key and can't find another row's file.
        const std::string key = std::string("{{@resource:") + (c.path + 7) + "}}";
        auto results = download(*resource("image", key, backend.url(c.path).absoluteString()));
        settle(results);
        EXPECT_EQ((*results)[0].isSuccess(), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ((*results)[0].value(), "");
        } else {
            // `task`, with the answer's status or the transport's failure.
            const auto& error = (*results)[0].error();
            EXPECT_EQ(error.kind, NetworkError::Kind::task);
            EXPECT_EQ(error.statusCode, c.status);
            // A failure carries either a status or a transport error, never both: 404 has no
            // transport error, and the dropped connection has no status.
            EXPECT_EQ(error.transportError.has_value(), !c.status);
        }
        // An empty body counts as a success and is stored as a file, while failed downloads leave
        // nothing behind.
        EXPECT_EQ(exists(lruFolder() + "/" + key + ".png"), c.succeeds);
        EXPECT_EQ(transferEvents.count("post:AppendResponse"), c.appendResponses);
    }
}

TEST_F(ResourceDownloadTest, KeysThatAreNotOnePlainFileNameAreNeverPaths) {
    backend.route("GET", "/media/evil.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    // Both kinds of slash are refused, with or without dots. "a/../b" would reduce to the plain
    // name "b" but is still turned down, so the key is judged as written. The last key holds a
    // single backslash.
    for (const char* key : {"../../outside", "a/b", "a/../b", "x\\y"}) {
        SCOPED_TRACE(key);
        auto results = download(*resource("image", key, backend.url("/media/evil.png").absoluteString()));
        settle(results);
        EXPECT_EQ((*results)[0], TextResult::failure(NetworkError::task()));
    }
    // The route exists and would answer, so zero hits show that the key is refused before any
    // request is made.
    EXPECT_EQ(hits("/media/evil.png"), 0u);
    EXPECT_FALSE(exists(NSFileManager::sdkCachePath() + "/outside.png"));
}

TEST_F(ResourceDownloadTest, AFailedWriteIsAFailure) {
    backend.route("GET", "/media/w.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    // Returning false from the hook makes the rename fail, so the bytes arrive intact but never
    // reach their final name. The download must then fail rather than hand back data that was not
    // stored.
    platform::FileManagerTestAccess::setBeforeRenameHook([](const std::string&, const std::string&) { return false; });
    auto results = download(*resource("image", "{{@resource:w}}", backend.url("/media/w.png").absoluteString()));
    settle(results);
    EXPECT_EQ((*results)[0], TextResult::failure(NetworkError::task()));
}

// ---- chains -------------------------------------------------------------------------------------

class ResourceChainTest : public ResourceDownloadTest {
protected:
    // Records every cache event as "id:description", for example "story-9:complete.card(0)", and
    // sets up two good images and one that answers 404. The base set-up runs first because it
    // starts the SDK.
    void SetUp() override {
        ResourceDownloadTest::SetUp();
        CacheManager::shared().event = [this](const std::string& id, std::optional<CacheEvent::Complete> complete,
                                              std::optional<CacheEvent::Failure> failure) {
            chainEvents.push_back(id + ":" + describe(complete, failure));
        };
        backend.route("GET", "/media/a.png", BackendAnswer::bytes(pngBytes(), "image/png"));
        backend.route("GET", "/media/b.png", BackendAnswer::bytes(pngBytes(), "image/png"));
        backend.route("GET", "/media/bad.png", BackendAnswer::text("no", "text/plain", 404));
    }

    // Slides 0 and 1 naming the resources in their HTML and listing them (image placeholders
    // apart).
    std::shared_ptr<StubContent> content(const std::vector<std::shared_ptr<Resource>>& resources) {
        // There are just two slides, and each resource's index is used directly as a subscript, so
        // it must be 0 or 1. Within a slide the order of the given list is kept, and the tests
        // rely on it when they compare events.
        std::vector<Slide> slides(2);
        slides[1].index = 1;
        for (const auto& r : resources) {
            auto& slide = slides[static_cast<std::size_t>(r->index)];
            slide.html += "<img src=\"" + r->key + "\">";
            (r->type == "image-placeholder" ? slide.imagesPlaceholders : slide.resources).push_back(r);
        }
        return std::make_shared<StubContent>("story-9", StoryType::story, slides);
    }
    // Queues the start task of `story`; its chain begins at once.
    void queueTask(const std::shared_ptr<StubContent>& story) { CacheManager::shared().addTask(story, PrefabType::start); }
    // Looks only at the last event, since the start completion closes a chain. A test that runs a
    // second chain must clear the list first, or the old ending would satisfy the wait at once.
    bool finished() const { return !chainEvents.empty() && chainEvents.back() == "story-9:complete.start"; }

    std::vector<std::string> chainEvents;
};

// The failed resource does not end the chain. It is reported as a failure of card 0, then the next
// resource is fetched, and card 0 still completes once its list is done.
TEST_F(ResourceChainTest, TheContentChainReportsEachSlideAfterItsResources) {
    auto failing = resource("image", "{{@resource:bad}}", backend.url("/media/bad.png").absoluteString(), 0);
    auto a = resource("image", "{{@resource:a}}", backend.url("/media/a.png").absoluteString(), 0);
    auto b = resource("video", "{{@resource:b}}", backend.url("/media/b.png").absoluteString(), 1);
    auto story = content({failing, a, b});
    queueTask(story);

    ASSERT_TRUE(waitFor([&] { return finished(); }));
    EXPECT_EQ(chainEvents, (std::vector<std::string>{"story-9:failure.card(0)", "story-9:complete.resource({{@resource:a}})",
                                                     "story-9:complete.card(0)", "story-9:complete.resource({{@resource:b}})",
                                                     "story-9:complete.card(1)", "story-9:complete.start"}));
    // Slide HTML points at the stored files; records carry the slide's link key.
    EXPECT_NE(story->slides()[0].html.find(a->cachedFileURL()->absoluteString()), std::string::npos);
    // A resource that failed keeps its key in the HTML, since there is no file to point at.
    EXPECT_NE(story->slides()[0].html.find("{{@resource:bad}}"), std::string::npos);
    auto record = LRUCacheManager::shared().object("{{@resource:b}}");
    ASSERT_TRUE(record);
    // The link key is the slide index, an underscore and the story ID, so slide 1 of "story-9"
    // gives "1_story-9".
    EXPECT_EQ(record->linkKey, "1_story-9");
    EXPECT_EQ(record->size, 123);

    // A chain of the stored files: every file is read from disk.
    transferEvents.clear();
    chainEvents.clear();
    queueTask(content({a, b}));
    // Two stored resources log two entries each, which makes four. The wait asks for the entries
    // as well as the closing event, so the comparison below doesn't depend on which arrives first.
    ASSERT_TRUE(waitFor([&] { return finished() && logNames().size() == 4; }));
    EXPECT_EQ(logNames(), (std::vector<std::string>{"CreateCacheRequest", "AppendCacheResponse", "CreateCacheRequest",
                                                    "AppendCacheResponse"}));
}

TEST_F(ResourceChainTest, AnEmptiedTaskQueueStopsTheChainAfterTheResourceInFlight) {
    auto a = resource("image", "{{@resource:a}}", backend.url("/media/a.png").absoluteString(), 0);
    auto b = resource("image", "{{@resource:b}}", backend.url("/media/b.png").absoluteString(), 1);
    queueTask(content({a, b}));
    // The first download is already under way here, because adding the task starts its chain.
    // Clearing the queue therefore doesn't cancel it: resource a is stored and card 0 completes,
    // but slide 1 is not begun and no start completion follows.
    CacheManager::shared().taskQueue.clear();
    ASSERT_TRUE(waitFor([&] { return chainEvents.size() == 2; }));
    // Gives a chain that wrongly carried on the time to request b or send a third event.
    platform::MainQueue::shared().runFor(0.1);
    EXPECT_EQ(chainEvents, (std::vector<std::string>{"story-9:complete.resource({{@resource:a}})", "story-9:complete.card(0)"}));
    EXPECT_EQ(hits("/media/b.png"), 0u);
}

TEST_F(ResourceChainTest, PlaceholdersAreRecordedByEachChainsKeyRule) {
    // The host registers an image under the bare name "avatar", and the resource refers to it as
    // "{{@placeholder:avatar}}". Resolving fills in the address from this map.
    entry().setLocalImagesPlaceholders({{"avatar", backend.url("/media/a.png").absoluteString()}});
    auto placeholder = CacheManager::resolveImagePlaceholder(resource("image-placeholder", "{{@placeholder:avatar}}", "", 0));
    ASSERT_EQ(placeholder->url, backend.url("/media/a.png").absoluteString());
    // Once resolved, the cache key holds the MD5 of the address in place of the name, so a
    // different image under the same name gets a different key.
    const std::string hashedKey = "{{@placeholder:" + MD5(placeholder->url) + "}}";
    EXPECT_EQ(placeholder->cacheKey(), hashedKey);

    bool shown = false;
    // Caches the slide's resources directly rather than through the task queue. This route reports
    // only through its callback, which is why no chain events are expected below.
    CacheManager::shared().cacheSlideResources({placeholder}, "story-9", [&] { shown = true; });
    ASSERT_TRUE(waitFor([&] { return shown; }));
    // Recorded under the key `isCached` looks up, so the queued chain finds it stored.
    auto bySlide = LRUCacheManager::shared().object(hashedKey);
    ASSERT_TRUE(bySlide);
    EXPECT_EQ(bySlide->linkKey, "0_story-9");
    EXPECT_FALSE(LRUCacheManager::shared().object("{{@placeholder:avatar}}"));
    EXPECT_TRUE(chainEvents.empty());
    EXPECT_TRUE(placeholder->isCached());

    queueTask(content({placeholder}));
    ASSERT_TRUE(waitFor([&] { return finished(); }));
    // The queued chain adds no hit of its own, as the image was already stored by the direct call.
    EXPECT_EQ(hits("/media/a.png"), 1u);
    EXPECT_TRUE(LRUCacheManager::shared().object(hashedKey));

    // A placeholder the host has no image for is fine and sends no failure.
    chainEvents.clear();
    auto unknown = resource("image-placeholder", "{{@placeholder:none}}", "x", 1);
    // The address given beforehand, "x", is replaced with an empty one when the host has no image
    // of that name. An empty address makes a placeholder download succeed without a request.
    EXPECT_EQ(CacheManager::resolveImagePlaceholder(unknown)->url, "");
    queueTask(content({unknown}));
    ASSERT_TRUE(waitFor([&] { return finished(); }));
    // Slide 0 has no resources here and sends no card event, and the placeholder itself sends no
    // resource event, so only card 1 and the closing event appear.
    EXPECT_EQ(chainEvents, (std::vector<std::string>{"story-9:complete.card(1)", "story-9:complete.start"}));
}

} // namespace
} // namespace kestrevane::testing
