// The pre-cacher: which tasks a start queues and in what order, how pages are fetched,
// written and announced, and what one task's chain reports for its resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/cache/CacheTestSupport.h"

namespace kestrevane::testing {
namespace {

using Events = std::vector<std::string>;

// The manager is one shared object, so its list, event handler and queue carry over from one step
// of a test to the next. Tests that start several times reset what they compare, such as the
// recorded events.
CacheManager& cache() { return CacheManager::shared(); }

// Each test hands the manager a list or a task, lets it work against the local backend, and
// compares the strings recorded for its events. The usual order is waitFor for the expected end,
// then settle, then the comparison, so that a surplus event arriving late also fails the test.
class CacheManagerTest : public CacheBackendTest {
protected:
    // The base set-up has to come before start and the routes. Each picture gets a body of its
    // own, such as "png-a" for a.png.
    void SetUp() override {
        CacheBackendTest::SetUp();
        start();
        for (const char* name : {"a", "b", "c", "x", "y", "default", "local"}) {
            backend.route("GET", std::string("/media/") + name + ".png", BackendAnswer::bytes("png-" + std::string(name), "image/png"));
        }
        // This address answers 404 and serves the cases in which a download fails.
        backend.route("GET", "/media/bad.png", BackendAnswer::text("missing", "text/plain", 404));
    }

    // Builds an address and registers no route, so the caller passes the full file name, as in
    // media("a.png"), and adds a route when the name is not among those of SetUp.
    std::string media(const std::string& name) const { return backend.url("/media/" + name).absoluteString(); }

