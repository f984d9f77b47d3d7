// The headless story list: the cells it builds from a feed, the covers it fetches for visible
// cells, the favorites-cell entries, the notifications that keep it current, its checks, and
// its timing of a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/lists/StoryListAPITestSupport.h"

namespace kestrevane::testing {
namespace {

// Builds feed, favorites and preview answers for the headless list and counts the load timings
// still open. Cover addresses come from media(), so their files belong to the running test alone.
class HeadlessList : public HeadlessListTest {
protected:
    // A story of the feed answer, its covers under this test's media names.
    std::string coveredStory(const std::string& id, const std::string& extra = "") {
        // `extra` is appended last on purpose: when it repeats a key such as "title", the later
        // value is the one read, which lets a test override the defaults. Each story has a medium
        // image, a high one and a video.
        return R"({"id": )" + id + R"(, "slides_count": 2, "title": "Story )" + id + R"(", "stat_title": "stat-)" + id +
               R"(", "image": [{"type": "m", "url": ")" + media(id + "_m.jpg") + R"("}, {"type": "h", "url": ")" +
               media(id + "_h.jpg") + R"("}], "video_cover": [{"url": ")" + media(id + ".mp4") + R"("}])" +
               (extra.empty() ? "" : ", " + extra) + "}";
    }
    void routeFeed(const std::string& feed, const std::string& stories, const std::string& feedExtra = "") {
        backend().route("GET", "/v2/feed/" + feed,
                        BackendAnswer::jsonText("{" + feedExtra + (feedExtra.empty() ? "" : ", ") + R"("stories": [)" +
                                                stories + "]}"));
    }
    // The favorites list ("favorite=1") and the favorites-cell previews ("fields" asked for).
    void routeFavorites(const std::string& stories, const std::string& previews) {
        // Both requests use the same path, so the "fields" query value tells them apart. `stories`
        // is wrapped in brackets here, whereas `previews` has to bring its own and can therefore
        // also be something other than a list.
        backend().route("GET", "/v2/story", [stories, previews](const RecordedRequest& request) {
            return BackendAnswer::jsonText(request.queryValue("fields") ? previews : "[" + stories + "]");
        });
    }
    static std::vector<SimpleStory> previews(const std::vector<std::pair<std::string, std::string>>& idsAndImages) {
        std::vector<SimpleStory> list;
        for (const auto& [id, image] : idsAndImages) {
            SimpleStory preview;
            preview.serverID = id;
            // An empty address gives a preview without any image, for tests where just the entries
            // count.
            if (!image.empty()) preview.image.push_back(Image{0, 0, "m", image});
            preview.backgroundColor = "#102030";
            list.push_back(preview);
        }
        return list;
    }
    static std::size_t openTimings() {
        std::size_t open = 0;
        // Counts by key prefix the timings begun and not yet ended. A load that forgets to end its
        // timing, for instance because it was replaced or its list was dropped, shows up here as
        // more than zero.
        for (const auto& [key, date] : ProfilingManager::shared().tempProfilingData())
            if (key.rfind("widget_init", 0) == 0) ++open;
        return open;
    }
};

