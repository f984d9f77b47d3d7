// Preloading banner places: pages before resources, files recorded and substituted, the
// `preloaded` event before the callers, joined and overlapping preloads, failures, clearing,
// and calls from several threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "tests/banners/BannerTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

/// Holds the answers of a route until released (the backend's thread waits, at most 10 s).
class BannerAnswerGate {
public:
    void release() {
        // The flag changes under the mutex that `wait` holds while testing it, so a release
        // between the test and the sleep is not missed. The gate stays open: later waits pass at
        // once.
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a release that came first. The result is
        // ignored, so after 10 s the answer goes out anyway and a failed test cannot hold the
        // backend's thread for good.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Adds media files and place routes to the banner fixture, and counts completions so that a test
// can wait for a given number of them.
class BannerPreloadTest : public BannerTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as it resets the services and caches these tests start
        // from.
        BannerTest::SetUp();
        for (const char* name : {"a.png", "b.png", "c.mp4", "d.png"}) {
            // The type is image/png for c.mp4 too; the body names its file.
            backend.route("GET", std::string("/media/") + name, BackendAnswer::bytes(std::string("bytes of ") + name, "image/png"));
        }
    }

    void routePlace(const std::string& placeID, const json& listed) {
        // A braced list of one banner arrives as that banner itself.
        const json banners = listed.is_object() ? json::array({listed}) : listed;
        backend.route("GET", "/v2/banner/place/" + placeID, BackendAnswer::json({{"id", std::stoll(placeID)}, {"banners", banners}}));
    }

    // Preloads through the entry object; the outcome is journalled as "done:<tag>:<true|error>".
    void preload(const std::string& placeID, const std::string& tag) {
        // `tag` is captured by value because the completion runs after this method has returned.
        Kestrevane::shared().preloadBanners(placeID, [this, tag](Result<bool, KSVError> result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            journal.add("done:" + tag + ":" + (result.isSuccess() ? "true" : result.error().localizedDescription));
            // Counted after the journal entry, so a test that sees the count reached also finds
            // the entry.
            ++finished_;
        });
    }
    bool waitForFinished(int count) {
        // Compares with "at least", so an extra completion does not stall the wait; it shows up in
        // the journal comparison instead.
        const bool reached = waitFor([&] { return finished_ >= count; });
        // Lets work queued behind the last completion run, so a second event or a doubled answer
        // would be journalled before the test compares.
        settle();
        return reached;
    }
    // The journal without the failure reports (events and notices).
    std::vector<std::string> outcomes() const {
        std::vector<std::string> seen;
        for (const auto& entry : journal.entries()) {
            // `rfind` with position 0 matches at the start of the entry and nowhere else.
            if (entry.rfind("done:", 0) == 0 || entry.rfind("banner:", 0) == 0) seen.push_back(entry);
        }
        return seen;
    }

    // Runs over the whole test and is not reset by `journal.clear()`. Tests therefore wait for
    // running totals: 1, then 2, then 3.
    std::atomic<int> finished_{0};
};