    // A story with content (slides without resources unless given) and, when `onDisk`, its page
    // cached; without content when `withContent` is false.
    std::shared_ptr<Story> makeStory(const std::string& id, int cards, bool withContent, bool onDisk) {
        // The id must be numeric because std::stoll throws otherwise. The fixed updated_at of 7
        // gives the page its file name: story 11 is stored as 11_7.html, the name the tests use on
        // disk.
        nlohmann::json json = {{"id", std::stoll(id)}, {"updated_at", 7}, {"slides_count", cards}};
        // Without layout and slides the story carries just its slide count, so the manager has to
        // fetch the page before it can work on the resources.
        if (withContent) {
            json["layout"] = "<html>" + id + "</html>";
            json["slides"] = nlohmann::json::array();
            for (int i = 0; i < cards; ++i) json["slides"].push_back({{"index", i}, {"html", "<p/>"}});
        }
        // The 7 in this key must equal updated_at above, or the manager would look for the page
        // under another name.
        if (onDisk) cachePage(htmlFileKey(StoryType::story, id, 7));
        return story(json);
    }
    // The list is set first because startCaching takes its position in the list that prefabList
    // holds at that moment.
    void startAt(std::int64_t index, const CacheManager::Contents& list) {
        cache().prefabList = list;
        cache().startCaching(index, recorder());
    }
    // Runs one task of part start for `content` and waits for its end (or for `until`).
    void runTask(const std::shared_ptr<ContentProtocol>& content, const std::function<bool()>& until = nullptr) {
        // addTask takes no handler, so the recorder has to be in place before the task is added;
        // otherwise early events would be lost.
        cache().event = recorder();
        cache().addTask(content, PrefabType::start);
        ASSERT_TRUE(waitFor(until ? until : [&] {
            // The default end is reached when the newest event is this content's start event. A
            // caller that runs the same id twice must clear the events in between, or the old
            // event would satisfy the wait at once.
            const auto seen = events();
            return !seen.empty() && seen.back() == content->serverID() + ":start";
        }));
    }
};

// ---- starting -----------------------------------------------------------------------------------

TEST_F(CacheManagerTest, AStartQueuesTheItemThenItsNeighboursThenItsRest) {
    // index is the position the reader opens on, and cards is the slide count given to each of the
    // three stories.
    struct Case {
        const char* name;
        std::int64_t index;
        int cards;
        Events expected;
    };
    // With index 1 the opened story 12 comes first, then the next story 13, then the previous
    // story 11. The start task covers slides 0 and 1, so a third card is needed before 12:full
    // follows; with two cards nothing is left for a rest task.
    const std::vector<Case> cases = {
        {"three cards, both neighbours", 1, 3, {"12:start", "13:start", "11:start", "12:full"}},
        {"two cards: no rest task", 1, 2, {"12:start", "13:start", "11:start"}},
        {"first item: no previous neighbour", 0, 3, {"11:start", "12:start", "11:full"}},
        {"last item: no next neighbour", 2, 2, {"13:start", "12:start"}},
    };
    // The rows share one manager and one recorder, so the events are cleared before each start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        CacheManager::Contents list;
        for (const char* id : {"11", "12", "13"}) list.push_back(makeStory(id, c.cards, true, true));
        startAt(c.index, list);
        // The event count alone would be met while a further task still waits, so the queue must
        // be empty too. settle then gives an unexpected event time to appear before the exact
        // comparison.
        ASSERT_TRUE(waitFor([&] { return events().size() >= c.expected.size() && cache().taskQueue.empty(); }));
        settle();
        EXPECT_EQ(events(), c.expected);
        EXPECT_EQ(cache().startIndex, c.index);
    }
    EXPECT_EQ(hits("/v2/story/11") + hits("/v2/story/12") + hits("/v2/story/13"), 0u) << "pages on disk are not fetched";
}

// Stories 11 and 13 come without content and need a request, while 12 is complete on disk. This
// turns round the order of the previous test, where the neighbours' start tasks ran before the
// rest of 12.
TEST_F(CacheManagerTest, NeighboursThatMustBeFetchedComeAfterTheItemsRest) {
    backend.route("GET", "/v2/story/11", BackendAnswer::json(storyAnswer("11", 2)));
    backend.route("GET", "/v2/story/13", BackendAnswer::json(storyAnswer("13", 2)));
    startAt(1, {makeStory("11", 2, false, false), makeStory("12", 3, true, true), makeStory("13", 2, false, false)});
    // The six events are start and full for 12, then content and start for each of the two fetched
    // neighbours.
    ASSERT_TRUE(waitFor([&] { return events().size() == 6 && cache().taskQueue.empty(); }));
    const auto seen = events();
    // Just the first two places are fixed. The two fetches may finish in either order, so the
    // neighbours are checked one by one for content before start.
    EXPECT_EQ(Events(seen.begin(), seen.begin() + 2), (Events{"12:start", "12:full"}));
    for (const char* id : {"11", "13"}) {
        const auto content = std::find(seen.begin(), seen.end(), std::string(id) + ":content");
        const auto started = std::find(seen.begin(), seen.end(), std::string(id) + ":start");
        ASSERT_NE(content, seen.end());
        EXPECT_LT(content, started) << "the page is reported before anything of its tasks";
        EXPECT_TRUE(std::filesystem::exists(NSFileManager::lruCacheFolderPath() + "/" + id + "_7.html"));
    }
}

TEST_F(CacheManagerTest, APositionOutsideTheListChangesNothing) {
    // A lone waiting task serves as a marker: if a refused start emptied the queue or added to it,
    // the size would no longer be 1.
    auto waiting = std::make_shared<CacheTask>();
    cache().taskQueue.push_back(waiting);
    // The list has two items, so valid positions are 0 and 1; -1 and 2 lie directly outside on
    // either side.
    for (std::int64_t index : {std::int64_t{-1}, std::int64_t{2}}) {
        // The handler is emptied before each call so that a start which stored the recorder in
        // spite of the bad position would be noticed.
        cache().event = nullptr;
        cache().prefabList = CacheManager::Contents{makeStory("11", 3, true, true), makeStory("12", 3, true, true)};
        cache().startCaching(index, recorder());
        EXPECT_FALSE(cache().event) << index;
        EXPECT_EQ(cache().taskQueue.size(), 1u) << index;
    }
    // With no list at all, even position 0 is outside and must be refused in the same way.
    cache().prefabList.reset();
    cache().startCaching(0, recorder());
    EXPECT_FALSE(cache().event);
    settle();
    EXPECT_TRUE(events().empty());
}

// ---- pages ---------------------------------------------------------------------------------

TEST_F(CacheManagerTest, APageOnDiskIsAnnouncedAsOneLogPair) {
    // The recorder is created before the first task so that the empty check below also covers what
    // that task does.
    PostRecorder log({RequestLogNames::CreateCacheRequest, RequestLogNames::AppendCacheResponse});
    cachePage("11_7.html", "<html>cached</html>");
    runTask(makeStory("11", 1, true, false)); // the page is there already; nothing else is logged
    ASSERT_TRUE(log.posts().empty());

    bool completed = false;
    // cacheContent is called directly and runs the completion inside the call, so the flag can be
    // checked without waiting. The two log posts arrive later and are waited for.
    cache().cacheContent(makeStory("11", 1, true, false), PrefabType::start, [&] { completed = true; });
    EXPECT_TRUE(completed) << "the completion runs at once";
    ASSERT_TRUE(waitFor([&] { return log.posts().size() == 2; }));
    const auto create = log.posts()[0];
    const auto append = log.posts()[1];
    EXPECT_EQ(create.name, RequestLogNames::CreateCacheRequest);
    // A page is logged with dataType 1; the test of cached resources further down sees 2 for a
    // video and 0 for an image.
    EXPECT_EQ(platform::userInfoValue<int>(create.userInfo, "dataType"), 1);
    const auto base = NetworkService::shared().baseURL(ServiceKeyMaker::make(backend.host()));
    EXPECT_EQ(platform::userInfoValue<std::string>(create.userInfo, "url"), base + "story/{{storyID}}/11");
    EXPECT_EQ(platform::userInfoValue<std::string>(create.userInfo, "path"), NSFileManager::lruCacheFolderPath() + "/11_7.html");
    EXPECT_EQ(append.name, RequestLogNames::AppendCacheResponse);
    // The shared requestID is what lets a log reader join the answer to its request, so both posts
    // must carry the same one.
    EXPECT_EQ(platform::userInfoValue<std::string>(append.userInfo, "requestID"),
              platform::userInfoValue<std::string>(create.userInfo, "requestID"));
    EXPECT_EQ(platform::userInfoValue<int>(append.userInfo, "status"), 1);
    const std::string html = "<html>cached</html>";
    // The post holds a mapping of the file, so the bytes are copied out before they are compared
    // with the text written above.
    auto data = platform::userInfoValue<platform::MappedData>(append.userInfo, "data");
    ASSERT_TRUE(data) << "the file goes to the log mapped";
    EXPECT_EQ(data->copy(), Data(html.begin(), html.end()));
}

TEST_F(CacheManagerTest, AContentWhosePageCannotBeHadEndsWithOneStoryFailure) {
    // content and prepare are functions so that each row's route or hook is set up when its turn
    // comes and does not affect the rows before it.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ContentProtocol>()> content;
        std::function<void()> prepare;
        Events expected;
    };
    // The first three rows fail in different places: the request, the rename that finishes the
    // page write, and a message that has no page. Each must end in a single failure event with no
    // start after it. The last row is the counterpart: three slides give content, start and full.
    const std::vector<Case> cases = {
        {"story fetch fails", [&] { return makeStory("21", 2, false, false); },
         [&] { backend.route("GET", "/v2/story/21", BackendAnswer::text("gone", "text/plain", 404)); },
         {"21:failure.story"}},
        {"page write fails", [] { return std::make_shared<StubContent>("22", StoryType::iam, slidesWith(1, {}), "<html/>"); },
         [] { platform::FileManagerTestAccess::setBeforeRenameHook([](const auto&, const auto&) { return false; }); },
         {"22:failure.story"}},
        {"message without a page", [] { return std::make_shared<StubContent>("23", StoryType::iam, slidesWith(1, {}), std::nullopt); },
         [] {}, {"23:failure.story"}},
        {"small message", [] { return std::make_shared<StubContent>("24", StoryType::iam, slidesWith(3, {}), "<html/>"); },
         [] {}, {"24:content", "24:start", "24:full"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        c.prepare();
        // A list of one item has no neighbours, so each recorded event belongs to the row's own
        // content.
        startAt(0, {c.content()});
        ASSERT_TRUE(waitFor([&] { return events().size() >= c.expected.size(); }));
        settle();
        // The hook that refuses the rename must be removed before the next row, because the small
        // message has to write its page successfully.
        platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
        EXPECT_EQ(events(), c.expected);
        EXPECT_TRUE(cache().taskQueue.empty());
    }
    // A message's page has the type in front of its name, iam_24_7.html, whereas a story's page is
    // named by id and 7 alone.
    EXPECT_TRUE(std::filesystem::exists(NSFileManager::lruCacheFolderPath() + "/iam_24_7.html"));
    EXPECT_EQ(hits("/v2/story/21"), 1u) << "no retry";
}

// A process that ended before the index was saved leaves the page on disk without its record.
TEST_F(CacheManagerTest, APageOnDiskWithoutItsRecordIsRecordedAndUsed) {
    backend.route("GET", "/v2/story/31", BackendAnswer::json(storyAnswer("31", 2)));
    cachePage("31_7.html", "<html>kept</html>");
    // The file stays in the folder while its record goes, which is the state described above.
    LRUCacheManager::shared().removeAllEntries();

    // This story lacks its content, so it is fetched once. The page already on disk must not make
    // the write fail: content and start are both expected, and the page gets its record again.
    startAt(0, {makeStory("31", 2, false, false)});
    ASSERT_TRUE(waitFor([&] { return events().size() >= 2 && cache().taskQueue.empty(); }));
    settle();
    EXPECT_EQ(events(), (Events{"31:content", "31:start"}));

    clearEvents();
    // This time the story brings its content, so no request is needed. The missing content event
    // shows that the page was found as cached, which depends on the record made by the first
    // start.
    startAt(0, {makeStory("31", 2, true, false)});
    ASSERT_TRUE(waitFor([&] { return !events().empty() && cache().taskQueue.empty(); }));
    settle();
    EXPECT_EQ(events(), Events{"31:start"}) << "found on disk through its record";
    // The count covers both starts: one request for the first and none for the second.
    EXPECT_EQ(hits("/v2/story/31"), 1u);
}

// ---- one task's resources ---------------------------------------------------------------------

TEST_F(CacheManagerTest, EachResourceAndSlideIsReported) {
    // resources is a function because the row with a cached file writes to disk and to the cache
    // index; this must happen when the row runs, not when the table is built.
    struct Case {
        const char* name;
        std::function<std::vector<std::shared_ptr<Resource>>()> resources;
        Events expected;
    };
    // Resources are reported slide by slide, and card(n) closes slide n even after a failure. A
    // slide without resources sends no card event: in the failed-download row slide 1 is empty, so
    // card(0) is followed directly by start.
    const std::vector<Case> cases = {
        {"two downloads on slide 0, one on slide 1",
         [&] {
             return std::vector{makeResource("image", "{{@resource:a}}", media("a.png"), 0),
                                makeResource("image", "{{@resource:b}}", media("b.png"), 0),
                                makeResource("video", "{{@resource:c}}", media("c.png"), 1)};
         },
         {"31:resource({{@resource:a}})", "31:resource({{@resource:b}})", "31:card(0)", "31:resource({{@resource:c}})",
          "31:card(1)", "31:start"}},
        {"a failed download",
         [&] { return std::vector{makeResource("image", "{{@resource:bad}}", media("bad.png"), 0)}; },
         {"31:failure.card(0)", "31:card(0)", "31:start"}},
        {"an address that is no web address",
         [&] { return std::vector{makeResource("image", "{{@resource:file}}", "file:///etc/hostname", 0)}; },
         {"31:failure.card(0)", "31:card(0)", "31:start"}},
        {"a cached resource beside one to download",
         [&] {
             // A resource counts as cached when both its file and its record exist, so the row
             // creates both. Such a resource sends no event of its own, and just y is reported.
             auto cached = makeResource("image", "{{@resource:x}}", media("x.png"), 0);
             std::ofstream(NSFileManager::lruCacheFolderPath() + "/{{@resource:x}}.png") << "x";
             LRUCacheManager::shared().add(CacheObject{"{{@resource:x}}", "0_31", "{{@resource:x}}.png", 1, 0});
             return std::vector{cached, makeResource("image", "{{@resource:y}}", media("y.png"), 0)};
         },
         {"31:resource({{@resource:y}})", "31:card(0)", "31:start"}},
        {"no resources", [] { return std::vector<std::shared_ptr<Resource>>{}; }, {"31:start"}},
    };
    // The folder has to exist before a row writes into it, because an ofstream does not create
    // missing folders.
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        auto resources = c.resources();
        auto content = std::make_shared<StubContent>("31", StoryType::story, slidesWith(2, resources), "<html/>");
        runTask(content);
        settle();
        EXPECT_EQ(events(), c.expected);
        for (const auto& resource : resources) {
            const bool stored = resource->cachedFileURL().has_value();
            const auto html = content->slides()[static_cast<std::size_t>(resource->index)].html;
            // A stored resource has its token in the slide's html replaced, and one that failed
            // leaves the token in place. The comparison checks both directions at once.
            EXPECT_EQ(html.find(resource->key) == std::string::npos, stored) << resource->key;
            if (stored) {
                // The link key joins slide and story: the file on slide 1 of story 31 is recorded
                // under "1_31".
                EXPECT_EQ(LRUCacheManager::shared().object(resource->key)->linkKey, std::to_string(resource->index) + "_31");
            }
        }
    }
    EXPECT_EQ(hits("/media/x.png"), 0u);
    EXPECT_EQ(hits("/media/bad.png"), 1u) << "no retry";
}

TEST_F(CacheManagerTest, TheStartTaskTakesSlidesZeroAndOneAndTheRestTaskTheOthers) {
    // One file on each of the slides 0 to 3 shows where the two tasks divide the story: a and b
    // belong to the start task, c and x to the rest task.
    auto a = makeResource("image", "{{@resource:a}}", media("a.png"), 0);
    auto b = makeResource("image", "{{@resource:b}}", media("b.png"), 1);
    auto c = makeResource("image", "{{@resource:c}}", media("c.png"), 2);
    auto x = makeResource("video", "{{@resource:x}}", media("x.png"), 3);
    auto content = std::make_shared<StubContent>("35", StoryType::story, slidesWith(4, {a, b, c, x}), "<html/>");

    runTask(content);
    settle();
    EXPECT_EQ(events(), (Events{"35:resource({{@resource:a}})", "35:card(0)", "35:resource({{@resource:b}})",
                                "35:card(1)", "35:start"}));
    // This is checked before the rest task is added; afterwards the same addresses are expected to
    // have been asked for.
    EXPECT_EQ(hits("/media/c.png") + hits("/media/x.png"), 0u);

    // Both tasks work on the same content object. Clearing here leaves just the rest task's events
    // for the comparison below.
    clearEvents();
    cache().addTask(content, PrefabType::rest);
    ASSERT_TRUE(waitFor([&] { return !events().empty() && events().back() == "35:full"; }));
    settle();
    EXPECT_EQ(events(), (Events{"35:resource({{@resource:c}})", "35:card(2)", "35:resource({{@resource:x}})",
                                "35:card(3)", "35:full"}));
    // One request per file over both tasks means that the rest task did not fetch slides 0 and 1
    // again.
    for (const char* name : {"a.png", "b.png", "c.png", "x.png"}) EXPECT_EQ(hits(std::string("/media/") + name), 1u) << name;
    for (const auto& resource : {c, x}) {
        EXPECT_EQ(content->slides()[static_cast<std::size_t>(resource->index)].html.find(resource->key), std::string::npos);
        // value_or supplies an empty record when none is found, so a missing entry shows up as a
        // failed comparison and not as access to an empty optional.
        EXPECT_EQ(LRUCacheManager::shared().object(resource->key).value_or(CacheObject{}).linkKey,
                  std::to_string(resource->index) + "_35");
    }
}

TEST_F(CacheManagerTest, CachedResourcesAreAnnouncedWithTheirKind) {
    PostRecorder log({RequestLogNames::CreateCacheRequest, RequestLogNames::AppendCacheResponse});
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    auto video = makeResource("video", "{{@resource:v}}", media("v.mp4"), 0);
    auto picture = makeResource("image", "{{@resource:p}}", media("p.png"), 1);
    // Neither address has a route in this fixture, so the file and the record made here are what
    // lets both resources count as cached.
    for (const auto& resource : {video, picture}) {
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource->cacheFileName()) << "bytes";
        LRUCacheManager::shared().add(CacheObject{resource->key, "k", resource->cacheFileName(), 1, 0});
    }
    auto content = std::make_shared<StubContent>("32", StoryType::story, slidesWith(2, {video, picture}), "<html/>");
    runTask(content);
    // Two cached resources give four posts, a create and an append for each. Their slides still
    // report card events, but no resource event is sent.
    ASSERT_TRUE(waitFor([&] { return log.posts().size() == 4; }));
    EXPECT_EQ(events(), (Events{"32:card(0)", "32:card(1)", "32:start"}));
    const auto creates = log.posts(RequestLogNames::CreateCacheRequest);
    // The posts follow slide order, so the video on slide 0 is first and the picture on slide 1
    // second.
    EXPECT_EQ(platform::userInfoValue<int>(creates[0].userInfo, "dataType"), 2);
    EXPECT_EQ(platform::userInfoValue<std::string>(creates[0].userInfo, "url"), media("v.mp4"));
    EXPECT_EQ(platform::userInfoValue<int>(creates[1].userInfo, "dataType"), 0);
    EXPECT_EQ(content->slides()[0].html, "<img src=\"" + video->cachedFileURL()->absoluteString() + "\">");
}

