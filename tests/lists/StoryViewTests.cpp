// The public story list against the local backend: loading and refreshing with the order of
// everything the host hears, the configuration checks, taps, visible areas while scrolling,
// and the list's answers to its own reader and to the library's notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/draw/PictureProbe.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/lists/ListsTestSupport.h"

namespace kestrevane::testing {
namespace {

// Keeps warnings and errors as prefixed lines so that a test can compare whole records. A log
// object carrying both gives two lines, the warning first; one carrying neither leaves nothing.
// The lock lets calls from other threads append while a test reads.
class ListLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    // Ignored on purpose in effect: whatever level is set, level() goes on answering "all".
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        std::lock_guard guard(mutex);
        if (object.warning) lines.push_back("warning:" + *object.warning);
        if (object.error) lines.push_back("error:" + *object.error);
    }
    // Public because the tests lock it themselves to empty or compare `lines`. It is not
    // recursive, so a test must not hold it while running code that may log.
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Joins the server ids in list order, so one text comparison covers membership, order and count:
// three stories give "1,2,3", an empty list gives "".
std::string listIds(const std::vector<std::shared_ptr<Story>>& stories) {
    std::string out;
    for (const auto& s : stories) out += (out.empty() ? "" : ",") + s->serverID();
    return out;
}

// Fixture that writes everything the host can hear into one log: notifications as "post:", the
// update callback as "updated:", events as "event:", visible areas as "visible:" and timings as
// "timing:". With a single log a test can check the order between channels, not just what each of
// them said. The prefixes are also what settle() waits for, so changing one means changing both.
class StoryListView : public ListsBackendTest {
protected:
    void SetUp() override {
        ListsBackendTest::SetUp();
        // Only the list's own timing; the network client times its requests too.
        timings->onStartTask = [](int kind, std::optional<std::string>, double) {
            // The key handed out here comes back in onCompleteTask, which is why a finished list
            // timing reads "timing:timing-12". Other kinds get no key.
            return kind == 12 ? std::optional<std::string>("timing-" + std::to_string(kind)) : std::nullopt;
        };
        timings->onCompleteTask = [this](std::string key, double, int, std::optional<std::string>) {
            add("timing:" + key);
        };
        // The event value is a variant; alternatives other than the two below pass without a line,
        // so they cannot upset the exact comparisons.
        entry().storiesEvent = [this](const KSVEvent::Story& event) {
            if (auto loaded = std::get_if<KSVEvent::Story::StoriesLoaded>(&event.value))
                add("event:loaded " + std::to_string(loaded->stories.size()));
            if (auto click = std::get_if<KSVEvent::Story::ClickOnStory>(&event.value))
                add("event:click " + click->storyData.id.value_or("") + " at " + std::to_string(click->index));
        };
        entry().setLogger(logger);
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {"StoriesLoaded", "ClickOnStory", "NetworkFailure", "StoryFailure"}) {
            // The token pairs the center with the registration, and the callback captures the
            // fixture, so the tokens are dropped first in TearDown.
            observers.emplace_back(center, center.addObserver(name, [this](const platform::Notification& n) {
                std::string line = "post:" + n.name;
                // The line takes only the user info that is present, in the order count, id,
                // message: "post:StoriesLoaded 3" has a count, "post:ClickOnStory 2" a story id.
                // An integer and a text are told apart by the typed lookup.
                if (auto count = platform::userInfoValue<int>(n.userInfo, "count")) line += " " + std::to_string(*count);
                if (auto id = platform::userInfoValue<std::string>(n.userInfo, "id")) line += " " + *id;
                if (auto message = platform::userInfoValue<std::string>(n.userInfo, "message")) line += " " + *message;
                add(line);
            }));
        }
        window = platform::Window::create(platform::Screen::main().bounds());
        // The root controller is what the lists get as their target and what their readers are
        // presented on, so it has to sit in a visible window before a list is made.
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        StatisticService::shared().setSendStatistic(true);
    }
    void TearDown() override {
        // Observers go before the lists and the window, so nothing posted while those are taken
        // down reaches the log. The kept previews live in a shared cache and would otherwise leak
        // into the next test.
        observers.clear();
        lists.clear();
        entry().listReader.reset();
        CacheManager::shared().simpleFavorites.setWrappedValue({});
        window = nullptr;
        root = nullptr;
        ListsBackendTest::TearDown();
    }
    // Makes a list but loads nothing; the caller still has to call create() or refresh(). The
    // callbacks are attached before that, so the first load is heard in full. The list is also
    // stored in `lists`, which keeps it alive until TearDown even when a test takes it out of the
    // window.
    std::shared_ptr<StoryView> makeList(const std::string& feed, bool favorite = false, bool inWindow = true) {
        auto list = StoryView::make(platform::Rect(0, 100, 375, 120), feed, favorite);
        if (inWindow) root->view()->addSubview(list);
        list->setTarget(root);
        list->storiesDidUpdated = [this](bool any, const StoriesType& type) {
            // A type without a feed is written as "-", which is how the updates of a favorites
            // list appear.
            add(std::string("updated:") + (any ? "true" : "false") + " " + type.feed().value_or("-"));
        };
        list->setOnVisibleAreaUpdated([this](const std::vector<VisibleStoryItem>& items) {
            std::string line = "visible:";
            // Each id is followed by a space, the last one too, hence the trailing space in
            // expectations such as "visible:1 2 3 ".
            for (const auto& item : items) line += std::to_string(item.storyId()) + " ";
            add(line);
            // The log keeps ids only; the items themselves are kept here for the test that checks
            // their visible shares. clearLog() does not empty this list.
            handedOver.push_back(items);
        });
        window->layoutIfNeeded();
        lists.push_back(list);
        return list;
    }
    /// A loaded list of the feed "main" with `ids` whose reader the tap on `item` opened.
    std::shared_ptr<StoryView> listWithOpenReader(const std::vector<std::string>& ids, int item) {
        routeFeed("main", ids);
        auto list = makeList("main");
        // The load has to be finished and laid out first, since the tap addresses an item that
        // must already exist.
        settle([&] { list->create(); }, true);
        // The second number is the item's position. No editor cell is enabled here, so it equals
        // the index in `ids`: item 1 of {"1", "2"} is story 2.
        list->collectionView->simulateTap({0, item});
        // Moves the main queue's clock on by a second so that the presentation is over and the
        // reader counts as shown.
        platform::MainQueue::shared().advance(1);
        return list;
    }
    bool logged(const std::string& prefix) {
        // Works on a copy, so the log is not locked during the search. rfind with start 0 can
        // match only at the beginning, which makes this a prefix test.
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    /// Loads (or refreshes with `run`) and lets the queued steps and the 0.3 s redraw finish.
    void settle(const std::function<void()>& run, bool expectEvent) {
        // Emptied before `run`, otherwise lines of an earlier load would satisfy the waits below
        // at once.
        clearLog();
        run();
        // Any of the three may be the sign of an end: offline there is no "updated:" line at all,
        // and a refresh ends without a timing.
        EXPECT_TRUE(waitFor([&] { return logged("updated:") || logged("timing:") || logged("post:NetworkFailure"); }));
        // The favorite previews finish a load after their own answer.
        if (expectEvent) {
            // Separate from the wait above because a timing can also end the first wait. A caller
            // expecting a failure passes false, or this would wait for lines that do not come.
            EXPECT_TRUE(waitFor([&] { return logged("updated:"); }));
        }
        if (expectEvent) {
            EXPECT_TRUE(waitFor([&] { return logged("event:loaded"); }));
        }
        // What the load still has under way (the host's events are made off the main queue) ends
        // before the test goes on.
        const auto settled = platform::QueueDriver::settle(10);
        EXPECT_TRUE(settled.settled) << settled.describe();
        // The redraw waits on the main queue's clock, which moves only when advanced. The layout
        // pass comes last because cells and visible areas are read right after settle() returns.
        platform::MainQueue::shared().advance(0.3);
        platform::MainQueue::shared().runUntilIdle();
        window->layoutIfNeeded();
    }
    // `feedExtra` is raw JSON text for a further member of the feed, such as "hasFavorite": true.
    // Routing the same feed again is how a test changes what the next load receives.
    void routeFeed(const std::string& feed, const std::vector<std::string>& ids, const std::string& feedExtra = "") {
        backend().route("GET", "/v2/feed/" + feed, BackendAnswer::jsonText(feedJSON(ids, "", feedExtra)));
    }
    /// The favorites feed and the favorite previews share one path; the previews ask for fields.
    void routeStoryList(const std::vector<std::string>& favorites, const std::vector<std::string>& previews) {
        // The strings are built up front and captured by value, because the handler runs long
        // after this function has returned.
        const std::string feed = feedJSON(favorites);
        std::string previewJSON = "[";
        // Ids go in without quotes, as numbers: {"9", "8"} becomes [{"id": 9}, {"id": 8}]. The
        // length test leaves out the separator before the first entry, and no ids give "[]".
        for (const auto& id : previews) previewJSON += std::string(previewJSON.size() > 1 ? ", " : "") + R"({"id": )" + id + "}";
        previewJSON += "]";
        backend().route("GET", "/v2/story", [feed, previewJSON](const RecordedRequest& request) {
            if (request.queryValue("fields")) return BackendAnswer::jsonText(previewJSON);
            // The favorites answer is a bare array, while feedJSON wraps the stories in an object.
            // The text from the first "[" to the last "]" is cut out, and the + 1 keeps the
            // closing bracket.
            return BackendAnswer::jsonText(feed.substr(feed.find('['), feed.rfind(']') - feed.find('[') + 1));
        });
    }
    // Replaces the kept previews as a whole, without a request. Tests use it to stand for
    // favorites that changed while the list was on screen.
    static void setPreviews(const std::vector<std::string>& ids) {
        std::vector<SimpleStory> previews;
        for (const auto& id : ids) {
            SimpleStory preview;
            preview.serverID = id;
            previews.push_back(preview);
        }
        CacheManager::shared().simpleFavorites.setWrappedValue(previews);
    }

    /// Failure notifications of answers arrive on the network queue.
    void add(std::string line) {
        std::lock_guard guard(logMutex);
        log.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
        // Returns a copy made under the lock, so the caller can compare it while another thread is
        // still adding.
        std::lock_guard guard(logMutex);
        return log;
    }
    void clearLog() {
        std::lock_guard guard(logMutex);
        log.clear();
    }

    std::mutex logMutex;
    std::vector<std::string> log;
    std::vector<std::vector<VisibleStoryItem>> handedOver;
    // Has to stay above `timingService`, which is initialised from it; members are initialised in
    // the order they are declared.
    std::shared_ptr<ProfilingStub> timings = std::make_shared<ProfilingStub>();
    ScopedService<Profiling> timingService{timings};
    std::shared_ptr<ListLogRecorder> logger = std::make_shared<ListLogRecorder>();
    std::vector<platform::ObserverToken> observers;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    // Owns the lists until TearDown, where they are released before the window they were added to.
    std::vector<std::shared_ptr<StoryView>> lists;
};

TEST_F(StoryListView, CreatingTellsTheHostInOrderAndEndsTheTimingOnEveryRoad) {
    // Each case holds the complete log in order, so an extra line fails as surely as a missing
    // one. Content left empty marks a case that does not load.
    const struct {
        const char* label;
        bool favorite;
        std::function<void()> prepare;
        std::vector<std::string> expected;
        std::string content;
        bool favoritesAnswer = false;
    } cases[] = {
        {"feed", false, [this] { routeFeed("main", {"1", "2", "3"}); },
         {"post:StoriesLoaded 3", "updated:true main", "event:loaded 3", "visible:1 2 3 ", "timing:timing-12"},
         "1,2,3"},
        {"feed with favorites",
         false,
         [this] {
             // The flag in the feed makes the list ask for the previews as well, so this case
             // needs answers on two paths.
             routeFeed("main", {"1", "2"}, R"("hasFavorite": true)");
             routeStoryList({}, {"9", "8"});
         },
         {"post:StoriesLoaded 2", "updated:true main", "event:loaded 2", "visible:1 2 ", "timing:timing-12"},
         "1,2", true},
        {"favorites list", true, [this] { routeStoryList({"4", "5"}, {}); },
         {"post:StoriesLoaded 2", "updated:true -", "event:loaded 2", "visible:4 5 ", "timing:timing-12"}, "4,5"},
        {"failed answer", false,
         [this] { backend().route("GET", "/v2/feed/main", BackendAnswer::empty(500)); },
         {"post:StoryFailure Stories list loading failure", "timing:timing-12", "updated:false main"}, ""},
        {"offline: told once by the story service, nothing from the list", false,
         [] { ReachabilityService::shared().stopMonitoring(); },
         {"post:NetworkFailure No internet connection", "timing:timing-12"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearLog();
        backend().clearRoutes();
        // Cases share the cache and the backend; both are emptied so that a case starts without
        // the previews or routes of the one before.
        CacheManager::shared().simpleFavorites.setWrappedValue({});
        c.prepare();
        auto list = makeList("main", c.favorite);
        // Only cases that load get the waits for the update and the event. The failed and the
        // offline case have empty content and would wait for an event that is not sent.
        const bool loads = !c.content.empty();
        settle([&] { list->create(); }, loads);
        auto heard = lines();
        if (c.favoritesAnswer) {
            // The loaded event and the previews' answer race; only their place after the
            // notification is fixed.
            auto event = std::find(heard.begin(), heard.end(), "event:loaded 2");
            // Stops here if the event is missing, because erasing the end iterator below would be
            // undefined.
            ASSERT_NE(event, heard.end());
            // A position above 0 shows that at least the notification came before the event, the
            // one order this case fixes for it.
            EXPECT_GT(event - heard.begin(), 0);
            heard.erase(event);
            auto expected = c.expected;
            // Taken out of both sides, so the remaining four lines are still compared in their
            // exact order.
            expected.erase(std::find(expected.begin(), expected.end(), "event:loaded 2"));
            EXPECT_EQ(heard, expected);
        } else {
            EXPECT_EQ(heard, c.expected);
        }
        EXPECT_EQ(listIds(list->content), c.content);
        // No panel settings or editor are set here, so the items are the covers alone: the feed
        // with favorites gives 2, not 3.
        EXPECT_EQ(list->collectionView->numberOfItems(0), static_cast<int>(list->content.size()));
        // Done after every case, so the offline one does not leave later tests without a
        // connection.
        ReachabilityService::shared().startMonitoring();
    }
    // The previews of the feed with favorites were kept for the favorites cell.
}

TEST_F(StoryListView, ChecksStopCreatingAndRefreshingWithTheirMessages) {
    routeFeed("main", {"1"});
    auto list = makeList("main");
    settle([&] { list->create(); }, true);
    // This list never loads: both of its create() calls below are stopped by a check, which the
    // request count at the end confirms.
    auto favorites = makeList("main", true);
    // Exactly 255 bytes is refused already, as the steps below expect.
    const std::string longUser(255, 'u');
    // The steps build on each other and cannot be reordered: the anonymous flag set in the second
    // is taken back in the third, and the long user id set there is still in force for the refresh
    // in the fourth.
    const struct {
        const char* label;
        std::function<void()> prepare;  // a settings change may make the lists refresh themselves
        std::function<void()> run;
        std::vector<std::string> posts;
        std::vector<std::string> records;
    } steps[] = {
        {"second create of a loaded list", [] {}, [&] { list->create(); }, {}, {"warning:StoryView already created"}},
        {"anonymous favorites list", [&] { entry().isAnonymous = true; }, [&] { favorites->create(); },
         {"post:NetworkFailure The anonymous parameter is enabled. With these settings, it is not possible to "
          "display the list of favorite stories."},
         {}},
        {"user id of 255 bytes, creating",
         [&] {
             // The anonymous check has to be out of the way, or it could answer in place of the
             // user id check.
             entry().isAnonymous = false;
             entry().setSettings(Settings(longUser, std::nullopt, false, {}));
         },
         [&] { favorites->create(); }, {"post:StoryFailure UserID size exceeds 255 bytes"},
         {"error:UserID size exceeds 255 bytes"}},
        {"user id of 255 bytes, refreshing: no record", [] {}, [&] { list->refresh(std::nullopt, std::nullopt); },
         {"post:StoryFailure UserID size exceeds 255 bytes"}, {}},
        {"no settings", [&] { entry().setSettings(std::nullopt); }, [&] { list->refresh(std::nullopt, std::nullopt); },
         {"post:NetworkFailure Need set settings to Kestrevane before refresh StoryView"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.prepare();
        // Requests an earlier step started (their failures log when they end) are over before
        // this step's records begin.
        platform::QueueDriver::settle(10);
        clearLog();
        {
            // The extra block releases the lock before step.run(), which may log through the same
            // mutex and would otherwise block forever.
            std::lock_guard guard(logger->mutex);
            logger->lines.clear();
        }
        step.run();
        platform::MainQueue::shared().runUntilIdle();
        // The log takes in callbacks and events too, so equality also shows that a stopped call
        // reports no update. The first step expects no line at all, only a record.
        EXPECT_EQ(lines(), step.posts);
        std::lock_guard guard(logger->mutex);
        EXPECT_EQ(logger->lines, step.records);
    }
    // The refused refreshes and the second create left the loaded story where it was.
    EXPECT_EQ(listIds(list->content), "1");
    // The favorites list would have asked on this path; a count of 0 shows that its checks come
    // before any request.
    EXPECT_EQ(backend().requests("GET", "/v2/story").size(), 0u);
}

TEST_F(StoryListView, RefreshKeepsContentAndCollectionViewTogether) {
    // None of the expected logs has a timing line: unlike creating, a refresh ends without one.
    // The failed answer and the missing connection differ on purpose, the first clearing the list
    // and the second leaving its three covers.
    const struct {
        const char* label;
        bool inWindow;
        std::function<void()> prepare;
        std::vector<std::string> expected;
        std::string content;
    } cases[] = {
        {"in a window", true, [this] { routeFeed("main", {"7", "8"}); },
         {"post:StoriesLoaded 2", "updated:true main", "event:loaded 2", "visible:7 8 "}, "7,8"},
        {"outside a window: no redraw, no reports", false, [this] { routeFeed("main", {"7", "8"}); },
         {"post:StoriesLoaded 2", "updated:true main", "event:loaded 2"}, "7,8"},
        {"failed answer empties the list", true,
         [this] { backend().route("GET", "/v2/feed/main", BackendAnswer::empty(500)); },
         {"post:StoryFailure Stories list loading failure", "updated:false main"}, ""},
        {"offline keeps the covers", true, [] { ReachabilityService::shared().stopMonitoring(); },
         {"post:NetworkFailure No internet connection"}, "1,2,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().clearRoutes();
        routeFeed("main", {"1", "2", "3"});
        auto list = makeList("main");
        settle([&] { list->create(); }, true);
        // The list lives on through the local pointer and `lists`; only its place in the window is
        // gone. It still loads and reports the update, but has no visible covers to hand over.
        if (!c.inWindow) list->removeFromSuperview();
        clearLog();
        backend().clearRoutes();
        c.prepare();
        // True only for the cases ending in "7,8". Empty content means the answer failed and
        // "1,2,3" that nothing was loaded, and neither sends a loaded event.
        settle([&] { list->refresh(std::nullopt, std::nullopt); }, !c.content.empty() && c.content != "1,2,3");
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(listIds(list->content), c.content);
        // Checked in each case because content and collection view change in separate steps; a
        // count that differs would let a tap or a cell reach past the content.
        EXPECT_EQ(list->collectionView->numberOfItems(0), static_cast<int>(list->content.size()));
        ReachabilityService::shared().startMonitoring();
    }
}

TEST_F(StoryListView, EachListRunsTheRefreshItParkedWhileReadersWereForcedClosed) {
    routeFeed("main", {"1"});
    routeFeed("other", {"5"});
    routeFeed("third", {"6"});
    // Neither list is created first; the parked refresh alone has to bring the content.
    auto first = makeList("main");
    auto second = makeList("main");
    entry().forcedReaderClose = true;
    // The two lists ask for different feeds, so a refresh parked in a shared place would show up
    // as both lists loading the same one. The capital letter serves the checks on the feed's name
    // at the end.
    first->refresh(std::string("Other"), std::nullopt);
    second->refresh(std::string("Third"), std::nullopt);
    platform::MainQueue::shared().runUntilIdle();
    // No feed is asked while the readers are forced closed (the session's own requests may be).
    EXPECT_TRUE(backend().requests("GET", RouteMatch::prefix("/v2/feed/")).empty());
    entry().forcedReaderClose = false;
    // The flag is lowered before the post, so the refreshes run by this notification no longer
    // meet the forced close.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::RefreshLists);
    EXPECT_TRUE(waitFor([&] { return first->isContent() && second->isContent(); }));
    EXPECT_EQ(listIds(first->content), "5");
    EXPECT_EQ(listIds(second->content), "6");
    // The list keeps its feed in lower case, the delegate reports it as asked.
    EXPECT_EQ(first->feed, std::optional<std::string>("other"));
    EXPECT_EQ(first->collectionDelegate->feed, "Other");
    // Once the parked refreshes have run, the feed must not be left frozen.
    EXPECT_FALSE(entry().freezeFeed);
}

TEST_F(StoryListView, TapsReportFirstThenFollowTheLinkTheGameOrTheReader) {
    auto games = std::make_shared<GamesStub>();
    ScopedService<Games> gameService{games};
    games->onOpen = [this](const std::string& id) { add("game:" + id); };
    // Matters only for the last part, where the reader is expected to come with a zoom transition.
    entry().presentationStyle = PresentationStyle::zoom;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Joins the fixture's observers for this test. The suffix tells updates sent by a reader from
    // those of a tap, and the expected lines below carry none.
    observers.emplace_back(center, center.addObserver(NotificationNames::storyUpdate, [this](const auto& n) {
        add(std::string("post:storyUpdate") + (n.userInfo.count("reader") ? " with reader" : ""));
    }));
    // In each case the click notification comes first and the click event last, with the action in
    // between. "2" is the story's id and "at 1" its position. A story hidden from the reader is
    // still reported, but gets no update and opens nothing.
    const struct {
        const char* label;
        bool favorite;
        std::string story;
        std::vector<std::string> expected;
    } cases[] = {
        {"deep link", false, R"("deeplink": "https://example.test/a")",
         {"post:ClickOnStory 2", "post:storyUpdate", "link:https://example.test/a main", "event:click 2 at 1"}},
        {"deep link and game: the link wins", true, R"("deeplink": "https://example.test/a", "game_instance": {"id": "g"})",
         {"post:ClickOnStory 2", "post:storyUpdate", "link:https://example.test/a main", "event:click 2 at 1"}},
        {"game", false, R"("game_instance": {"id": "g"})",
         {"post:ClickOnStory 2", "post:storyUpdate", "game:g", "event:click 2 at 1"}},
        {"game whose id is the empty text: still the game, as in every list", false, R"("game_instance": {"id": ""})",
         {"post:ClickOnStory 2", "post:storyUpdate", "game:", "event:click 2 at 1"}},
        {"hidden from the reader", false, R"("hide_in_reader": true)", {"post:ClickOnStory 2", "event:click 2 at 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().clearRoutes();
        // The case's member is put into the second story only, giving for instance {"id": 2,
        // "slides_count": 1, "game_instance": {"id": "g"}}. The first story stays plain.
        const std::string body = R"({"stories": [{"id": 1, "slides_count": 1}, {"id": 2, "slides_count": 1, )" +
                                 c.story + "}]}";
        if (c.favorite) {
            // A favorites list gets a bare array, so the wrapping object is cut away, both
            // brackets included.
            backend().route("GET", "/v2/story", BackendAnswer::jsonText(body.substr(body.find('['), body.rfind(']') -
                                                                                                     body.find('[') + 1)));
        } else {
            backend().route("GET", "/v2/feed/main", BackendAnswer::jsonText(body));
        }
        auto list = makeList("main", c.favorite);
        // The type passed here names the feed "main" for the favorites case as well, while the
        // same list's update callback logs "-".
        list->setOnActionWith([this](const std::string& link, ActionType, const StoriesType& type) {
            add("link:" + link + " " + type.feed().value_or("-"));
        });
        settle([&] { list->create(); }, true);
        // Drops the lines of the load, so the expected log starts with the tap.
        clearLog();
        list->collectionView->simulateTap({0, 1});
        platform::MainQueue::shared().advance(0.2);
        EXPECT_EQ(lines(), c.expected);
    }

    // A reader opens zoomed from the tapped cover.
    backend().clearRoutes();
    routeFeed("main", {"1", "2"});
    auto list = makeList("main");
    settle([&] { list->create(); }, true);
    list->collectionView->simulateTap({0, 1});
    ASSERT_TRUE(list->reader);
    EXPECT_TRUE(list->reader->isOpened());
    auto zoom = list->collectionDelegate->transitionDelegate;
    ASSERT_TRUE(zoom);
    // Covers are 120 wide with 4 in front of the first and between them, so the second starts at 4
    // + 120 + 4 = 128. The frame is in the coordinates of the collection view, which is why the
    // source view is checked with it.
    EXPECT_EQ(zoom->frame, std::optional<platform::Rect>(platform::Rect(128, 0, 120, 120)));
    EXPECT_EQ(zoom->sourceView, list->collectionView);
    EXPECT_EQ(list->reader->transitioningDelegate(), zoom);
    // The entry holds the reader weakly; the list is the one that keeps it.
    EXPECT_EQ(entry().listReader.lock(), list->reader);
    // Grown out of the cover, the reader opens on the tapped story.
    platform::MainQueue::shared().advance(1);
    EXPECT_TRUE(list->reader->didAppear);
    EXPECT_EQ(list->reader->storyIndex(), std::optional<std::int64_t>(1));
}

// A tap whose reader the platform will not present (the top controller is on its way onto the
// screen, or is a reader) leaves nothing that counts as an open reader.
TEST_F(StoryListView, ACoverTapWhoseReaderIsRefusedLeavesNoReaderOpen) {
    routeFeed("main", {"1", "2"});
    auto list = makeList("main");
    settle([&] { list->create(); }, true);
    // Two reasons for a refusal. The first presents with animation and does not move the clock, so
    // the tap falls in the middle of the transition; the second lets its reader settle on top
    // first.
    const struct {
        const char* label;
        std::function<void()> cover;
    } cases[] = {
        {"another controller being presented", [&] { root->present(std::make_shared<platform::ViewController>(), true); }},
        {"a reader on top",
         [&] {
             auto other = Reader::create();
             other->stories = std::vector<std::shared_ptr<Story>>{list->content[0]};
             root->present(other, false);
             platform::MainQueue::shared().advance(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.cover();
        list->collectionView->simulateTap({0, 1});
        // The tap has already made a reader when the refusal is known, so each of the four places
        // that could remember it is checked: the open state, the entry's weak pointer, the list
        // and the collection delegate.
        EXPECT_FALSE(entry().isReaderOpen());
        EXPECT_FALSE(entry().listReader.lock());
        EXPECT_FALSE(list->reader);
        EXPECT_FALSE(list->collectionDelegate->reader.lock());
        // The animated presentation has to end before it can be dismissed, and the dismissal
        // before the next case; the assertion keeps a leftover controller from being taken for a
        // refusal.
        platform::MainQueue::shared().advance(1);
        root->dismiss(false);
        platform::MainQueue::shared().advance(1);
        ASSERT_FALSE(root->presentedViewController());
    }
    // Uncovered, the same tap opens the reader.
    list->collectionView->simulateTap({0, 1});
    // Shows that the refusals above left the list able to open a reader.
    ASSERT_TRUE(list->reader);
    EXPECT_TRUE(list->reader->isOpened());
    EXPECT_TRUE(entry().isReaderOpen());
    // Closed through the entry, with time for the closing to finish, so that no reader stays open
    // for the tests that follow.
    entry().closeReader(nullptr);
    platform::MainQueue::shared().advance(2);
    EXPECT_FALSE(entry().isReaderOpen());
}

TEST_F(StoryListView, ScrollingCollectsTheLargestShareAndHandsItOverAtTheEnd) {
    routeFeed("main", {"1", "2", "3", "4", "5", "6"});
    auto list = makeList("main");
    settle([&] { list->create(); }, true);
    // The load has handed over once already; emptied so that index 0 is the first hand-over of the
    // drag.
    handedOver.clear();
    auto& cv = *list->collectionView;
    // Gives -1 for a story that is not among the items, which cannot be mistaken for a share
    // between 0 and 1.
    auto shareOf = [](const std::vector<VisibleStoryItem>& items, std::int64_t id) {
        for (const auto& item : items)
            if (item.storyId() == id) return item.visiblePercents;
        return -1.0;
    };
    cv.beginDragging();
    // Dragging by -61 moves the offset to 61, so the 375 wide list shows 61 to 436. Cover 4 starts
    // at 4 + 3 * 124 = 376 and shows 60 of its 120. At offset 125 the right edge is 500, past the
    // cover's end at 496.
    cv.dragTo({-61, 0});   // cover 4 half in
    cv.dragTo({-125, 0});  // cover 4 fully in
    cv.dragTo({-61, 0});   // and half out again
    EXPECT_TRUE(handedOver.empty());
    // A release without speed has no deceleration to wait for, so the hand-over comes at once.
    cv.endDragging({0, 0});
    ASSERT_EQ(handedOver.size(), 1u);
    // The largest share counts, not the last: cover 4 was whole at offset 125 and half out again
    // at the release.
    EXPECT_DOUBLE_EQ(shareOf(handedOver[0], 4), 1.0);
    // Cover 1 spans 4 to 124, so offset 61 leaves 63 of 120 and offset 125 nothing. It was whole
    // before the drag, but that belongs to the earlier hand-over and is not counted again.
    EXPECT_NEAR(shareOf(handedOver[0], 1), 63.0 / 120, 1e-9);
    EXPECT_DOUBLE_EQ(shareOf(handedOver[0], 3), 1.0);
    // Several drag steps saw the same cover, yet it may appear only once in what is handed over.
    EXPECT_EQ(std::count(handedOver[0].begin(), handedOver[0].end(), handedOver[0].front()), 1);

    // A release with speed hands over when the deceleration ends.
    cv.beginDragging();
    cv.dragTo({-20, 0});
    cv.endDragging({1, 0});
    // Still the count from the drag before: letting go while moving hands nothing over yet.
    EXPECT_EQ(handedOver.size(), 1u);
    platform::MainQueue::shared().advance(5);
    EXPECT_EQ(handedOver.size(), 2u);

    // A scroll by code only collects.
    cv.setContentOffset({0, 0});
    EXPECT_EQ(handedOver.size(), 2u);
    // Asks for the hand-over directly, since no drag or deceleration is there to end the
    // collecting.
    list->updateVisibleArea();
    ASSERT_EQ(handedOver.size(), 3u);
    EXPECT_DOUBLE_EQ(shareOf(handedOver[2], 1), 1.0);

    // Each story counts one impression for the session.
    auto impressions = [] {
        // Counts the rows whose first value is 5; empty rows are skipped before that value is
        // read.
        int n = 0;
        for (const auto& row : StatisticService::shared().data())
            if (!row.empty() && row[0] == 5) ++n;
        return n;
    };
    // The hand-overs above have shown these covers before, so two more sends must leave the count
    // as it is. The comparison is with this number, not a fixed one, because it depends on what
    // was scrolled into view.
    const int before = impressions();
    list->collectionDelegate->sendShownStatistics(false);
    list->collectionDelegate->sendShownStatistics(false);
    EXPECT_EQ(impressions(), before);
}

// The list as the user meets it, its covers behind the editor cell and before the favorites
// cell: every cover inside the window and large enough for a finger, every title shown whole
// or truncated.
TEST_F(StoryListView, AListOfCoversPassesTheLayoutCheck) {
    // Set before the list is made and together with setIsEditorEnabled() below, so that the editor
    // cell is there when the load draws.
    entry().allowUGC = true;
    routeFeed("main", {"1", "2", "3", "4", "5", "6"}, R"("hasFavorite": true)");
    routeStoryList({}, {"9", "8"});
    auto list = makeList("main");
    list->setIsEditorEnabled(true);
    settle([&] { list->create(); }, true);
    // Six covers alone would pass the layout check without the extra cells this test is about, so
    // more than six items are required first.
    ASSERT_GT(list->collectionView->numberOfItems(0), 6);
    const auto problems = checkLayout(*window);
    EXPECT_TRUE(problems.empty()) << describe(problems);
}

// A cover picture shows inside its cell's cover frame (rounded corners aside) and nowhere
// else on the screen, in the drawing of the whole window. The shading the cell lays over its
// cover for the title is off, so the picture's own colour is what shows.
TEST_F(StoryListView, ACoverPictureShowsInsideItsCellsFrame) {
    if (!platform::ViewRenderer::isAvailable()) GTEST_SKIP() << "the library was built without drawing";
    struct ShadingOff {
        // Initialised before the constructor body switches the setting off, so it holds the old
        // value. The destructor puts it back even when an ASSERT leaves the test early.
        bool before = Kestrevane::shared().cellGradientEnabled;
        ShadingOff() { Kestrevane::shared().cellGradientEnabled = false; }
        ~ShadingOff() { Kestrevane::shared().cellGradientEnabled = before; }
    } shadingOff;
    routeFeed("main", {"1", "2", "3"});
    auto list = makeList("main");
    settle([&] { list->create(); }, true);
    // cellForItem gives a cell only for an item on the screen, so the result is checked before
    // use.
    auto cell = std::dynamic_pointer_cast<StoryCell>(list->collectionView->cellForItem({0, 1}));
    ASSERT_TRUE(cell);

    constexpr auto kCover = platform::Color::rgba(0.8, 0.1, 0.7);
    // A plain coloured view is drawn and encoded as PNG, which gives a picture of known colour
    // without a file or a request.
    platform::View swatch(platform::Rect(0, 0, 30, 40));
    swatch.setBackgroundColor(kCover);
    auto swatchPicture = platform::ViewRenderer::render(swatch, {1, std::nullopt, nullptr});
    ASSERT_TRUE(swatchPicture.isSuccess());
    auto png = swatchPicture.value().pngData();
    ASSERT_TRUE(png.isSuccess());
    // Set straight on the image view, so the result does not depend on a cover being loaded from
    // anywhere.
    cell->imageView()->setImage(platform::Image::fromData(png.value()));
    window->layoutIfNeeded();

    auto drawn = platform::ViewRenderer::render(*window);
    ASSERT_TRUE(drawn.isSuccess());
    const auto& picture = drawn.value();
    const auto& cover = *cell->imageView();
    // Converted to window coordinates because the drawing is of the whole window and its pixels
    // are compared with this frame.
    const auto frame = cover.convert(cover.bounds(), window.get());
    // A frame without a real size would make the share and the bounds below say nothing.
    ASSERT_GT(frame.width(), 20);
    ASSERT_GT(frame.height(), 20);
    // Most of the frame shows the picture (the corners may be rounded off)…
    EXPECT_GT(testing::shareNear(picture, frame, kCover, 0.1), 0.85);
    // …and no pixel of it lies outside the frame.
    const auto box = testing::boxOf(picture, [&](const platform::Color& c) { return testing::colorNear(c, kCover, 0.1); });
    // If no pixel has the colour there is no box to compare. The checks below allow one unit on
    // each side for edges that fall between pixels.
    ASSERT_FALSE(box.isNull());
    EXPECT_GE(box.minX(), frame.minX() - 1);
    EXPECT_GE(box.minY(), frame.minY() - 1);
    EXPECT_LE(box.maxX(), frame.maxX() + 1);
    EXPECT_LE(box.maxY(), frame.maxY() + 1);
}

TEST_F(StoryListView, TheListFollowsItsOwnReaderAndMarksTheCoverOpened) {
    entry().allowUGC = true;
    routeFeed("main", {"1", "2", "3", "4", "5", "6"});
    auto list = makeList("main");
    // Puts one cell in front of the covers, so a story at content index 1 is item 2. This shift is
    // what the checks on borders and scrolling rely on.
    list->setIsEditorEnabled(true);
    settle([&] { list->create(); }, true);
    // Opened by hand instead of by a tap, so the only update carrying this reader is the one
    // posted below.
    auto reader = list->createReader();
    reader->show(root, "2", StorySource::list, std::nullopt);
    ASSERT_TRUE(reader->isOpened());
    // Reads the border of the drawn cell, not the story's state; -1 means that no cover cell is on
    // screen at that item.
    auto cellBorder = [&](int item) {
        auto cell = std::dynamic_pointer_cast<StoryCell>(list->collectionView->cellForItem({0, item}));
        return cell ? cell->framerView()->layer()->borderWidth() : -1.0;
    };
    // content[1] is item 2 behind the editor cell; its cover was on screen before.
    EXPECT_EQ(cellBorder(2), 1);
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate,
                                                       {{"id", std::string("2")}, {"reader", reader}});
    // The story is marked within the notification itself, while its cell follows only with the
    // redraw after 0.3 s. The border is therefore still 1 at 0.29 s and 0 at 0.31 s.
    EXPECT_TRUE(list->content[1]->opened);
    platform::MainQueue::shared().advance(0.29);
    window->layoutIfNeeded();
    EXPECT_EQ(cellBorder(2), 1);
    platform::MainQueue::shared().advance(0.02);
    EXPECT_EQ(cellBorder(2), 0);
    platform::MainQueue::shared().advance(1);
    window->layoutIfNeeded();
    // Item 2 starts at 4 + 2 * 124 = 252, so its cover now stands at the left edge of the list.
    // Six stories make the content wide enough to scroll that far.
    EXPECT_EQ(list->collectionView->contentOffset().x, 4 + 2 * 124);

    // An update from no reader marks the story but does not scroll.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", std::string("1")}});
    EXPECT_EQ(list->collectionView->contentOffset().x, 4 + 2 * 124);
    EXPECT_TRUE(list->content[0]->opened);
}

TEST_F(StoryListView, TheFavoritesListFollowsTheFavoritesOrderAndRemovals) {
    routeStoryList({"1", "2", "3"}, {});
    auto list = makeList("main", true);
    settle([&] { list->create(); }, true);
    ASSERT_EQ(listIds(list->content), "1,2,3");

    // Remote removal, then the favorites update that follows it while the deletion runs.
    setPreviews({"1", "2"});
    // Everything logged from here to the comparison below belongs to the removal and the
    // reordering together.
    clearLog();
    platform::NotificationCenter::defaultCenter().post(NotificationNames::remoteUnFavorites);
    // Arrives while the deletion is still running. A reload now would work against the items being
    // removed, so `needReload` stays false until the 0.3 s are over and is true again afterwards.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::favoritesUpdate);
    EXPECT_FALSE(list->needReload);
    platform::MainQueue::shared().runUntilIdle();
    // The collection view has dropped the item as soon as the queue is idle, before the delay
    // ends.
    EXPECT_EQ(list->collectionView->numberOfItems(0), 2);
    platform::MainQueue::shared().advance(0.3);
    EXPECT_TRUE(list->needReload);
    EXPECT_EQ(listIds(list->content), "1,2");

    // The reader closes: order [2, 1] is followed.
    setPreviews({"2", "1"});
    // The new order is in the content as soon as the call returns; cells and callbacks follow
    // after 0.3 s.
    list->readerDidClose(nullptr);
    EXPECT_EQ(listIds(list->content), "2,1");
    platform::MainQueue::shared().advance(0.3);
    window->layoutIfNeeded();
    // One visible report and one update for both changes. The report still has the order from
    // before the reordering, since closing the reader reorders the content but hands over no new
    // area.
    EXPECT_EQ(lines(), (std::vector<std::string>{"visible:1 2 ", "updated:true -"}));
    auto first = std::dynamic_pointer_cast<StoryCell>(list->collectionView->cellForItem({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->storyID(), std::optional<std::string>("2"));

    // A story list keeps its order when its reader closes.
    routeFeed("main", {"1", "2"});
    // The previews were last set to 2, 1, so a list that followed them by mistake would turn round
    // here.
    auto feedList = makeList("main");
    settle([&] { feedList->create(); }, true);
    feedList->readerDidClose(nullptr);
    EXPECT_EQ(listIds(feedList->content), "1,2");
}

// The favorites list against the favorites as the story service records them: a story
// favorited elsewhere joins in front (the service's own object), one removed elsewhere leaves
// when the reader closes, and the order then is the one the service kept.
TEST_F(StoryListView, TheFavoritesListFollowsTheFavoritesTheStoryServiceRecords) {
    routeStoryList({"1", "2"}, {});
    // The story's id is part of these paths, so the route matches by prefix.
    backend().route("POST", RouteMatch::prefix("/v2/story-favorite/"), BackendAnswer::jsonText("{}"));
    backend().route("DELETE", RouteMatch::prefix("/v2/story-favorite/"), BackendAnswer::jsonText("{}"));
    auto list = makeList("main", true);
    settle([&] { list->create(); }, true);
    ASSERT_EQ(listIds(list->content), "1,2");
    // Reads the previews kept in the cache, the side the list is measured against, in the same
    // comma form as listIds().
    auto previewIds = [] {
        std::string out;
        for (const auto& p : CacheManager::shared().simpleFavorites.wrappedValue()) out += (out.empty() ? "" : ",") + p.serverID;
        return out;
    };
    ASSERT_EQ(previewIds(), "1,2") << "the favorites answer gave the previews";

    auto third = Story::decode(kestrevane::platform::JSONReader::parse(R"({"id": 3, "slides_count": 1})"));
    // An optional, so that "not answered yet" and "failed" stay different: the wait is for any
    // answer, the assertion after it for success.
    std::optional<bool> added;
    StoryService::favorite(true, third, [&](StoryService::StoryResult r) { added = r.isSuccess(); });
    ASSERT_TRUE(waitFor([&] { return added.has_value(); }));
    ASSERT_TRUE(*added);
    // The list hears of the new favorite through the main queue, so its content is read only once
    // that is idle.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(previewIds(), "3,1,2");
    ASSERT_EQ(listIds(list->content), "3,1,2");
    // Compares the pointers, so an equal story decoded a second time would fail.
    EXPECT_EQ(list->content[0], third) << "the story service's own story, not a copy";
    EXPECT_EQ(list->collectionView->numberOfItems(0), 3);

    std::optional<bool> removed;
    StoryService::removeFromFavorite("1", [&](bool r) { removed = r; });
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    platform::MainQueue::shared().runUntilIdle();
    // The previews lose the story as soon as the service has answered; the list is asked to follow
    // by the reader's closing below.
    EXPECT_EQ(previewIds(), "3,2");
    list->readerDidClose(nullptr);
    EXPECT_EQ(listIds(list->content), "3,2");
    platform::MainQueue::shared().advance(0.3);
    EXPECT_EQ(list->collectionView->numberOfItems(0), 2);
}

// "favoritesUpdate" carries the added story as a typed value; whatever object a poster passes
// beside it is never read, from the main thread or any other.
TEST_F(StoryListView, AFavoritesUpdateWithAnObjectOfAnotherKindOnlyReloads) {
    routeStoryList({"1"}, {});
    auto list = makeList("main", true);
    settle([&] { list->create(); }, true);
    // Outlives both posts, and the thread is joined within its turn of the loop, so the object is
    // valid whenever an observer runs.
    const std::string notAStory = "not a story";
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "posted on another thread" : "posted on the main thread");
        auto post = [&] {
            platform::NotificationCenter::defaultCenter().post(NotificationNames::favoritesUpdate, {}, &notAStory);
        };
        if (otherThread)
            std::thread(post).join();
        else
            post();
        // Work that the post queued for the main thread runs here, whichever thread posted it, and
        // only then is the list checked.
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(listIds(list->content), "1");
        EXPECT_EQ(list->collectionView->numberOfItems(0), 1);
    }
}

// Favorite previews that cannot be had (a failed request, an answer that is no list of them, or
// no connection) leave the kept previews, and so the favorites cell, as they were.
TEST_F(StoryListView, PreviewsThatCannotBeHadKeepTheKeptOnesAndTheFavoritesCell) {
    // `drawn` tells whether the list shows its covers although the previews failed. Without a
    // connection it does not: no update is reported and the covers wait for another load.
    const struct {
        const char* label;
        bool refresh;
        std::optional<int> status;  // nothing: no connection when the previews are asked for
        std::string body;
        bool drawn;
    } cases[] = {
        {"creating, request failure", false, 500, "", true},
        {"creating, an answer that is no list", false, 200, R"({"id": 7})", true},
        {"creating, offline: the list waits, undrawn, for the next load", false, std::nullopt, "", false},
        {"refreshing, request failure", true, 500, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        backend().clearRoutes();
        routeFeed("main", {"1", "2"}, R"("hasFavorite": true)");
        auto list = makeList("main");
        // These settings bring the favorites cell into the list, the third item counted at the
        // end.
        list->setPanelSettings(PanelSettings{false, true, false});
        if (c.refresh) settle([&] { list->create(); }, true);
        // Comes after the first load of the refreshing case, so that load cannot replace the two
        // previews whose survival is tested.
        setPreviews({"9", "8"});
        const std::string body = c.body;
        const int status = c.status.value_or(200);
        // Status and body are copied because the handler outlives this turn of the loop. A 200
        // with {"id": 7} is a successful request whose answer still cannot be read as a list.
        backend().route("GET", "/v2/story", [status, body](const RecordedRequest&) {
            return status == 200 ? BackendAnswer::jsonText(body) : BackendAnswer::empty(status);
        });
        std::optional<platform::ObserverToken> offline;
        if (!c.status) {
            // The feed answer arrives; the previews are asked for without a connection.
            auto& center = platform::NotificationCenter::defaultCenter();
            // This notification falls between the two requests: the feed has arrived and the
            // previews have not been asked for. Going offline earlier would stop the feed itself.
            offline.emplace(center, center.addObserver("StoriesLoaded", [](const platform::Notification&) {
                ReachabilityService::shared().stopMonitoring();
            }));
        }
        clearLog();
        if (c.refresh)
            list->refresh(std::nullopt, std::nullopt);
        else
            list->create();
        // The offline case never reports an update, so it is awaited by its network failure
        // instead.
        EXPECT_TRUE(waitFor([&] { return logged(c.drawn ? "updated:" : "post:NetworkFailure"); }));
        platform::MainQueue::shared().advance(0.3);
        platform::MainQueue::shared().runUntilIdle();
        window->layoutIfNeeded();
        // Removed before monitoring starts again; left in place, it would cut the connection at
        // the next StoriesLoaded.
        offline.reset();
        ReachabilityService::shared().startMonitoring();
        const auto kept = CacheManager::shared().simpleFavorites.wrappedValue();
        // Asserted before the first entry is read, since an emptied cache would have none.
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].serverID, "9");
        if (c.drawn) {
            EXPECT_EQ(list->collectionView->numberOfItems(0), 3) << "two covers and the favorites cell";
        } else {
            EXPECT_FALSE(logged("updated:"));
        }
    }
}

TEST_F(StoryListView, ClosingTheReaderDropsAndOrdersFavoritesInOnePass) {
    // In the third case 5 is not in the list and is passed over, and the second 3 adds nothing, so
    // 5, 3, 3, 1 gives "3,1". Stories 2 and 4 are not among the favorites and go.
    const struct {
        const char* label;
        std::vector<std::string> favorites;
        const char* shown;
    } cases[] = {
        {"removals keep the order", {"1", "3", "4"}, "1,3,4"},
        {"removals and a new order", {"4", "1"}, "4,1"},
        {"unknown and repeated favorites", {"5", "3", "3", "1"}, "3,1"},
        {"nothing left", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        routeStoryList({"1", "2", "3", "4"}, {});
        auto list = makeList("main", true);
        settle([&] { list->create(); }, true);
        ASSERT_EQ(listIds(list->content), "1,2,3,4");
        setPreviews(c.favorites);
        list->readerDidClose(nullptr);
        // Read before the clock moves: the content is final when the call returns, and only the
        // drawing takes the 0.3 s.
        EXPECT_EQ(listIds(list->content), c.shown);
        platform::MainQueue::shared().advance(0.3);
        window->layoutIfNeeded();
        // What the collection view draws is what the list holds.
        ASSERT_EQ(list->collectionView->numberOfItems(0), static_cast<int>(list->content.size()));
        const auto visible = list->collectionView->indexPathsForVisibleItems();
        // Covers the case with nothing left, where the loop below would otherwise pass without
        // checking anything.
        EXPECT_EQ(visible.empty(), list->content.empty());
        for (const auto& path : visible) {
            auto cell = std::dynamic_pointer_cast<StoryCell>(list->collectionView->cellForItem(path));
            ASSERT_TRUE(cell);
            // Compares by item, so a cell still showing the story that used to stand there is
            // found even when the counts agree.
            EXPECT_EQ(cell->storyID(), std::optional<std::string>(list->content[std::size_t(path.item)]->serverID()));
        }
    }
}

// A slide in the list's reader asks for a story the list does not hold: once the story has
// arrived the reader leaves (custom close) and the story opens as a single story at the slide
// asked for, counted as opened from that slide, not by the host.
TEST_F(StoryListView, AStoryASlideAsksForOpensAsASingleStoryFromTheSlide) {
    backend().route("GET", "/v2/story/77", BackendAnswer::jsonText(R"({"id": 77, "slides_count": 2})"));
    recordPosts({"CloseStory"});
    auto list = listWithOpenReader({"1", "2"}, 1);
    // Kept separately because the list lets go of its reader on closing, and its state is still
    // checked after that.
    auto listReader = list->reader;
    ASSERT_TRUE(listReader && listReader->isOpened());

    // Story 77 at slide index 1; the story is not in the feed and has to come from the route
    // above.
    listReader->openStory(77, 1);
    std::shared_ptr<Reader> single;
    // The answer arrives in real time while the closing and opening run on the main queue's clock,
    // so each round waits a little and then advances half a second. It ends when the root presents
    // a reader other than the list's, or after 40 rounds.
    for (int i = 0; i < 40 && !single; ++i) {
        platform::MainQueue::shared().waitPumping([&] { return entry().singleReader != nullptr; }, 0.1);
        platform::MainQueue::shared().advance(0.5);
        if (auto shown = std::dynamic_pointer_cast<Reader>(root->presentedViewController()); shown && shown != listReader)
            single = shown;
    }
    ASSERT_TRUE(single);
    EXPECT_EQ(entry().singleReader, single);
    EXPECT_EQ(single->source, StorySource::single);
    // The slide passed to openStory(), carried over to the new reader.
    EXPECT_EQ(single->startIndex, 1);
    ASSERT_TRUE(single->stories && single->stories->size() == 1u);
    EXPECT_EQ(single->stories->front()->serverID(), "77");
    EXPECT_EQ(entry().showAction, ShowStoryAction::custom) << "the story was opened by the slide";
    EXPECT_FALSE(listReader->isOpened());
    EXPECT_FALSE(list->reader) << "the list forgot its closed reader";
    // Exactly one close is posted, that of the list's reader; the single reader is still open.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(platform::userInfoValue<std::string>(posts[0].userInfo, "action"), "custom");
    entry().closeReader(nullptr);
    platform::MainQueue::shared().advance(2);
}

// Refreshed while its reader is open, the list closes the reader first and then loads again.
TEST_F(StoryListView, RefreshingWithItsReaderOpenClosesTheReaderThenReloads) {
    recordPosts({"CloseStory"});
    auto list = listWithOpenReader({"1", "2"}, 0);
    auto reader = list->reader;
    ASSERT_TRUE(reader && reader->isOpened());

    // Routed before the refresh, so a reload that started too early would fetch this feed as well
    // and show in the request count below.
    routeFeed("main", {"3", "4", "5"});
    clearLog();
    list->refresh(std::nullopt, std::nullopt);
    EXPECT_EQ(backend().requests("GET", "/v2/feed/main").size(), 1u) << "nothing is asked while the reader is open";
    // Closing needs the clock and loading needs real time, so both are moved on in turn, for 20
    // rounds at most.
    for (int i = 0; i < 20 && listIds(list->content) != "3,4,5"; ++i) {
        platform::MainQueue::shared().waitPumping([&] { return listIds(list->content) == "3,4,5"; }, 0.1);
        platform::MainQueue::shared().advance(0.5);
    }
    EXPECT_EQ(listIds(list->content), "3,4,5");
    EXPECT_FALSE(reader->isOpened());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(entry().isReaderOpen());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(platform::userInfoValue<std::string>(posts[0].userInfo, "action"), "custom");
    // One request from creating and one from the refresh: waiting for the reader neither lost the
    // reload nor doubled it.
    EXPECT_EQ(backend().requests("GET", "/v2/feed/main").size(), 2u);
    EXPECT_TRUE(logged("updated:true main"));
}

TEST_F(StoryListView, ReaderRequestsWithoutHostHandlersFallBackSafely) {
    routeFeed("main", {"1"});
    auto list = makeList("main");
    // Stays empty if the completion is never called, so the check below tells a missing answer
    // from a wrong one.
    std::optional<bool> closed;
    // With no host handler to supply the goods, the completion has to be answered all the same,
    // and before the call returns: as a failure asking to close.
    list->readerGetGoodsObject({"sku"}, [&](Result<GoodsObjects, GoodsFailure> result) {
        closed = result.isFailure() && result.error() == GoodsFailure::close;
    });
    EXPECT_EQ(closed, std::optional<bool>(true));
    // A link that would run code is not handed to the system.
    list->readerOpenLink(nullptr, ActionType::deeplink, "javascript:alert(1)");
    // The refusal shows as a warning in the host's log; its wording is left open and only the
    // prefix is checked.
    EXPECT_TRUE(std::any_of(logger->lines.begin(), logger->lines.end(),
                            [](const auto& l) { return l.rfind("warning:", 0) == 0; }));
}

} // namespace
} // namespace kestrevane::testing
