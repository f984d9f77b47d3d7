// A carousel's content cache: which banners a start queues and in which order, the events of
// one banner's task, restarts while work is under way, and banners whose page cannot be had.
#include <gtest/gtest.h>

#include <condition_variable>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "testing/cache/CacheManagerTestAccess.h"
#include "tests/banners/BannerTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;
using Entries = std::vector<std::string>;

class BannerCacheManagerTest : public BannerTest {
protected:
    void SetUp() override {
        BannerTest::SetUp();
        start();
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            backend.route("GET", std::string("/media/") + name, BackendAnswer::bytes(std::string("bytes ") + name, "image/png"));
        }
        backend.route("GET", "/media/missing.png", BackendAnswer::text("no", "text/plain", 404));
    }

    // Banners "10", "11", … with their pages on disk and no resources.
    CacheManager::Contents cachedBanners(int count) {
        CacheManager::Contents list;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(10 + i);
            // Banner 10 gets bn_10_5.html. With its page on disk and no resources, a banner has
            // nothing to download.
            cachePage("bn_" + id + "_5.html");
            list.push_back(banner(bannerJSON(id)));
        }
        return list;
    }
    Entries cacheEvents() const { return journal.entries("cache:"); }
    // Waits for at least count events, then lets the work settle, so that a surplus event is in
    // the journal too and fails an exact comparison.
    bool waitForEvents(std::size_t count) {
        const bool reached = waitFor([&] { return cacheEvents().size() >= count; });
        settle();
        return reached;
    }

    std::shared_ptr<BannerCacheManager> manager = BannerCacheManager::make();
};