TEST_F(CacheManagerTest, TheHostsPlaceholderImageWinsAndItsTokenStays) {
    // Both tables name "logo" with different addresses, so the request counts below show which
    // table was used.
    Kestrevane::shared().setDefaultImagesPlaceholders({{"logo", media("default.png")}});
    Kestrevane::shared().setLocalImagesPlaceholders({{"logo", media("local.png")}});
    // The placeholder starts without an address; the manager has to take it from a table by the
    // name in the token.
    auto placeholder = makeResource("image-placeholder", "{{@placeholder:logo}}", "", 0);
    auto content = std::make_shared<StubContent>("33", StoryType::story, slidesWith(1, {placeholder}), "<html/>");
    runTask(content);
    EXPECT_EQ(events(), (Events{"33:resource({{@placeholder:logo}})", "33:card(0)", "33:start"}));
    EXPECT_EQ(hits("/media/local.png"), 1u);
    EXPECT_EQ(hits("/media/default.png"), 0u);
    // Unlike an ordinary resource, a stored placeholder keeps its token in the html.
    EXPECT_EQ(content->slides()[0].html, "<img src=\"{{@placeholder:logo}}\">");
    // The record's key is built from the MD5 of the chosen address and not from "logo", so another
    // picture under the same name would get a record of its own.
    EXPECT_TRUE(LRUCacheManager::shared().object("{{@placeholder:" + MD5(media("local.png")) + "}}"));
    EXPECT_TRUE(placeholder->isCached());
}