TEST_F(HeadlessList, CellsDescribeTheStoriesAsTheHostDrawsThem) {
    // Set before the load, since the titles in the delivered cells already have %name% filled in.
    entry().setPlaceholders({{"name", "Ann"}});
    routeFeed("a",
              coveredStory("1", R"("title": "Hi %name%", "stat_title": "stat %name%", "background_color": "#112233",
                                   "title_color": "#445566", "is_opened": true, "has_audio": true, "tags": ["t1"],
                                   "payload": {"k": "v"})") +
                  "," + R"({"id": 2, "slides_count": 1, "title": "Plain"})",
              R"("id": 9)");
    auto list = makeList("a");
    const auto report = load(*list);
    ASSERT_EQ(report.ids, (std::vector<std::string>{"1", "2"}));
    // The answer calls itself 9, but the report carries the feed the list was made for.
    EXPECT_EQ(report.feed, "a");
    EXPECT_FALSE(report.favorites);

    // The reference stays valid because `report` is a copy that holds its cells until the test
    // ends.
    const auto& first = *report.cells[0];
    EXPECT_EQ(first.title, "Hi Ann");
    EXPECT_EQ(first.storyData.title, "stat Ann") << "events carry the statistics title";
    EXPECT_EQ(first.storyData.id, "1");
    EXPECT_EQ(first.storyData.feed, "a");
    EXPECT_EQ(first.storyData.source, StorySource::list);
    // Comes from coveredStory(), which gives two slides unless `extra` says otherwise.
    EXPECT_EQ(first.storyData.slidesCount, 2);
    EXPECT_EQ(first.storyData.tags, std::vector<std::string>{"t1"});
    EXPECT_EQ(first.backgroundColor, "#112233");
    EXPECT_EQ(first.titleColor, "#445566");
    EXPECT_TRUE(first.opened);
    EXPECT_TRUE(first.hasAudio);
    // The feed names covers, yet a load alone does not fetch them: that waits for the cell to be
    // declared visible. Until a file exists the path is an empty string.
    EXPECT_EQ(first.coverImagePath, "") << "no cover file is on disk yet";
    EXPECT_EQ(first.coverVideoPath, "");
    const auto& second = *report.cells[1];
    EXPECT_EQ(second.title, "Plain");
    // The plain story sends no "is_opened", which reads as not opened.
    EXPECT_FALSE(second.opened);
}

