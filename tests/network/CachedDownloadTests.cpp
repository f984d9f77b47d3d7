// Cached file downloads: images, files and cover videos kept in the least-recently-used
// cache folder and answered from disk on later calls.
#include <gtest/gtest.h>

#include <mutex>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

// Completions may arrive on any queue: they are recorded under a lock, and `done()` (read on
// main) takes the same lock before the test reads `results`.
template <class T>
struct Outcome {
    // Keeps every completion instead of the latest, so that a test can assert that there was
    // exactly one.
    std::vector<NetworkService::DownloadResult<T>> results;
    void add(NetworkService::DownloadResult<T> result) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    }
    bool done() const {
        std::lock_guard lock(mutex);
        return !results.empty();
    }
    // Mutable because `done()` is const and still has to lock.
    mutable std::mutex mutex;
};

// `image()` and `file()` start a download and return at once with an Outcome that may still be
// empty; `settle()` then pumps the main queue until it is filled. Tests that expect an answer from
// disk skip `settle()` on purpose.
class CachedDownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        start(user("user-1"));
    }

    std::shared_ptr<Outcome<platform::Image::Pointer>> image(const platform::URL& url) {
        // The completion shares ownership of the outcome, so one that arrives late still writes
        // into a live object.
        auto outcome = std::make_shared<Outcome<platform::Image::Pointer>>();
        network().getImage(url, [outcome](auto result) { outcome->add(std::move(result)); });
        return outcome;
    }
    std::shared_ptr<Outcome<std::string>> file(const platform::URL& url) {
        auto outcome = std::make_shared<Outcome<std::string>>();
        network().getFile(url, [outcome](auto result) { outcome->add(std::move(result)); });
        return outcome;
    }
    template <class T>
    void settle(const std::shared_ptr<Outcome<T>>& outcome) {
        // A failed ASSERT returns from this function only, so the tests check the number of
        // results themselves before they index into them.
        ASSERT_TRUE(waitFor([&] { return outcome->done(); }));
        platform::MainQueue::shared().runFor(0.05); // a second completion would show here
    }
};