TEST_F(CacheManagerTest, RangesOfStreamedVideosAreLoadedBeforeTheDownloads) {
    // The route must support byte ranges, because the manager asks first for the beginning of the
    // video and then for the whole file.
    backend.route("GET", "/media/clip.mp4", BackendAnswer::bytes(std::string(300, 'v'), "video/mp4").withByteRanges());
    auto clip = makeResource("video", "{{@resource:clip}}", media("clip.mp4"), 0);
    clip->purpose = PurposeType::vod;
    clip->fileName = "clip-1.mp4";
    // endRange is inclusive: 99 leads to the header bytes=0-99, which is the first 100 of the 300
    // bytes.
    clip->endRange = 99;
    runTask(std::make_shared<StubContent>("34", StoryType::story, slidesWith(1, {clip}), "<html/>"));
    const auto requests = backend.requests("GET", "/media/clip.mp4");
    // The order matters: the range request comes first, and the ordinary download without a Range
    // header follows.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=0-99");
    EXPECT_FALSE(requests[1].header("Range"));
    // The media cache answers a read before it writes the bytes and records the range.
    ASSERT_TRUE(waitFor([] {
        const auto stack = FFCacheManager::shared().stack();
        return !stack.empty() && !stack[0].ranges.empty();
    }));
    const auto index = FFCacheManager::shared().stack();
    ASSERT_EQ(index.size(), 1u);
    // The media cache records the range with both ends included, so it holds {0, 99} and not {0,
    // 100}.
    EXPECT_EQ(index[0].ranges, (std::vector<std::array<std::int64_t, 2>>{{0, 99}}));
}