// Checks who fills in the favorites count and the feed text. A feed list whose answer has
// "hasFavorite" asks for previews before it reports, so the three previews make three entries. A
// favorites list reports an empty feed text after a load, and a failed load still reports, with no
// cells.
TEST_F(HeadlessList, TheFeedTextAndFavoritesEntriesFollowTheKindOfListAndTheAnswer) {
    const std::string stories = coveredStory("1") + "," + coveredStory("2");
    const struct {
        const char* label;
        bool favorites;
        int status;
        std::string feedExtra;
        std::vector<std::string> ids;
        std::optional<std::size_t> entries;
        std::string feedText;
    } cases[] = {
        {"feed list", false, 200, "", {"1", "2"}, std::nullopt, "a"},
        {"feed list whose user has favorites: delivered with the previews", false, 200, R"("hasFavorite": true)",
         {"1", "2"}, 3, "a"},
        {"favorites list", true, 200, "", {"1", "2"}, std::nullopt, ""},
        {"failed load: the list's own feed", false, 500, "", {}, std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().clearRoutes();
        // Routed in each case, so a list that asked for previews without cause would get three and
        // show a wrong count.
        routeFavorites(stories, R"([{"id": 7}, {"id": 8}, {"id": 9}])");
        if (c.status == 200) {
            routeFeed("a", stories, c.feedExtra);
        } else {
            backend().route("GET", "/v2/feed/a", BackendAnswer::empty(c.status));
        }
        auto list = makeList("a", c.favorites);
        const auto report = load(*list);
        EXPECT_EQ(report.ids, c.ids);
        EXPECT_EQ(report.favorites, c.entries);
        EXPECT_EQ(report.feed, c.feedText);
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(openTimings(), 0u) << "every load ends its timing";
        // Reports and kept previews outlive a round; without this the next case would count the
        // old report and could be delivered with these three previews.
        reports.clear();
        CacheManager::shared().simpleFavorites.setWrappedValue({});
    }
}

// A list loaded again while the favorites of its last load are on their way: the later load
// alone is told, not the earlier one with its favorites.
TEST_F(HeadlessList, ALoadStartedWhileTheFavoritesComeAnswersForTheOneBefore) {
    routeFeed("a", coveredStory("1"), R"("hasFavorite": true)");
    // The delay keeps the first load unfinished: its feed has been read, but it holds its report
    // back until the previews come.
    backend().route("GET", "/v2/story", BackendAnswer::jsonText(R"([{"id": 7}])").withDelay(0.2));
    auto list = makeList("a");
    list->getStoriesList();
    // A request for previews proves that the first feed answer was handled. Rerouting any earlier
    // could give the first load the second feed.
    ASSERT_TRUE(waitFor([&] { return !backend().requests("GET", RouteMatch::exact("/v2/story")).empty(); }));
    // The new answer has no "hasFavorite", so the second load needs no previews and its report has
    // no favorites.
    routeFeed("a", coveredStory("2"));
    list->refresh(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    // Waits 0.5, longer than the 0.2 the previews are held, so a late report from the replaced
    // load would be seen. The wait normally runs to its end.
    platform::MainQueue::shared().waitPumping([&] { return reports.size() > 1; }, 0.5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ids, std::vector<std::string>{"2"});
    EXPECT_FALSE(reports[0].favorites);
    EXPECT_EQ(openTimings(), 0u) << "every load ends its timing";
}

// Favorite previews that cannot be had leave the kept ones: the list is delivered with them.
TEST_F(HeadlessList, APreviewsRequestThatFailsKeepsTheKeptPreviews) {
    // One case fails as a request and one succeeds with an object where a list is expected; both
    // must end the same way.
    const struct {
        const char* label;
        int status;
        std::string body;
    } cases[] = {
        {"request failure", 500, ""},
        {"an answer that is no list of previews", 200, R"({"id": 7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().clearRoutes();
        // Two kept previews, a number the failing answers could not produce, so a count of 2 can
        // come from the cache alone.
        CacheManager::shared().simpleFavorites.setWrappedValue(previews({{"5", ""}, {"6", ""}}));
        routeFeed("a", coveredStory("1"), R"("hasFavorite": true)");
        // The route's handler gets its own copies, so it does not depend on the loop variable
        // after the round.
        const int status = c.status;
        const std::string body = c.body;
        backend().route("GET", "/v2/story", [status, body](const RecordedRequest&) {
            return status == 200 ? BackendAnswer::jsonText(body) : BackendAnswer::empty(status);
        });
        auto list = makeList("a");
        const auto report = load(*list);
        EXPECT_EQ(report.ids, std::vector<std::string>{"1"});
        EXPECT_EQ(report.favorites, std::optional<std::size_t>(2)) << "delivered with the previews kept before";
        const auto kept = CacheManager::shared().simpleFavorites.wrappedValue();
        // The cache itself is checked too: delivering the old previews while overwriting them
        // would still lose them for the next load.
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].serverID, "5");
        reports.clear();
    }
}

TEST_F(HeadlessList, AFailedReloadKeepsTheCellsAndStatisticsSwitchesReDeliverThem) {
    auto list = makeList("a");
    // Before any load the list re-delivers no cells.
    entry().setIsStatisticDisabled(false);
    // The report is there as soon as the call returns. A list that has never loaded has no cells
    // and gives "default" as its feed text, although it was made for "a".
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].ids.empty());
    EXPECT_EQ(reports[0].feed, "default");

    routeFeed("a", coveredStory("1"));
    load(*list);
    backend().clearRoutes();
    backend().route("GET", "/v2/feed/a", BackendAnswer::empty(500));
    // The failed load reports an empty list to the host, but the list keeps its cells for itself,
    // as the re-delivery below shows.
    EXPECT_TRUE(load(*list).ids.empty());
    reports.clear();
    entry().setIsStatisticDisabled(false);
    ASSERT_EQ(reports.size(), 1u);
    // The cell comes from the earlier successful load, and the feed text is now the list's own.
    EXPECT_EQ(reports[0].ids, std::vector<std::string>{"1"});
    EXPECT_EQ(reports[0].feed, "a");
    entry().setIsStatisticDisabled(true);
    EXPECT_EQ(reports.size(), 1u) << "nothing while statistics are off";
}