TEST_F(BannerCacheManagerTest, AStartCachesTheActiveBannerThenNextThenPrevious) {
    struct Case {
        const char* name;
        int banners;
        bool loop;
        std::int64_t start;
        Entries expected;
    };
    // Order is start, next, previous. From index 3 of four with loop on, next wraps to index 0, so
    // 13, 10, 12 are queued; with loop off that neighbour is left out. A single looping banner is
    // its own next and previous, hence three reports.
    const std::vector<Case> cases = {
        {"loop off, first", 4, false, 0, {"cache:10:full", "cache:11:full"}},
        {"loop off, last", 4, false, 3, {"cache:13:full", "cache:12:full"}},
        {"loop on, first", 4, true, 0, {"cache:10:full", "cache:11:full", "cache:13:full"}},
        {"loop on, last", 4, true, 3, {"cache:13:full", "cache:10:full", "cache:12:full"}},
        {"one banner, loop on", 1, true, 0, {"cache:10:full", "cache:10:full", "cache:10:full"}},
        {"one banner, loop off", 1, false, 0, {"cache:10:full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        // Primed without a recorder and waited on until the queue is empty, so that the events
        // compared below come from startCaching alone.
        manager->prime(cachedBanners(c.banners), c.loop, nullptr);
        ASSERT_TRUE(waitFor([&] { return manager->taskQueue.empty(); }));
        manager->startCaching(c.start, c.loop, cacheRecorder());
        ASSERT_TRUE(waitForEvents(c.expected.size()));
        EXPECT_EQ(cacheEvents(), c.expected);
        EXPECT_EQ(manager->startIndex, c.start);
    }
}

TEST_F(BannerCacheManagerTest, AStartOutsideTheBannersChangesNothing) {
    // event stays unset when the start is refused, which shows that the recorder wasn't even
    // stored.
    manager->startCaching(0, true, cacheRecorder());
    EXPECT_FALSE(manager->event) << "before priming";
    manager->prime(cachedBanners(2), false, nullptr);
    // With two banners the valid indexes are 0 and 1; these are the nearest ones outside.
    for (std::int64_t index : {std::int64_t{-1}, std::int64_t{2}}) {
        manager->startCaching(index, false, cacheRecorder());
        EXPECT_FALSE(manager->event) << index;
    }
    manager->prime({}, true, cacheRecorder());
    EXPECT_TRUE(manager->taskQueue.empty());
    settle();
    EXPECT_TRUE(cacheEvents().empty());
}

TEST_F(BannerCacheManagerTest, OneBannersTaskReportsItsFirstSlideOnly) {
    BannerPostRecorder log({RequestLogNames::CreateCacheRequest});
    const json resources = {resourceJSON("{{@resource:a}}", media("a.png")),           // cached
                            resourceJSON("{{@resource:b}}", media("b.png")),           // downloaded
                            resourceJSON("{{@resource:m}}", media("missing.png")),     // fails
                            resourceJSON("{{@resource:c}}", media("c.png"), 1)};       // second slide: never
    auto item = banner(bannerJSON("20", resources, 2));
    // Puts the first file in the cache beforehand; it is then used without a resource event of its
    // own.
    cacheResource(*item->slides()[0].resources[0]);
    manager->prime({item}, false, cacheRecorder());
    ASSERT_TRUE(waitForEvents(5));
    // The failed download reports failure.card(0) but doesn't end the chain: card(0) and full
    // still follow it.
    EXPECT_EQ(cacheEvents(), (Entries{"cache:20:content", "cache:20:resource({{@resource:b}})",
                                      "cache:20:failure.card(0)", "cache:20:card(0)", "cache:20:full"}));
    EXPECT_EQ(hits("/media/c.png"), 0u);
    const auto& html = item->slides()[0].html;
    // Keys whose files are there have been replaced in the slide's HTML; the key of the failed one
    // stays as it was.
    EXPECT_EQ(html.find("{{@resource:a}}"), std::string::npos);
    EXPECT_EQ(html.find("{{@resource:b}}"), std::string::npos);
    EXPECT_NE(html.find("{{@resource:m}}"), std::string::npos);
    const auto record = LRUCacheManager::shared().object("{{@resource:b}}");
    ASSERT_TRUE(record);
    // 0_20 joins 0 and the banner's id. The size isn't counted from the download, as the body
    // "bytes b.png" has only 11 characters.
    EXPECT_EQ(record->linkKey, "0_20");
    EXPECT_EQ(record->size, 123);

    CacheManagerTestAccess::drainRequestLog();
    const auto created = log.posts(RequestLogNames::CreateCacheRequest);
    ASSERT_EQ(created.size(), 2u) << "the page, then the cached file";
    EXPECT_EQ(platform::userInfoValue<int>(created[0].userInfo, "dataType"), 1);
    const std::string pageURL = platform::userInfoValue<std::string>(created[0].userInfo, "url").value_or("");
    // The banner's id 20 follows a literal {{storyID}} in the path.
    EXPECT_NE(pageURL.find("story/{{storyID}}/20"), std::string::npos) << pageURL;
    EXPECT_EQ(platform::userInfoValue<int>(created[1].userInfo, "dataType"), 0);
}

TEST_F(BannerCacheManagerTest, ARestartStopsTheInterruptedChainWithoutFull) {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Holds the answer back until the test opens it, so that the restart falls in the middle of
    // the first banner's downloads; the ten-second limit keeps a failed test from blocking here
    // for good.
    backend.route("GET", "/media/b.png", [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        return BackendAnswer::bytes("b", "image/png");
    });
    auto first = banner(bannerJSON("30", {resourceJSON("{{@resource:a}}", media("a.png")),
                                          resourceJSON("{{@resource:b}}", media("b.png"))}));
    auto list = cachedBanners(2);
    // The list is now 30, 10, 11, so index 2 below means banner 11 with 10 as its previous one.
    list.insert(list.begin(), first);
    cachePage("bn_30_5.html");
    manager->prime(list, false, cacheRecorder());
    // Once the request for b.png is in, the chain is known to be under way and not yet finished.
    ASSERT_TRUE(waitFor([&] { return hits("/media/b.png") == 1; }));
    manager->startCaching(2, false, cacheRecorder()); // queues 11, then 10; not 30

    {
        // Set under the same mutex as the waiter's check, or the notification could fall between
        // its check and its sleep and be lost.
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    // The download under way isn't dropped: it still reports its file after the restart.
    ASSERT_TRUE(waitFor([&] { return !journal.entries("cache:30:resource({{@resource:b}})").empty(); }));
    settle();
    EXPECT_TRUE(journal.entries("cache:30:full").empty()) << "an interrupted banner never reports full";
    EXPECT_FALSE(journal.entries("cache:10:full").empty());
    EXPECT_FALSE(journal.entries("cache:11:full").empty());
    EXPECT_EQ(journal.entries("cache:30:card(0)").size(), 1u) << "its moving-on card still goes out";
}

TEST_F(BannerCacheManagerTest, ABannerWhosePageCannotBeHadFailsOnceAndIsNotQueued) {
    json noLayout = bannerJSON("40");
    // Without a layout there is nothing to write the page file from.
    noLayout.erase("layout");
    manager->prime({banner(noLayout)}, true, cacheRecorder());
    ASSERT_TRUE(waitForEvents(1));
    settle();
    // One failure, and no page written again and again; as it is never queued, neither are
    // its neighbours.
    EXPECT_EQ(cacheEvents(), (Entries{"cache:40:failure.banner"}));
    EXPECT_TRUE(manager->taskQueue.empty());
}

} // namespace
} // namespace kestrevane::testing