// ---- cancelling ---------------------------------------------------------------------------------

TEST_F(CacheManagerTest, AnEmptiedQueueStopsTheChainAfterTheDownloadInFlight) {
    auto a = makeResource("image", "{{@resource:a}}", media("a.png"), 0);
    auto b = makeResource("image", "{{@resource:b}}", media("b.png"), 1);
    // Holding the answers keeps the first download open, so the queue can be emptied at a known
    // point of the chain.
    backend.holdAnswers();
    cache().event = recorder();
    cache().addTask(std::make_shared<StubContent>("41", StoryType::story, slidesWith(2, {a, b}), "<html/>"), PrefabType::start);
    ASSERT_TRUE(backend.waitForRequests(1));
    // Emptying the queue is the way to cancel: the chain finds its task gone when the download
    // ends. It has to happen after the request has arrived, or there would be no download in
    // flight.
    cache().taskQueue.clear();
    backend.releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return events().size() == 2; }));
    settle();
    // The file in flight is still reported and its slide closed, but neither the second slide nor
    // the task's start event follows.
    EXPECT_EQ(events(), (Events{"41:resource({{@resource:a}})", "41:card(0)"}));
    EXPECT_TRUE(LRUCacheManager::shared().object("{{@resource:a}}")) << "the file in flight is recorded";
    EXPECT_EQ(hits("/media/b.png"), 0u);
}