// The wanted quality is chosen by type and not by position: medium takes "m" even when "h" is
// listed first. When the wanted type is absent, the first image is used, so high with {x, m}
// fetches X.
TEST_F(HeadlessList, TheCoverOfTheConfiguredQualityIsFetched) {
    const struct {
        Quality quality;
        std::string images;
        std::string expected;
    } cases[] = {
        {Quality::medium, R"([{"type": "h", "url": "H"}, {"type": "m", "url": "M"}])", "M"},
        {Quality::high, R"([{"type": "m", "url": "M"}, {"type": "h", "url": "H"}])", "H"},
        {Quality::high, R"([{"type": "x", "url": "X"}, {"type": "m", "url": "M"}])", "X"},
    };
    serveMedia();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new story id per round gives new file names, so no round finds its cover already on
        // disk.
        const std::string id = std::to_string(++round);
        std::string images = c.images;
        for (const char* letter : {"H", "M", "X"}) {
            // The quotes are part of the search, so "H" matches the placeholder address and not
            // the lower-case type "h". The three characters found, quotes included, are replaced
            // by a quoted address.
            const auto at = images.find(std::string("\"") + letter + "\"");
            if (at != std::string::npos) images.replace(at, 3, "\"" + media(id + letter + ".jpg") + "\"");
        }
        routeFeed("q", R"({"id": )" + id + R"(, "slides_count": 1, "image": )" + images + "}");
        entry().coverQuality = c.quality;
        auto list = makeList("q");
        load(*list);
        // Fetching starts here and not at the load.
        list->setVisibleWith({id});
        ASSERT_TRUE(waitFor([&] { return !cellUpdates.empty(); }));
        const auto fetched = backend().requests("GET", RouteMatch::prefix("/media/"));
        ASSERT_FALSE(fetched.empty());
        // Keeps what follows the last slash, for example "1M.jpg" in the first round: the story
        // id, then the letter of the image that was chosen.
        EXPECT_EQ(fetched.back().path.substr(fetched.back().path.rfind('/') + 1), id + c.expected + ".jpg");
        // Both are cleared so that the next round waits for its own update and reads its own
        // request.
        cellUpdates.clear();
        backend().clearRequests();
    }
}

TEST_F(HeadlessList, VisibleCellsGetTheirCoversOnceAndFilesOnDiskAreReportedBeforeReturning) {
    serveMedia();
    routeFeed("a", coveredStory("1") + "," + coveredStory("2"));
    auto list = makeList("a");
    load(*list);
    // "404" is an id the feed does not hold; it must be passed over without a request or an
    // update.
    list->setVisibleWith({"1", "404"});
    // One update per cover that arrives, so two for one story. Which of them lands first is not
    // fixed, hence the check of the last one alone.
    ASSERT_TRUE(waitFor([&] { return cellUpdates.size() == 2; }));
    EXPECT_EQ(cellUpdates.back(), "1 video image");
    EXPECT_EQ(mediaRequests(), 2u) << "the video and the medium image";
    list->setVisibleWith({"1"});
    // Gives a repeated request the chance to be sent before the count is read again.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(mediaRequests(), 2u) << "covers are asked for once";

    // A second list over the same feed finds the files on disk: in its cells at load time,
    // and reported before `setVisibleWith` returns, video first.
    auto other = makeList("a");
    const auto report = load(*other);
    ASSERT_EQ(report.cells.size(), 2u);
    EXPECT_TRUE(platform::FileManager::defaultManager().fileExists(report.cells[0]->coverImagePath));
    EXPECT_TRUE(platform::FileManager::defaultManager().fileExists(report.cells[0]->coverVideoPath));
    // Story 2 was never declared visible, so nobody has fetched its cover.
    EXPECT_EQ(report.cells[1]->coverImagePath, "");
    // The host blanks the paths it drew: the reports show the video first.
    report.cells[0]->coverImagePath.clear();
    // Changing these cells changes what the list reports next, because the report shares the cell
    // objects with the list. Without the blanking both updates would show both paths and the order
    // could not be seen.
    report.cells[0]->coverVideoPath.clear();
    cellUpdates.clear();
    other->setVisibleWith({"1"});
    // Checked straight after the call, with no waiting: files already on disk are reported before
    // it returns.
    EXPECT_EQ(cellUpdates, (std::vector<std::string>{"1 video", "1 video image"}));
    // `refresh` asks for every cover again.
    cellUpdates.clear();
    other->refresh(std::nullopt);
    // The third report is the refresh; the first list's load and the second list's load made the
    // other two.
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    other->setVisibleWith({"1"});
    EXPECT_EQ(cellUpdates.size(), 2u);
    // The refresh makes the list look for its covers again, but they are found on disk, so nothing
    // more is downloaded.
    EXPECT_EQ(mediaRequests(), 2u);
}