TEST_F(BannerPreloadTest, PagesAreWrittenBeforeAnyFileAndTheSlidesEndUpPointingAtLocalFiles) {
    start();
    const std::string folder = NSFileManager::lruCacheFolderPath();
    // Atomic because the route's handler writes it on the backend's side while the test reads it.
    std::atomic<bool> pagesFirst{true};
    backend.route("GET", RouteMatch::prefix("/media/"), [&](const RecordedRequest& request) {
        for (const char* page : {"/bn_1_5.html", "/bn_2_5.html"}) {
            // Both pages are looked for at each media request. The first file of banner 1 thus
            // already requires the page of banner 2, so writing page and files banner by banner
            // would fail here.
            if (!std::filesystem::exists(folder + page)) pagesFirst = false;
        }
        return BackendAnswer::bytes("bytes of " + request.path, "image/png");
    });
    // Without "layout" this banner has nothing to write as a page but keeps its resource, which
    // separates the two steps.
    json noLayout = bannerJSON("3", {resourceJSON("{{@resource:d}}", media("d.png"))});
    noLayout.erase("layout");
    // With two slides, the resource of slide index 0 goes to the first and the one of index 1 to
    // the second, so each slide has one file to substitute.
    routePlace("7", {bannerJSON("1", {resourceJSON("{{@resource:a}}", media("a.png")),
                                      resourceJSON("{{@resource:b}}", media("b.png"), 1)}, 2),
                     bannerJSON("2", {resourceJSON("{{@resource:c}}", media("c.mp4"))}), noLayout});
    preload("7", "first");
    ASSERT_TRUE(waitForFinished(1));

    // Banner 3 is listed as preloaded although it has no page, and the event precedes the caller's
    // answer.
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:7:1,2,3", "done:first:true"}));
    EXPECT_TRUE(pagesFirst);
    EXPECT_FALSE(std::filesystem::exists(folder + "/bn_3_5.html")) << "a banner without layout has no page";
    EXPECT_EQ(hits("/media/d.png"), 1u) << "but its files are fetched";

    const auto place = KSVBannersManager::shared().place("7");
    ASSERT_TRUE(place);
    const auto& first = place->banners[0];
    for (std::size_t slide : {0u, 1u}) {
        const auto& html = first->slides()[slide].html;
        EXPECT_EQ(html.find("{{@resource:"), std::string::npos) << html;
        const auto& resource = first->slides()[slide].resources[0];
        // The placeholder is gone and the address of the cached file stands in its place, so the
        // slide no longer depends on the network.
        EXPECT_NE(html.find(resource->cachedFileURL()->absoluteString()), std::string::npos);
        const auto record = LRUCacheManager::shared().object(resource->cacheKey());
        ASSERT_TRUE(record);
        // The link key begins with the slide index: banner 1 gives "0_1" for its first slide and
        // "1_1" for its second.
        EXPECT_EQ(record->linkKey, std::to_string(slide) + "_1");
        EXPECT_EQ(record->size, 123);
    }

    // A second preload fetches nothing again and still rewrites the new place's slides.
    preload("7", "again");
    ASSERT_TRUE(waitForFinished(2));
    // Three files, one request each over both preloads.
    EXPECT_EQ(hits("/media/a.png") + hits("/media/b.png") + hits("/media/c.mp4"), 3u);
    EXPECT_EQ(KSVBannersManager::shared().place("7")->banners[0]->slides()[0].html.find("{{@resource:"), std::string::npos);
}

TEST_F(BannerPreloadTest, CallsForAPlaceUnderWayJoinItAndAreServedInCallOrder) {
    start();
    BannerAnswerGate gate;
    routePlace("7", {bannerJSON("1", {resourceJSON("{{@resource:a}}", media("a.png"))})});
    backend.route("GET", "/media/a.png", [&](const RecordedRequest&) {
        // Holding the file's answer keeps the first preload unfinished for as long as the test
        // needs.
        gate.wait();
        return BackendAnswer::bytes("a", "image/png");
    });
    preload("7", "one");
    // Waits until the file request has arrived, so the second call is sure to meet a preload under
    // way.
    ASSERT_TRUE(waitFor([&] { return hits("/media/a.png") == 1; }));
    preload("7", "two");
    gate.release();
    ASSERT_TRUE(waitForFinished(2));
    // One event serves both callers, who are answered in the order of their calls.
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:7:1", "done:one:true", "done:two:true"}));
    // The joined call sent no place request of its own.
    EXPECT_EQ(hits("/v2/banner/place/7"), 1u);

    preload("7", "later"); // the place is done: a new preload
    ASSERT_TRUE(waitForFinished(3));
    EXPECT_EQ(hits("/v2/banner/place/7"), 2u);
}

TEST_F(BannerPreloadTest, OverlappingPlacesEachFinishTheirOwnBanners) {
    start();
    BannerAnswerGate gate;
    routePlace("7", {bannerJSON("1", {resourceJSON("{{@resource:a}}", media("a.png"))}),
                     bannerJSON("2", {resourceJSON("{{@resource:b}}", media("b.png"))})});
    routePlace("8", {bannerJSON("3", {resourceJSON("{{@resource:d}}", media("d.png"))})});
    backend.route("GET", "/media/a.png", [&](const RecordedRequest&) {
        // Only a.png is held: place 7 stops at its first banner while place 8, with another file,
        // can run to its end.
        gate.wait();
        return BackendAnswer::bytes("a", "image/png");
    });
    preload("7", "seven");
    ASSERT_TRUE(waitFor([&] { return hits("/media/a.png") == 1; }));
    preload("8", "eight");
    // The one completion possible here is that of place 8, since place 7 waits at the gate.
    ASSERT_TRUE(waitFor([&] { return finished_ == 1; }));
    gate.release();
    ASSERT_TRUE(waitForFinished(2));
    // Place 8 was asked for later but finishes first, and each event lists the banners of its own
    // place.
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:8:3", "done:eight:true", "banner:preloaded:7:1,2",
                                                    "done:seven:true"}));
    EXPECT_EQ(hits("/media/b.png"), 1u) << "the first place's second banner is not dropped";
}