TEST_F(CacheManagerTest, AnOldChainNeverWorksForTheNewHead) {
    // The later file is on the second slide: the opened story's first slide is fetched at once.
    auto slow = makeResource("image", "{{@resource:a}}", media("a.png"), 0);
    auto later = makeResource("image", "{{@resource:b}}", media("b.png"), 1);
    auto own = makeResource("image", "{{@resource:c}}", media("c.png"), 0);
    backend.holdAnswers();
    cache().prefabList = CacheManager::Contents{
        std::make_shared<StubContent>("51", StoryType::story, slidesWith(2, {slow, later}), "<html/>"),
        std::make_shared<StubContent>("52", StoryType::story, slidesWith(1, {own}), "<html/>")};
    // With both pages on disk the first request the backend sees is a media file, which the wait
    // for one request relies on.
    cachePage("51_7.html");
    cachePage("52_7.html");

    cache().startCaching(0, recorder());
    ASSERT_TRUE(backend.waitForRequests(1));
    // Another reader starts while 51's first download is in flight.
    cache().prefabList = CacheManager::Contents{cache().prefabList->at(1)};
    // Position 0 now means story 52, because the list was replaced by one that holds just that
    // story.
    cache().startCaching(0, recorder());
    backend.releaseAnswers();
    // Both answers are released together and may come in either order. The old chain decides
    // to stop in the same turn that reports its download, so once that report is seen it can
    // neither fetch nor report anything more.
    ASSERT_TRUE(waitFor([&] {
        const auto seen = events();
        return std::find(seen.begin(), seen.end(), "52:start") != seen.end() &&
               std::find(seen.begin(), seen.end(), "51:resource({{@resource:a}})") != seen.end();
    }));
    settle();
    const auto seen = events();
    // The two chains may interleave, so events are counted by name and no full sequence is
    // compared.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "51:start"), 0) << "the cancelled task sends no start";
    EXPECT_EQ(hits("/media/b.png"), 0u) << "the old chain stops after its download in flight";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "52:resource({{@resource:c}})"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "51:resource({{@resource:a}})"), 1) << "in flight: still recorded for 51";
}

// ---- the opened story's first slide ---------------------------------------------------------------