// With no kept previews the host is answered nil within the call. With six, one report follows for
// each of the four images loaded, and each report holds all six entries, so the host can redraw
// the whole cell from the latest one.
TEST_F(HeadlessList, TheFavoritesCellLoadsFourImagesAndReportsEveryEntryEachTime) {
    serveMedia();
    auto list = makeList("a");
    list->setVisibleFavorite();
    ASSERT_EQ(favoriteReports.size(), 1u);
    EXPECT_FALSE(favoriteReports[0]) << "no favorites: nil at once";

    favoriteReports.clear();
    std::vector<std::pair<std::string, std::string>> six;
    for (int i = 1; i <= 6; ++i) six.emplace_back(std::to_string(i), media("f" + std::to_string(i) + ".jpg"));
    CacheManager::shared().simpleFavorites.setWrappedValue(previews(six));
    list->setVisibleFavorite();
    ASSERT_TRUE(waitFor([&] { return favoriteReports.size() == 4; }));
    // Lets a fifth request or report happen, if there were one, before the counts are checked.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(mediaRequests(), 4u) << "only the first four previews";
    for (const auto& report : favoriteReports) {
        ASSERT_TRUE(report);
        EXPECT_EQ(report->size(), 6u);
    }
    const auto& last = *favoriteReports.back();
    EXPECT_EQ(last[0]->serverID, "1");
    EXPECT_EQ(last[0]->backgroundColor, "#102030");
    // Index 3 is the fourth and last preview whose image is fetched; index 4 is the first that is
    // left without a file.
    EXPECT_TRUE(platform::FileManager::defaultManager().fileExists(last[3]->image));
    EXPECT_EQ(last[4]->image, "") << "not on disk";
}

TEST_F(HeadlessList, OpeningsMarkTheCellFromAnyThreadAndReachTheHostOnTheMainQueue) {
    routeFeed("a", coveredStory("1") + "," + coveredStory("2"));
    auto list = makeList("a");
    load(*list);
    // The post comes from another thread, while the recorder in makeList() checks that the list's
    // callback runs on the main one.
    std::thread poster([] {
        platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", std::string("2")}});
    });
    poster.join();
    // The join ends the posting but not the delivery, which still has to come through the main
    // queue.
    ASSERT_TRUE(waitFor([&] { return !cellUpdates.empty(); }));
    EXPECT_EQ(cellUpdates, std::vector<std::string>{"2 opened"});
    // An id the feed does not hold still counts as opened; no cell changes.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", std::string("77")}});
    // The opening is recorded whether or not the list has such a cell, so the story counts as
    // opened if a later feed brings it.
    EXPECT_TRUE(LocalDataManager::shared().isOpened("77"));
    EXPECT_EQ(cellUpdates.size(), 1u);
    EXPECT_TRUE(scrolls.empty()) << "no reader of this list is open";
}

// Follows a favorites list through a removal, a repeated removal and an addition. Each change is
// reported within the post, so the counts are read without waiting.
TEST_F(HeadlessList, TheFavoritesListFollowsAddedAndRemotelyRemovedFavorites) {
    routeFavorites(coveredStory("1") + "," + coveredStory("2") + "," + coveredStory("3"), "[]");
    auto list = makeList("fav", true);
    EXPECT_EQ(load(*list).ids, (std::vector<std::string>{"1", "2", "3"}));
    reports.clear();

    // Stands for the kept previews after the removal. Their number, 2, is what the report gives as
    // its favorites count.
    CacheManager::shared().simpleFavorites.setWrappedValue(previews({{"1", ""}, {"3", ""}}));
    Kestrevane::postRemoteUnfavorite(std::string("2"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ids, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(reports[0].favorites, 2u);
    // A report caused by a change carries the list's own feed name, unlike the empty text a
    // favorites list gives after a load.
    EXPECT_EQ(reports[0].feed, "fav");
    Kestrevane::postRemoteUnfavorite(std::string("2"));
    EXPECT_EQ(reports.size(), 1u) << "nothing removed, nothing reported";

    // A story just added to the favorites joins in front, once.
    auto added = Story::decode(kestrevane::platform::JSONReader::parse(coveredStory("5")));
    // The second round posts the same story again: it is reported once more but not inserted
    // twice. Together with the removal that makes three reports.
    for (int round = 0; round < 2; ++round) {
        platform::NotificationCenter::defaultCenter().post(NotificationNames::favoritesUpdate, {{"story", added}},
                                                           added.get());
    }
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].ids, (std::vector<std::string>{"5", "1", "3"}));
    // A feed list ignores both.
    list.reset();
    auto feedList = makeList("fav");
    reports.clear();
    Kestrevane::postRemoteUnfavorite(std::nullopt);
    platform::NotificationCenter::defaultCenter().post(NotificationNames::favoritesUpdate, {{"story", added}});
    EXPECT_TRUE(reports.empty());
}