// A failed preload leaves the place cache as it was; when an earlier preload cached the place,
// the host still hears `preloaded` with that place's banners (it is there for a carousel), ahead
// of the failed callers; a place never cached gets no such event.
TEST_F(BannerPreloadTest, AFailedPreloadKeepsTheEarlierPlaceAndReportsItPreloaded) {
    start();
    routePlace("7", {bannerJSON("1"), bannerJSON("2")});
    // Puts place 7 into the cache, which is what sets the first case below apart from the second.
    preload("7", "ok");
    ASSERT_TRUE(waitForFinished(1));
    // The text expected in the notice, the event and the completion alike.
    const std::string description = KSVBannersManager::localizedDescription(NetworkError::task());
    const struct {
        const char* label;
        std::string placeID;
        std::vector<std::string> outcomes;
        std::size_t cachedBanners;
    } cases[] = {
        {"cached by an earlier preload", "7", {"banner:preloaded:7:1,2", "done:failing:" + description}, 2},
        {"never cached", "8", {"done:failing:" + description}, 0},
    };
    // Starts at 1 for the successful preload above; the two cases then wait for totals of 2 and 3.
    int finished = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        journal.clear();
        backend.route("GET", "/v2/banner/place/" + c.placeID, BackendAnswer::text("down", "text/plain", 500));
        preload(c.placeID, "failing");
        ASSERT_TRUE(waitForFinished(++finished));
        EXPECT_EQ(outcomes(), c.outcomes);
        // Exactly one notice with this text: the prefix filter would also list a second network
        // failure, were one posted.
        EXPECT_EQ(journal.entries("post:NetworkFailure"), (std::vector<std::string>{"post:NetworkFailure:" + description}));
        EXPECT_EQ(journal.entries("event:networkFailure"), (std::vector<std::string>{"event:networkFailure:" + description}));
        const auto place = KSVBannersManager::shared().place(c.placeID);
        // A place that is not cached counts as 0 banners, which spares the second case a null
        // dereference.
        EXPECT_EQ(place ? place->banners.size() : 0u, c.cachedBanners);
    }
}

TEST_F(BannerPreloadTest, ClearingMidwayEmptiesTheCacheButStillServesTheCallers) {
    start();
    BannerAnswerGate gate;
    routePlace("7", {bannerJSON("1", {resourceJSON("{{@resource:a}}", media("a.png"))})});
    backend.route("GET", "/media/a.png", [&](const RecordedRequest&) {
        gate.wait();
        return BackendAnswer::bytes("a", "image/png");
    });
    preload("7", "one");
    ASSERT_TRUE(waitFor([&] { return hits("/media/a.png") == 1; }));
    // The place is in the cache as soon as it is decoded, while its file is still being fetched.
    // Clearing at this point therefore removes something.
    EXPECT_TRUE(KSVBannersManager::shared().place("7"));
    KSVBannersManager::shared().clearCache();
    EXPECT_TRUE(KSVBannersManager::shared().bannersCache().empty());
    gate.release();
    ASSERT_TRUE(waitForFinished(1));
    // Nothing is cached for a carousel, so nothing is reported preloaded.
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"done:one:true"}));
    // Finishing the held file does not put the cleared place back.
    EXPECT_TRUE(KSVBannersManager::shared().bannersCache().empty());
}