// The first call downloads and stores, the later ones read the same entry. An entry is identified
// by the MD5 of the whole address with its query, and its file has the extension of the path
// added: "/media/cover.png?v=1" gives hash + ".png".
TEST_F(CachedDownloadTest, ASecondCallIsAnsweredFromDiskBeforeReturningWithoutARequest) {
    backend.route("GET", "/media/cover.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    const auto url = backend.url("/media/cover.png?v=1");

    auto first = image(url);
    settle(first);
    ASSERT_EQ(first->results.size(), 1u);
    ASSERT_TRUE(first->results[0].isSuccess());
    EXPECT_EQ(first->results[0].value()->size().width, 1);
    const std::string name = MD5(url.absoluteString()) + ".png";
    EXPECT_TRUE(exists(lruFolder() + "/" + name));
    // Looked up by the bare hash; only the file name carries the extension.
    auto entry = LRUCacheManager::shared().object(MD5(url.absoluteString()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileName, name);
    EXPECT_EQ(entry->linkKey, entry->key);
    EXPECT_EQ(logNames(), (std::vector<std::string>{"CreateRequest", "AppendResponse"}));

    // Drops the two posts of the download, so the empty list below speaks for the disk answers
    // alone.
    transferEvents.clear();
    auto second = image(url);
    // The main queue has not been pumped since the call, so the completion must have run inside
    // `getImage`.
    EXPECT_TRUE(second->done()); // before the call returned
    ASSERT_TRUE(second->results[0].isSuccess());
    // An image stored by `getImage` also answers `getFile`, as both derive the same key from the
    // address.
    auto path = file(url);
    EXPECT_TRUE(path->done());
    EXPECT_EQ(path->results[0].value(), lruFolder() + "/" + name);
    EXPECT_EQ(hits("/media/cover.png"), 1u);
    EXPECT_TRUE(transferEvents.entries().empty());

    // Another query is another entry with the same extension.
    auto other = file(backend.url("/media/cover.png?v=2"));
    settle(other);
    // `hits` counts by path without the query, so both versions add to one number.
    EXPECT_EQ(hits("/media/cover.png"), 2u);
    EXPECT_NE(other->results[0].value(), path->results[0].value());
}

TEST_F(CachedDownloadTest, DownloadsCarryOnlyTheDownloadHeaders) {
    backend.route("GET", "/media/a", BackendAnswer::bytes("abc"));
    auto outcome = file(backend.url("/media/a"));
    settle(outcome);
    ASSERT_TRUE(outcome->results[0].isSuccess());
    // The path has no extension, yet the dot stays, so the name ends in ".".
    EXPECT_EQ(outcome->results[0].value(), lruFolder() + "/" + MD5(backend.url("/media/a").absoluteString()) + ".");

    auto request = backend.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("X-Device-Id"), kDeviceID);
    EXPECT_EQ(request->header("X-App-Package-Id"), kBundleID);
    EXPECT_TRUE(request->header("User-Agent"));
    // Media requests leave out the credentials, the session and the user id, even though the
    // service has been started for a user.
    for (const char* absent : {"Authorization", "Auth-Session-Id", "X-User-id", "Cache-Control"}) {
        EXPECT_FALSE(request->header(absent)) << absent;
    }
    auto created = posts(RequestLogNames::CreateRequest);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(platform::userInfoValue<int>(created[0].userInfo, "dataType"), 0);
    // The id in the log post is not the one in the request's header, so the two cannot be used to
    // pair a post with a request.
    EXPECT_NE(platform::userInfoValue<std::string>(created[0].userInfo, "requestID"), request->header("X-Request-id"));
}

// Every outcome reaches the caller exactly once; nothing is stored unless the answer fits.
TEST_F(CachedDownloadTest, EveryAnswerCompletesOnceAndOnlyGoodOnesAreStored) {
    struct Case {
        const char* name;
        BackendAnswer answer;
        bool image;
        bool succeeds;
        // Rows that succeed leave this at its default, and it is not compared for them.
        platform::URLError::Code code;
    };
    // A file is accepted with any content once the status is 200, even empty or HTML. An image
    // must also decode, so the same two bodies fail for it. 204 is refused although it is a
    // success status, because it brings no content.
    const Case cases[] = {
        {"404", BackendAnswer::text("missing", "text/plain", 404), false, false,
         platform::URLError::Code::badServerResponse},
        {"204", BackendAnswer::empty(204), false, false, platform::URLError::Code::badServerResponse},
        {"empty200-file", BackendAnswer::bytes(""), false, true, {}},
        {"empty200-image", BackendAnswer::bytes("", "image/png"), true, false,
         platform::URLError::Code::cannotDecodeContentData},
        {"html-image", BackendAnswer::text("<html/>", "text/html"), true, false,
         platform::URLError::Code::cannotDecodeContentData},
        {"html-file", BackendAnswer::text("<html/>", "text/html"), false, true, {}},
        {"dropped", BackendAnswer::dropped(), false, false, platform::URLError::Code::networkConnectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is built from the name of the row, so no row can be answered from an entry
        // stored by another.
        const std::string path = std::string("/media/") + c.name + ".bin";
        backend.route("GET", path, c.answer);
        const auto url = backend.url(path);
        bool succeeded = false;
        std::optional<platform::URLError::Code> code;
        if (c.image) {
            auto outcome = image(url);
            settle(outcome);
            ASSERT_EQ(outcome->results.size(), 1u);
            succeeded = outcome->results[0].isSuccess();
            if (!succeeded) code = outcome->results[0].error().code;
        } else {
            auto outcome = file(url);
            settle(outcome);
            ASSERT_EQ(outcome->results.size(), 1u);
            succeeded = outcome->results[0].isSuccess();
            if (succeeded) {
                EXPECT_TRUE(exists(outcome->results[0].value()));
            } else {
                code = outcome->results[0].error().code;
            }
        }
        EXPECT_EQ(succeeded, c.succeeds);
        // A failure must leave neither the file nor the record, otherwise a later call could be
        // answered from a bad copy.
        if (!c.succeeds) {
            EXPECT_EQ(code, c.code);
            EXPECT_FALSE(exists(lruFolder() + "/" + NetworkService::cachedFileName(url)));
            EXPECT_FALSE(LRUCacheManager::shared().object(MD5(url.absoluteString())));
        }
    }
    // These are "empty200-file" and "html-file". The image rows also received a 200 but post
    // nothing, since their content did not decode.
    EXPECT_EQ(posts(RequestLogNames::AppendResponse).size(), 2u); // the two stored answers only
}

TEST_F(CachedDownloadTest, AFailedWriteIsAFailureAndLeavesNoRecord) {
    backend.route("GET", "/media/w.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    // The hook runs just before the rename that would put the file in its place. Returning false
    // makes the write fail after the download itself has worked, so the error must be the one for
    // writing and not one for the network.
    platform::FileManagerTestAccess::setBeforeRenameHook([](const std::string&, const std::string&) { return false; });
    const auto url = backend.url("/media/w.png");
    auto outcome = file(url);
    settle(outcome);
    ASSERT_EQ(outcome->results.size(), 1u);
    ASSERT_TRUE(outcome->results[0].isFailure());
    EXPECT_EQ(outcome->results[0].error().code, platform::URLError::Code::cannotWriteToFile);
    EXPECT_FALSE(LRUCacheManager::shared().object(MD5(url.absoluteString())));
}

// A disk answer needs the record, the file and, for an image, content that decodes. Each step
// breaks one of these, and the fetch it causes restores a good copy for the next step, so the hits
// go from 1 to 4.
TEST_F(CachedDownloadTest, ACopyWithoutRecordOrWithoutFileOrThatNoLongerDecodesIsFetchedAgain) {
    backend.route("GET", "/media/c.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    const auto url = backend.url("/media/c.png");
    // The name depends on the address only, so this path stays right through all the fetches.
    const std::string path = lruFolder() + "/" + NetworkService::cachedFileName(url);
    settle(image(url));
    ASSERT_EQ(hits("/media/c.png"), 1u);

    LRUCacheManager::shared().removeAllEntries(); // file without record
    settle(image(url));
    EXPECT_EQ(hits("/media/c.png"), 2u);

    platform::FileManager::defaultManager().removeItem(path); // record without file
    settle(image(url));
    EXPECT_EQ(hits("/media/c.png"), 3u);

    // The record and the file are both there, so only decoding can show that the copy is useless.
    platform::FileManager::defaultManager().writeData(Data{'x'}, path); // no longer an image
    auto again = image(url);
    settle(again);
    EXPECT_EQ(hits("/media/c.png"), 4u);
    EXPECT_TRUE(again->results[0].isSuccess());
}

TEST_F(CachedDownloadTest, TheVideoOperationAnswersOnTheMainQueueWithItsIndex) {
    backend.route("GET", "/media/v.mp4", BackendAnswer::bytes("video-bytes", "video/mp4"));
    backend.route("GET", "/media/gone.mp4", BackendAnswer::dropped());
    // Needs no lock, unlike Outcome: the completions run on the main thread, which is also the one
    // that waits and reads.
    std::vector<std::pair<std::optional<platform::URL>, int>> calls;
    // Captures locals by reference, so each call must be waited for before the test ends.
    auto record = [&](std::optional<platform::URL> url, int index) {
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        calls.emplace_back(std::move(url), index);
    };
    network().downloadVideoFile(backend.url("/media/v.mp4"), 4, record);
    ASSERT_TRUE(waitFor([&] { return calls.size() == 1; }));
    ASSERT_TRUE(calls[0].first);
    EXPECT_TRUE(calls[0].first->isFileURL());
    EXPECT_EQ(calls[0].second, 4);

    network().downloadVideoFile(backend.url("/media/v.mp4"), 5, record); // from disk, still later
    // Even with the file on disk the completion comes in a later turn of the main queue, where
    // `getImage` and `getFile` would already have answered. A caller can rely on its own code
    // after the call running first.
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1].first, calls[0].first);

    network().downloadVideoFile(backend.url("/media/gone.mp4"), 6, record);
    ASSERT_TRUE(waitFor([&] { return calls.size() == 3; }));
    // A failed download is told by a missing address, with no error; the index still says which
    // request it was.
    EXPECT_FALSE(calls[2].first);
    EXPECT_EQ(calls[2].second, 6);
    EXPECT_EQ(hits("/media/v.mp4"), 1u);
}

TEST_F(CachedDownloadTest, AnExtensionThatWouldNotBeOnePlainNameIsLeftOut) {
    // "%5C" is an encoded backslash, so the extension would read "p\ng" once decoded. It is
    // dropped, and the name is the hash and the dot.
    const auto url = platform::URL::make("https://cdn.example/a/b.p%5Cng").value();
    EXPECT_EQ(NetworkService::cachedFileName(url), MD5(url.absoluteString()) + ".");
    // The query and the fragment count towards the hash but not towards the extension, which comes
    // from the path: ".webp".
    const auto plain = platform::URL::make("https://cdn.example/a/b.webp?x=1#f").value();
    EXPECT_EQ(NetworkService::cachedFileName(plain), MD5(plain.absoluteString()) + ".webp");
}

} // namespace
} // namespace kestrevane::testing