// Each case breaks one precondition of a load and expects one notification within the call, one
// failure event from the main queue, no report to the host and no feed request. Absent settings
// are the one case classed as a network failure. A user id of exactly 255 characters is already
// refused.
TEST_F(HeadlessList, FailedChecksAreReportedAndSendNothing) {
    std::vector<std::string> manyTags;
    // The tags alone have 10 x 42 + 80 x 43 = 3860 characters, under the limit of 4000; the case
    // therefore also depends on what joining and escaping them adds.
    for (int i = 0; i < 90; ++i) manyTags.push_back("t" + std::to_string(i) + std::string(40, 'x'));
    const std::string key = ServiceKeyMaker::make(backend().host());
    const struct {
        const char* label;
        // False leaves initWith() uncalled, which is how the entry object comes to have no service
        // key.
        bool keyed;
        std::optional<Settings> settings;
        bool deviceID;
        std::string message;
        KSVEvent::Failure::Kind kind;
        std::string notification;
    } cases[] = {
        {"no service key", false, std::nullopt, true, "Need set service key in Kestrevane",
         KSVEvent::Failure::Kind::storyFailure, "StoryFailure"},
        {"no settings", true, std::nullopt, true, "Need set settings to Kestrevane before calling StoryList API methods",
         KSVEvent::Failure::Kind::networkFailure, "NetworkFailure"},
        {"no device id and no user", true, Settings("", std::nullopt, false, {}), false,
         "The isDeviceIDEnabled parameter is disabled, for proper operation, you must specify UserID in the SDK "
         "settings.",
         KSVEvent::Failure::Kind::storyFailure, "StoryFailure"},
        {"user id too long", true, Settings(std::string(255, 'u'), std::nullopt, false, {}), true,
         "UserID size exceeds 255 bytes", KSVEvent::Failure::Kind::storyFailure, "StoryFailure"},
        {"tags too long", true, Settings("user", std::nullopt, false, manyTags), true,
         "The total size of the tag in escaped format exceeds 4000 bytes", KSVEvent::Failure::Kind::storyFailure,
         "StoryFailure"},
    };
    recordPosts({"StoryFailure", "NetworkFailure"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The network service and the entry object are renewed per case, so a key or settings from
        // the case before cannot satisfy a check that should fail.
        NetworkServiceTestAccess::reset(NetworkService::shared());
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        entry().isDeviceIDEnabled = c.deviceID;
        if (c.keyed) entry().initWith(key, std::nullopt, c.settings);
        // Work queued by the set-up is finished before the failure handler is installed and the
        // posts are cleared, so both count the load alone.
        platform::MainQueue::shared().runUntilIdle();
        std::vector<KSVEvent::Failure> failures;
        entry().failureEvent = [&](const KSVEvent::Failure& failure) { failures.push_back(failure); };
        posts.clear();
        auto list = makeList("a");
        list->getStoriesList();
        // The notification is there without running the queue, whereas the host's failure event
        // needs the turn run below.
        ASSERT_EQ(posts.size(), 1u) << "posted at once";
        EXPECT_EQ(posts[0].name, c.notification);
        EXPECT_EQ(platform::userInfoValue<std::string>(posts[0].userInfo, "message"), c.message);
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, c.kind);
        EXPECT_EQ(failures[0].message, c.message);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(backend().requests("GET", RouteMatch::prefix("/v2/feed/")).size(), 0u);
        // The handler above refers to this round's local vector, so it has to be replaced before
        // that vector goes out of scope.
        entry().failureEvent = [](const KSVEvent::Failure&) {};
    }
}