TEST_F(BannerPreloadTest, AnEmptyPlaceIsASuccessAndOfflineIsAFailure) {
    start();
    routePlace("9", json::array());
    preload("9", "empty");
    ASSERT_TRUE(waitForFinished(1));
    // Nothing follows the last colon, as the place lists no banners; the event is sent all the
    // same.
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:9:", "done:empty:true"}));

    // A host that stopped listening for banner events still gets its completion.
    journal.clear();
    // An empty handler must be skipped, since calling an empty `std::function` throws.
    Kestrevane::shared().ksvBannerEvent = nullptr;
    preload("9", "unheard");
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"done:unheard:true"}));

    // Offline, the preload's own reports come first, then the completion, then the place
    // request's reports (its notice posted at once, its event queued behind the completion).
    journal.clear();
    goOffline();
    preload("9", "offline");
    ASSERT_TRUE(waitForFinished(3));
    const std::string description = KSVBannersManager::localizedDescription(NetworkError::task());
    // The whole journal is compared, not `outcomes()`, because the order of notices and events
    // around the completion is the point here.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{
                                     "post:NetworkFailure:" + description,
                                     "post:NetworkFailure:No internet connection",
                                     "event:networkFailure:" + description,
                                     "done:offline:" + description,
                                     "event:networkFailure:No internet connection",
                                 }));
}

TEST_F(BannerPreloadTest, AResourceKeyThatIsNoFileNameIsNeverUsedAsAPath) {
    start();
    // The key climbs two folders. A second, ordinary resource follows it to show that the refused
    // one does not end the banner.
    routePlace("7", {bannerJSON("1", json::array({resourceJSON("../../escape", media("a.png")),
                                                  resourceJSON("{{@resource:b}}", media("b.png"))}))});
    preload("7", "one");
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:7:1", "done:one:true"}));
    // Refused before the request, so nothing is downloaded that could be written.
    EXPECT_EQ(hits("/media/a.png"), 0u);
    EXPECT_EQ(hits("/media/b.png"), 1u) << "the next file is still fetched";
    const auto folder = std::filesystem::path(NSFileManager::lruCacheFolderPath());
    // From the cache folder, "../../escape" with the ending of a.png would land here; the line
    // below looks one level up as well.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path().parent_path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.png"));
}

TEST_F(BannerPreloadTest, CallsFromManyThreadsAreEachAnsweredOnce) {
    start();
    routePlace("7", {bannerJSON("1", {resourceJSON("{{@resource:a}}", media("a.png"))})});
    routePlace("8", {bannerJSON("2", {resourceJSON("{{@resource:b}}", media("b.png"))})});
    constexpr int kCallers = 8;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // Odd numbers ask for place 7 and even ones for place 8, four callers each, so calls both
        // join and overlap.
        callers.emplace_back([this, i] { preload(i % 2 ? "7" : "8", std::to_string(i)); });
    }
    // The main queue is not pumped during the joins, so `preload` has to return without waiting
    // for the main thread.
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(waitForFinished(kCallers));
    const auto done = journal.entries("done:");
    EXPECT_EQ(done.size(), static_cast<std::size_t>(kCallers));
    // The last five characters are compared, as the tag in front differs per caller: "done:3:true"
    // ends in ":true".
    for (const auto& entry : done) EXPECT_EQ(entry.substr(entry.size() - 5), ":true");
    EXPECT_TRUE(KSVBannersManager::shared().place("7"));
    EXPECT_TRUE(KSVBannersManager::shared().place("8"));
}