// The files of the first slide of the story a reader opens on do not depend on one another: they
// are asked for together (up to six at once) while the backend holds its answers; everything
// after them goes one at a time, and a cancelled chain asks for nothing more.
TEST_F(CacheManagerTest, TheOpenedStorysFirstSlideIsFetchedAtOnce) {
    // openTogether is the number of requests that wait side by side while answers are held: all of
    // the files up to six, then six.
    struct Case {
        const char* name;
        int firstSlideFiles;
        bool cancel;
        std::size_t openTogether;
        bool firstSlideCompletes;  // card(0) follows the reports of its files
    };
    // With 8 files and a cancel, 6 are in flight and 2 were not asked for, so the slide stays
    // incomplete and card(0) is not sent. With 3 files all are in flight, and card(0) still
    // follows after the cancel.
    const std::vector<Case> cases = {
        {"three files", 3, false, 3, true},
        {"more files than may run at once", 8, false, 6, true},
        {"cancelled with every file asked for", 3, true, 3, true},
        {"cancelled before every file was asked for", 8, true, 6, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        backend.clearRequests();
        // Fresh names per case: nothing a case stored is found cached by the next one.
        const std::string id = std::to_string(61 + run++);
        // Registers the route and returns the matching key: in the first row file("f0") serves
        // /media/61f0.png and gives {{@resource:61f0}}.
        auto file = [&](const std::string& name) {
            backend.route("GET", "/media/" + id + name + ".png", BackendAnswer::bytes("png", "image/png"));
            return "{{@resource:" + id + name + "}}";
        };
        std::vector<std::shared_ptr<Resource>> resources;
        for (int i = 0; i < c.firstSlideFiles; ++i) {
            const std::string key = file("f" + std::to_string(i));
            resources.push_back(makeResource("image", key, media(id + "f" + std::to_string(i) + ".png"), 0));
        }
        // A single file on the second slide shows that work beyond the first slide waits until
        // that slide is complete.
        auto second = makeResource("image", file("s"), media(id + "s.png"), 1);
        auto all = resources;
        all.push_back(second);
        // The page is put on disk so that the request counts below stand for media files alone.
        cachePage(id + "_7.html");

        backend.holdAnswers();
        startAt(0, {std::make_shared<StubContent>(id, StoryType::story, slidesWith(2, all), "<html/>")});
        ASSERT_TRUE(backend.waitForRequests(c.openTogether));
        // The wait is met as soon as the sixth request arrives; settling gives a seventh time to
        // show itself before the exact count.
        settle();
        EXPECT_EQ(backend.requestCount(), c.openTogether) << "asked for together, and no more while unanswered";
        if (c.cancel) cache().taskQueue.clear();
        backend.releaseAnswers();
        // After a cancel just the requests already open are answered, 3 or 6; otherwise all files
        // of the first slide are reported.
        const std::size_t reported = c.cancel ? c.openTogether : resources.size();
        ASSERT_TRUE(waitFor([&] {
            const auto seen = events();
            // A cancelled chain sends no start event to wait for, so its end is judged by the
            // number of reports.
            return c.cancel ? seen.size() >= reported : !seen.empty() && seen.back() == id + ":start";
        }));
        settle();

        // Each file asked for is reported once, in whatever order its answer came.
        const auto seen = events();
        // The iterator arithmetic below needs at least this many events, so a shortfall must end
        // the test here.
        ASSERT_GE(seen.size(), reported);
        Events reports(seen.begin(), seen.begin() + std::ptrdiff_t(reported));
        std::sort(reports.begin(), reports.end());
        Events expectedReports;
        for (std::size_t i = 0; i < reported; ++i) expectedReports.push_back(id + ":resource(" + resources[i]->key + ")");
        std::sort(expectedReports.begin(), expectedReports.end());
        EXPECT_EQ(reports, expectedReports);
        // What comes after the first slide's reports has a fixed order and is compared unsorted.
        Events tail;
        if (c.firstSlideCompletes) tail.push_back(id + ":card(0)");
        if (!c.cancel) {
            // For the first row this adds 61:resource({{@resource:61s}}), 61:card(1) and 61:start;
            // the resource event alone needs the key and closing bracket appended.
            for (const char* event : {":resource(", ":card(1)", ":start"})
                tail.push_back(id + event + (std::string(event) == ":resource(" ? second->key + ")" : ""));
        }
        EXPECT_EQ(Events(seen.begin() + std::ptrdiff_t(reported), seen.end()), tail);
        // Without a cancel the total includes the second slide's file: 3 + 1 = 4 or 8 + 1 = 9.
        EXPECT_EQ(backend.requestCount(), c.cancel ? c.openTogether : all.size()) << "a cancelled chain asks for nothing new";
        for (std::size_t i = 0; i < reported; ++i) EXPECT_TRUE(resources[i]->isCached()) << resources[i]->key;
    }
}

// Only the story opened on comes at once: a neighbour's first slide is fetched one file at a time.
TEST_F(CacheManagerTest, ANeighboursFirstSlideComesOneFileAtATime) {
    // Both files lie on the neighbour's slide 0, the slide that would be fetched together if 72
    // were the opened story.
    auto a = makeResource("image", "{{@resource:a}}", media("a.png"), 0);
    auto b = makeResource("image", "{{@resource:b}}", media("b.png"), 0);
    cachePage("71_7.html");
    cachePage("72_7.html");
    backend.clearRequests();
    backend.holdAnswers();
    // The opened story 71 has no resources and finishes without a request, so the first request
    // the backend receives belongs to 72.
    startAt(0, {std::make_shared<StubContent>("71", StoryType::story, slidesWith(1, {}), "<html/>"),
                std::make_shared<StubContent>("72", StoryType::story, slidesWith(1, {a, b}), "<html/>")});
    ASSERT_TRUE(backend.waitForRequests(1));
    settle();
    // While the answer for a is held, b must not have been asked for; in the opened story both
    // would be open by now.
    EXPECT_EQ(backend.requestCount(), 1u);
    backend.releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return !events().empty() && events().back() == "72:start"; }));
    EXPECT_EQ(events(), (Events{"71:start", "72:resource({{@resource:a}})", "72:resource({{@resource:b}})",
                                "72:card(0)", "72:start"}));
}

// ---- slide priority -----------------------------------------------------------------------------

TEST_F(CacheManagerTest, SlidePriorityLeavesQueuedResourcesToTheirTask) {
    bool shown = false;
    // With nothing to load the completion runs inside the call, so the flag is checked without
    // waiting.
    cache().cacheSlideResources({}, "61", [&] { shown = true; });
    EXPECT_TRUE(shown) << "a slide without resources is shown at once";

    auto a = makeResource("image", "{{@resource:a}}", media("a.png"), 0);
    auto task = std::make_shared<CacheTask>();
    task->story = std::make_shared<StubContent>("61", StoryType::story, slidesWith(1, {a}), "<html/>");
    task->prefabType = PrefabType::start;
    // The task is put into the queue directly and not through addTask, so that it stays waiting
    // and its file is not yet downloaded.
    cache().taskQueue.push_back(task);
    shown = false;
    // Story 61 already has a queued task for this file, so the call leaves the download to it and
    // does not run the completion here.
    cache().cacheSlideResources({a}, "61", [&] { shown = true; });
    settle();
    EXPECT_FALSE(shown);
    EXPECT_EQ(hits("/media/a.png"), 0u);

    // An image placeholder (its address resolved earlier) is recorded under the key that its
    // cached check looks up.
    auto logo = makeResource("image-placeholder", "{{@placeholder:logo}}", media("local.png"), 0);
    // The waiting task belongs to 61, so the same file requested for story 62 is loaded now and
    // linked as "0_62".
    cache().cacheSlideResources({a, logo}, "62", [&] { shown = true; });
    ASSERT_TRUE(waitFor([&] { return shown; }));
    auto record = LRUCacheManager::shared().object("{{@resource:a}}");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->linkKey, "0_62");
    EXPECT_TRUE(logo->isCached());
}