TEST_F(HeadlessList, AListDroppedWhileLoadingHearsNothingAndEndsItsTiming) {
    routeFeed("a", coveredStory("1"));
    // Holding the answer back fixes the order: the list is certain to be dropped while its request
    // is still unanswered.
    backend().holdAnswers();
    auto list = makeList("a");
    list->getStoriesList();
    ASSERT_TRUE(backend().waitForRequests(1));
    // Confirms that a timing was really open, so the zero below means it was ended and not that it
    // never began.
    EXPECT_EQ(openTimings(), 1u);
    list.reset();
    backend().releaseAnswers();
    // The timing has to end although the list that began it no longer exists.
    EXPECT_TRUE(waitFor([] { return openTimings() == 0; }));
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(reports.empty());
    // A dropped list must also stop observing, or a later RefreshLists post would still be
    // delivered on its behalf.
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(NotificationNames::RefreshLists), 0u);
}

// Lists made from the host's threads against a slow backend whose answers are sometimes not
// feeds at all or failures, most of them dropped while they load and some loaded again before
// their answer came: every kept list hears its load once (its stories, or its failure road),
// and its refresh then works. The answer of a list that went, or of a load a later one
// replaced, is not read: no failure is reported for it, and it does not hold up the others.
TEST_F(HeadlessList, UnderLoadEveryKeptListHearsItsLoadOnceAndUnwantedAnswersAreNotRead) {
    // "ok…" feeds answer two stories, "junk…" feeds text that is no feed, "down…" feeds 500;
    // every answer a little late.
    std::atomic<bool> healthy{false};
    // The flag is read whenever an answer is made, so one route serves both halves of the test; it
    // is atomic because the backend need not run on the test's thread.
    backend().route("GET", RouteMatch::prefix("/v2/feed/"), [&healthy](const RecordedRequest& request) {
        const std::string name = request.path.substr(std::string("/v2/feed/").size());
        BackendAnswer answer = BackendAnswer::jsonText(feedJSON({"1", "2"}));
        if (!healthy && name.rfind("junk", 0) == 0) answer = BackendAnswer::text("<html>busy</html>", "text/html");
        if (!healthy && name.rfind("down", 0) == 0) answer = BackendAnswer::empty(500);
        return answer.withDelay(0.01);
    });
    recordPosts({"StoryFailure"});
    // One surviving list with what it heard: how many reports, and whether the last one had cells.
    struct Kept {
        std::unique_ptr<StoryListAPI> list;
        std::string feed;
        int updates = 0;
        bool stories = false;
    };
    std::vector<std::unique_ptr<Kept>> kept;  // main thread only
    int dropped = 0;
    // Four threads of six rounds make 24 rounds. Each drops 2 lists and keeps 3, so 48 are dropped
    // and 72 kept. The loads started per round are 2 for the dropped lists, 3 each for ok and
    // junk, and 1 for down.
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The threads just queue the work; lists are made and used on the main thread, so
                // `kept` and `dropped` need no lock. The loop counters are captured by value
                // because the block runs after they have moved on.
                platform::MainQueue::shared().async([&, t, round] {
                    const std::string tag = std::to_string(t) + "-" + std::to_string(round);
                    // Two lists dropped while they load, their answers junk.
                    for (int i = 0; i < 2; ++i) {
                        // Lives for one pass of the loop, so it is destroyed directly after its
                        // load was started.
                        StoryListAPI gone("junk-gone-" + tag + "-" + std::to_string(i), false);
                        gone.storyListUpdate = [](const StoryListAPI::Cells&, const std::optional<StoryListAPI::Favorites>&,
                                                  const std::string&) { ADD_FAILURE() << "a dropped list was told"; };
                        gone.getStoriesList();
                        ++dropped;
                    }
                    // One kept list of each kind; the ok and junk ones loaded twice more at once.
                    for (const char* kind : {"ok", "junk", "down"}) {
                        auto entry = std::make_unique<Kept>();
                        entry->feed = std::string(kind) + "-" + tag;
                        entry->list = std::make_unique<StoryListAPI>(entry->feed, false);
                        // Stays valid after the move below: moving the unique_ptr, or growing the
                        // vector, leaves the object itself where it is.
                        Kept* raw = entry.get();
                        entry->list->storyListUpdate = [raw](const StoryListAPI::Cells& cells,
                                                             const std::optional<StoryListAPI::Favorites>&,
                                                             const std::string&) {
                            ++raw->updates;
                            raw->stories = !cells.empty();
                        };
                        entry->list->getStoriesList();
                        if (std::string(kind) != "down") {
                            entry->list->refresh(std::nullopt);
                            entry->list->refresh(std::nullopt);
                        }
                        kept.push_back(std::move(entry));
                    }
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // After this no more rounds are queued. Those not yet run do so while the waits below pump the
    // main queue.
    for (auto& host : hosts) host.join();
    const std::size_t total = kThreads * kRounds * 3;
    const auto allHeard = [&] {
        // The size has to be compared first, because all_of is true for an empty vector and would
        // end the wait before the lists exist.
        return kept.size() == total && std::all_of(kept.begin(), kept.end(), [](const auto& k) { return k->updates > 0; });
    };
    ASSERT_TRUE(waitFor(allHeard)) << "a kept list never heard its load";
    // The requests of the dropped lists and of the replaced loads were answered too.
    auto& network = NetworkService::shared();
    // Passes once nothing is queued and performTask() returns false, so the unwanted answers have
    // had their chance to be misread before failures are counted.
    ASSERT_TRUE(waitFor([&] { return network.queuedTaskCount() == 0 && !network.performTask(); }));
    EXPECT_EQ(dropped, kThreads * kRounds * 2);
    // Junk and down lists fail, ok lists do not: 24 + 24 = 48 failures expected, one per list
    // however often it was loaded.
    std::size_t failing = 0;
    for (const auto& k : kept)
        if (k->feed.rfind("ok", 0) != 0) ++failing;
    // Their answers, had they been read, would report failures a little later.
    platform::MainQueue::shared().waitPumping([&] { return posts.size() > failing; }, 1);
    // A number above 48 would mean that the answer of a dropped list or of a replaced load was
    // read after all.
    EXPECT_EQ(posts.size(), failing) << "a failure is reported for the kept lists' failed loads only";
    for (const auto& k : kept) {
        SCOPED_TRACE(k->feed);
        EXPECT_EQ(k->updates, 1) << "one update for the load and those it replaced";
        // True on both sides for ok lists and false on both for the rest, so one line checks both
        // outcomes.
        EXPECT_EQ(k->stories, k->feed.rfind("ok", 0) == 0) << "stories for a feed, the failure road otherwise";
    }

    // The backend well again: every list's refresh shows its stories.
    healthy = true;
    for (auto& k : kept) {
        // Reset so that exactly one new update can be asked for below; the lists that failed
        // before must now show stories too.
        k->updates = 0;
        k->list->refresh(std::nullopt);
    }
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(kept.begin(), kept.end(), [](const auto& k) { return k->updates == 1 && k->stories; });
    })) << "a refresh after a failed load did not show the stories";
}

TEST_F(HeadlessList, RefreshListsReloadsAndANewFeedIsIgnoredByTheFavoritesList) {
    routeFeed("a", coveredStory("1"));
    routeFeed("b", coveredStory("2"));
    routeFavorites(coveredStory("3"), "[]");
    auto list = makeList("a");
    auto favorites = makeList("fav", true);
    // Neither list was loaded by hand, so the two reports awaited next come from this post alone.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::RefreshLists);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    list->setNewFeed("b");
    // Made right after the feed list's change, so a wrongly started load would bring a fourth
    // report.
    favorites->setNewFeed("b");
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(reports.size(), 3u) << "the favorites list neither changes its feed nor loads";
    // The last report is the feed list's, now filled from feed "b".
    EXPECT_EQ(reports.back().ids, std::vector<std::string>{"2"});
    EXPECT_EQ(favorites->feed(), "fav");
    EXPECT_EQ(list->feed(), "b");
}

} // namespace
} // namespace kestrevane::testing