// The preloader's two steps of their own: a streamed video's range is brought into the media
// cache before the banner's files are looked at (the whole file is then fetched as any missing
// one), and an image placeholder takes its address from the host's table (the empty text for
// a name not there), is recorded under the digest of that address and stays a placeholder in
// the slide.
TEST_F(BannerPreloadTest, StreamedVideosAndImagePlaceholdersTakeTheirOwnSteps) {
    start();
    Kestrevane::shared().setLocalImagesPlaceholders({{"avatar", media("d.png")}});
    backend.route("GET", "/media/movie.mp4",
                  BackendAnswer::bytes(std::string(4096, 'm'), "video/mp4").withByteRanges());
    json video = resourceJSON("{{@resource:v}}", media("movie.mp4"), 0, "video");
    video["purpose"] = "vod";
    video["filename"] = "movie.mp4";
    video["content_type"] = "video/mp4";
    // Both ends are included: 0 to 1023 are the first 1024 of the 4096 bytes.
    video["range_start"] = 0;
    video["range_end"] = 1023;
    // `bannerJSON` writes the three keys into the html of the one slide and sorts the two
    // placeholders into their own list.
    routePlace("7", bannerJSON("1", {video, resourceJSON("{{@placeholder:avatar}}", "", 0, "image-placeholder"),
                                     resourceJSON("{{@placeholder:nobody}}", "", 0, "image-placeholder")}));
    preload("7", "one");
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"banner:preloaded:7:1", "done:one:true"}));

    const auto movie = backend.requests("GET", "/media/movie.mp4");
    // The order matters too: the two requests are told apart by their Range header below.
    ASSERT_EQ(movie.size(), 2u);
    EXPECT_EQ(movie[0].header("Range"), "bytes=0-1023") << "the range first";
    EXPECT_FALSE(movie[1].header("Range")) << "then the whole file";

    const auto place = KSVBannersManager::shared().place("7");
    ASSERT_TRUE(place);
    const auto& slide = place->banners[0]->slides()[0];
    ASSERT_EQ(slide.imagesPlaceholders.size(), 2u);
    const auto& avatar = *slide.imagesPlaceholders[0];
    EXPECT_EQ(avatar.url, media("d.png"));
    // The key is built from the address, not from the name "avatar", so a different address in the
    // host's table leads to a different cache record.
    EXPECT_EQ(avatar.cacheKey(), "{{@placeholder:" + MD5(media("d.png")) + "}}");
    const auto record = LRUCacheManager::shared().object(avatar.cacheKey());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->linkKey, "0_1");
    EXPECT_EQ(record->size, 123);
    EXPECT_EQ(hits("/media/d.png"), 1u);
    // The file is fetched and recorded, yet the name remains in the html, unlike the video's key
    // checked at the end.
    EXPECT_NE(slide.html.find("{{@placeholder:avatar}}"), std::string::npos) << "never written into the slide";
    EXPECT_EQ(slide.imagesPlaceholders[1]->url, "") << "a name the table does not hold";
    EXPECT_EQ(slide.html.find("{{@resource:v}}"), std::string::npos) << "the video's file is";
}

// Places whose every step answers inside the call that started it: the preload works them in a
// loop, in order, and answers its caller once.
TEST_F(BannerPreloadTest, AHundredThousandStepsThatAnswerAtOnceEndOnce) {
    // Large enough that starting each step from inside the answer of the one before would nest
    // 100,000 calls or more and risk the stack.
    constexpr int items = 100'000;
    start();
    struct Case {
        const char* name;
        std::string place; // the answer's text, written out as it is long
        std::size_t banners;
    };
    std::vector<Case> cases;
    {
        std::string place = R"({"id":7,"banners":[)";
        // These banners have an id and nothing else, so none gives the preload a page to write or
        // a file to fetch.
        for (int i = 0; i < items; ++i) place += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + "}";
        cases.push_back({"banners without a page or files", place + "]}", std::size_t{items}});
    }
    {
        std::string place = R"({"id":7,"banners":[{"id":1,"slides":[{"index":0,"html":"","img_placeholders_resources":[)";
        for (int i = 0; i < items; ++i) {
            // The host's table is empty here, so each placeholder gets the empty address and there
            // is nothing to request.
            place += std::string(i ? "," : "") + R"({"type":"image-placeholder","key":"{{@placeholder:none}}"})";
        }
        cases.push_back({"image placeholders the host's table lacks", place + "]}]}]}", 1});
    }
    int finished = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        backend.route("GET", "/v2/banner/place/7", BackendAnswer::jsonText(c.place));
        preload("7", "all");
        // Waits directly, with a limit of 120 s, because `waitForFinished` offers no limit of its
        // own.
        ASSERT_TRUE(waitFor([&] { return finished_ > finished; }, 120));
        settle();
        ++finished;
        const auto seen = outcomes();
        // One event and one completion: a step that answered twice would add entries.
        ASSERT_EQ(seen.size(), 2u);
        // Compared by its beginning, as the event goes on to list the banner ids, 100,000 of them
        // in the first case.
        EXPECT_EQ(seen[0].rfind("banner:preloaded:7:", 0), 0u);
        EXPECT_EQ(seen[1], "done:all:true");
        EXPECT_EQ(KSVBannersManager::shared().place("7")->banners.size(), c.banners);
    }
}

} // namespace
} // namespace kestrevane::testing