// ---- long chains --------------------------------------------------------------------------------

// Resources that answer inside the call that asks for them: every other one has no address (a
// failure), the rest are image placeholders the host's table lacks (nothing to fetch).
std::vector<std::shared_ptr<Resource>> addresslessResources(std::size_t count, std::size_t slides) {
    std::vector<std::shared_ptr<Resource>> resources;
    resources.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the resources evenly in rising slide order: with 100,000 resources and 2 slides,
        // 0 to 49,999 fall on slide 0 and the rest on slide 1.
        const auto slide = static_cast<std::int64_t>(i * slides / count);
        resources.push_back(i % 2 == 0 ? makeResource("image", "{{@resource:r" + std::to_string(i) + "}}", "", slide)
                                       : makeResource("image-placeholder", "{{@placeholder:none}}", "", slide));
    }
    return resources;
}

TEST_F(CacheManagerTest, AHundredThousandStepsThatAnswerAtOnceRunInOrderAndEndOnce) {
    // When a step answers inside the call that asks for it, a chain that called itself for the
    // next step would go this many calls deep and could exhaust the stack.
    constexpr std::size_t count = 100'000;
    // Events arrive on the main queue; they are kept here, cheaply, as they come.
    Events seen;
    const auto keep = [&](const std::string& id, std::optional<CacheEvent::Complete> complete,
                          std::optional<CacheEvent::Failure> failure) {
        seen.push_back(describeCacheEvent(id, complete, failure));
    };
    // Returns an empty string before the first event, so the end conditions can be polled from the
    // beginning.
    const auto last = [&] { return seen.empty() ? std::string() : seen.back(); };
    // run starts the work, ended tells when to stop waiting, and check looks at the result after
    // settling.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<bool()> ended;
        std::function<void()> check;
    };
    // A counter and not a flag, so that a completion run twice is noticed.
    std::size_t slideCompletions = 0;
    const std::vector<Case> cases = {
        {"a task's downloads",
         [&] {
             cache().event = keep;
             cache().addTask(std::make_shared<StubContent>("71", StoryType::story, slidesWith(2, addresslessResources(count, 2)),
                                                           "<html/>"),
                             PrefabType::start);
         },
         [&] { return last() == "71:start"; },
         [&] {
             // Each slide: its failures, then its end; the task's end once, last.
             Events expected;
             // Half of each slide's 50,000 resources have no address, which gives count / 4 =
             // 25,000 failures per slide. The placeholders send nothing, so the whole run has
             // 50,003 events.
             for (int slide = 0; slide < 2; ++slide) {
                 expected.insert(expected.end(), count / 4, "71:failure.card(" + std::to_string(slide) + ")");
                 expected.push_back("71:card(" + std::to_string(slide) + ")");
             }
             expected.push_back("71:start");
             EXPECT_EQ(seen, expected);
         }},
        {"the slide about to be shown",
         [&] { cache().cacheSlideResources(addresslessResources(count, 1), "72", [&] { ++slideCompletions; }); },
         [&] { return slideCompletions > 0; }, [&] { EXPECT_EQ(slideCompletions, 1u); }},
        {"tasks with nothing to download",
         [&] {
             cache().event = keep;
             // The tasks are queued by hand so that all of them are waiting before runNextTask is
             // called once. They have no slides, so each can finish within its own start and the
             // chain must carry on by itself.
             for (std::size_t i = 0; i < count; ++i) {
                 auto task = std::make_shared<CacheTask>();
                 task->story = std::make_shared<StubContent>(std::to_string(i), StoryType::story, std::vector<Slide>{},
                                                             "<html/>");
                 task->prefabType = PrefabType::start;
                 cache().taskQueue.push_back(task);
             }
             cache().runNextTask();
         },
         [&] { return seen.size() >= count; },
         [&] {
             ASSERT_EQ(seen.size(), count);
             // Comparing every 10,000th event is enough to catch a lost, doubled or moved one
             // before that point, since the index and the story id would no longer agree.
             for (std::size_t i = 0; i < count; i += count / 10) EXPECT_EQ(seen[i], std::to_string(i) + ":start");
             EXPECT_TRUE(cache().taskQueue.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The end conditions read this list, so it must be emptied first: the 50,003 events of the
        // first row would otherwise count towards the 100,000 of the last.
        seen.clear();
        c.run();
        // The long chains get a waiting limit of their own, passed as the second argument.
        ASSERT_TRUE(waitFor(c.ended, 120));
        settle();
        c.check();
    }
}

} // namespace
} // namespace kestrevane::testing
