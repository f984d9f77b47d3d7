// The user-story list against the local backend: the items it shows (editor cell, covers, no
// favorites cell), what the host hears of a load and in which order, one load at a time, the
// filter it sends, an open reader kept in step with a refresh, the opened mark behind the
// editor cell, the editor cell's tap, a tap whose reader is refused, and its answers to its
// reader without host handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/ugc/StoryUGCView.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"
#include "testing/platform/ui/OpenedURLRecorder.h"
#include "tests/ugc/UGCTestSupport.h"

namespace kestrevane::testing {
namespace {

// Keeps the text of warnings and drops log objects that carry none. A repeated warning is stored
// again, so a test can count how often the same text was logged.
class UGCListLogRecorder : public KSVLoggerProtocol {
public:
    // Reports the full level whatever setLevel was handed, since that setter ignores its argument.
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        std::lock_guard guard(mutex);
        if (object.warning) warnings.push_back(*object.warning);
    }
    std::mutex mutex;
    std::vector<std::string> warnings;
};

// Joins the server ids in list order, so one string comparison checks both membership and order:
// stories 1, 2 and 3 give "1,2,3", and an empty list gives "".
std::string ugcStoryIds(const std::vector<std::shared_ptr<Story>>& stories) {
    std::string out;
    for (const auto& s : stories) out += (out.empty() ? "" : ",") + s->serverID();
    return out;
}

/// A user-story feed answer: one slide per story, `extra` merged into the story of that id.
std::string ugcFeedJSON(const std::vector<std::string>& ids, const std::map<std::string, std::string>& extra = {}) {
    std::string out = "[";
    for (const auto& id : ids) {
        // `out` already holds the opening bracket, so a size above 1 means a story has been
        // written and needs a comma after it.
        if (out.size() > 1) out += ",";
        // The id goes in without quotes and becomes a JSON number, so callers must pass numeric
        // strings such as "7". The title is derived from it: "Stat 7".
        out += R"({"id": )" + id + R"(, "slides_count": 1, "stat_title": "Stat )" + id + "\"";
        // The extra text is pasted in as raw JSON members without braces, for example
        // "hide_in_reader": true; malformed text here breaks the whole answer.
        if (auto found = extra.find(id); found != extra.end()) out += ", " + found->second;
        out += "}";
    }
    return out + "]";
}

// Writes what the host hears through callbacks, events, notifications and timings as text lines
// into one log. Because the channels share that log, a test can compare the order between them,
// and the prefix of a line ("post:", "updated:", "event:", "failure:", "timing") tells which
// channel it came from.
class UserStoryList : public UGCTest {
protected:
    void SetUp() override {
        // The base set-up replaces the shared Kestrevane object, so it has to run before the event
        // handlers below are attached; handlers set earlier would stay on the discarded object.
        UGCTest::SetUp();
        timings->onStartTask = [](int kind, std::optional<std::string>, double) {
            // Only a task of kind 12 gets a key. Completing or cancelling it later is logged with
            // "timing-12", which ties the end of the timing to this start.
            return kind == 12 ? std::optional<std::string>("timing-12") : std::nullopt;
        };
        timings->onCompleteTask = [this](std::string key, double, int, std::optional<std::string> name) {
            add("timing:" + key + " " + name.value_or("-"));
        };
        timings->onCancelTask = [this](std::string key) { add("timing dropped:" + key); };
        auto& entry = Kestrevane::shared();
        entry.storiesEvent = [this](const KSVEvent::Story& event) {
            if (auto loaded = std::get_if<KSVEvent::Story::UgcStoriesLoaded>(&event.value)) {
                // Three stories give "event:ugcStoriesLoaded 1 2 3", and an empty load gives the
                // bare name. A story of another type gets a suffix, so a test that compares whole
                // lines fails on it.
                std::string line = "event:ugcStoriesLoaded";
                for (const auto& story : loaded->stories)
                    line += " " + story.id.value_or("?") + (story.type == StoryType::storyUGC ? "" : "(wrong type)");
                add(line);
            }
        };
        entry.failureEvent = [this](const KSVEvent::Failure& failure) { add("failure:" + failure.message); };
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {NotificationNames::UGCStoriesLoaded, "NetworkFailure", "StoryFailure"}) {
            // One observer body serves all three notifications: count and message are added only
            // when the notification has them, as in "post:UGCStoriesLoaded 3" or
            // "post:NetworkFailure No internet connection".
            observers.emplace_back(center, center.addObserver(name, [this](const platform::Notification& n) {
                std::string line = "post:" + n.name;
                if (auto count = platform::userInfoValue<int>(n.userInfo, "count")) line += " " + std::to_string(*count);
                if (auto message = platform::userInfoValue<std::string>(n.userInfo, "message")) line += " " + *message;
                if (auto stories = platform::userInfoValue<std::vector<platform::UserInfo>>(n.userInfo, "stories"))
                    summaries = *stories;
                add(line);
            }));
        }
        // The list needs a visible window for its layout and cells, and a root controller from
        // which a reader can be presented.
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Observers go first, so nothing released below can still write to the log through them.
        // The favorites live in the CacheManager singleton, which the base tear-down does not
        // replace; left filled, they would carry over into the next test.
        observers.clear();
        lists.clear();
        Kestrevane::shared().listReader.reset();
        CacheManager::shared().simpleFavorites.setWrappedValue({});
        window = nullptr;
        root = nullptr;
        UGCTest::TearDown();
    }

    // Builds a list with or without a filter, puts it in the window with the root as its target,
    // and keeps it in `lists` until tear-down. The caller still has to call create, as nothing
    // here starts a load.
    std::shared_ptr<StoryUGCView> makeList(std::optional<nlohmann::ordered_json> filter = std::nullopt) {
        auto list = filter ? StoryUGCView::make(platform::Rect(0, 100, 375, 120), *filter)
                           : StoryUGCView::make(platform::Rect(0, 100, 375, 120));
        root->view()->addSubview(list);
        list->setTarget(root);
        // Gives lines such as "updated:true ugcList". A list type other than the user-story one
        // ends in "other" and so fails an exact comparison.
        list->storiesDidUpdated = [this](bool any, const StoriesType& type) {
            add(std::string("updated:") + (any ? "true" : "false") + (type.isUgcList() ? " ugcList" : " other"));
        };
        window->layoutIfNeeded();
        lists.push_back(list);
        return list;
    }
    void routeFeed(const std::vector<std::string>& ids, const std::map<std::string, std::string>& extra = {}) {
        backend.route("GET", "/v2/ugc/feed", BackendAnswer::jsonText(ugcFeedJSON(ids, extra)));
    }
    /// Runs a load and lets its queued steps finish; `until` is the line that ends it.
    void settle(const std::function<void()>& run, const std::string& until) {
        // The log is emptied before the run, so `until` cannot be satisfied by a line of an
        // earlier load. It also means that a test reading the log afterwards sees only this run.
        clearLog();
        run();
        EXPECT_TRUE(waitFor([&] { return logged(until); })) << "waiting for " << until;
        // The awaited line need not be the last one; this lets steps still queued behind it add
        // theirs before the log is compared.
        pump();
        // The redraw's batch ends on the clock.
        advance(0.3);
        window->layoutIfNeeded();
    }
    bool logged(const std::string& prefix) {
        const auto all = lines();
        // rfind with position 0 can match only at the start of the line, so this is a prefix test:
        // "event:" finds "event:ugcStoriesLoaded 1".
        return std::any_of(all.begin(), all.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    // Counts over the whole test rather than since the last settle, because clearing the log
    // leaves the backend's record alone.
    std::size_t feedRequests() const { return requestsTo("/v2/ugc/feed").size(); }

    void add(std::string line) {
        // Lines can be added while the test is reading or clearing the log, so all three accessors
        // take the same lock, and lines() hands out a copy.
        std::lock_guard guard(logMutex);
        log.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(logMutex);
        return log;
    }
    void clearLog() {
        std::lock_guard guard(logMutex);
        log.clear();
    }

    std::mutex logMutex;
    std::vector<std::string> log;
    // Holds the "stories" value of the latest notification that had one; later notifications
    // without it leave it unchanged.
    std::vector<platform::UserInfo> summaries;
    std::shared_ptr<ProfilingStub> timings = std::make_shared<ProfilingStub>();
    // Installs `timings` as the Profiling service for the life of the fixture. It is initialised
    // from that member and so must stay declared after it.
    ScopedService<Profiling> timingService{timings};
    std::vector<platform::ObserverToken> observers;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::vector<std::shared_ptr<StoryUGCView>> lists;
};

// Each row loads a new list and checks its item count. The editor cell adds one item only when
// both switches are on and the feed has stories: 3 stories give 4 items, while an empty feed gives
// 0 even with both on.
TEST_F(UserStoryList, ShowsTheEditorCellOnlyBeforeStoriesAndNeverAFavoritesCell) {
    startWithSession();
    // Favorites on with previews kept: an ordinary list would close with a favorites cell.
    Kestrevane::shared().panelSettings = PanelSettings{false, true, false};
    SimpleStory preview;
    preview.serverID = "9";
    CacheManager::shared().simpleFavorites.setWrappedValue({preview});
    const struct {
        bool allowUGC;
        bool editorEnabled;
        int stories;
        int items;
    } cases[] = {
        {true, true, 3, 4}, {true, false, 3, 3}, {false, true, 3, 3}, {false, false, 3, 3},
        {true, true, 0, 0}, {false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("allowUGC ") + (c.allowUGC ? "on" : "off") + ", editor " +
                     (c.editorEnabled ? "on" : "off") + ", stories " + std::to_string(c.stories));
        std::vector<std::string> ids;
        for (int i = 1; i <= c.stories; ++i) ids.push_back(std::to_string(i));
        routeFeed(ids);
        Kestrevane::shared().allowUGC = c.allowUGC;
        auto list = makeList();
        list->setIsEditorEnabled(c.editorEnabled);
        // Waits for "updated:" because that callback comes for an empty feed as well as a filled
        // one.
        settle([&] { list->create(); }, "updated:");
        auto& cv = *list->collectionView;
        ASSERT_EQ(cv.numberOfItems(0), c.items);
        if (c.items == 0) continue;
        // 4 items for 3 stories means that the editor cell holds item 0 and the first cover moves
        // to item 1; with 3 items the first cover is item 0.
        const bool editorFirst = c.items > c.stories;
        EXPECT_EQ(std::dynamic_pointer_cast<EditorCell>(cv.cellForItem({0, 0})) != nullptr, editorFirst);
        EXPECT_TRUE(std::dynamic_pointer_cast<StoryCell>(cv.cellForItem({0, editorFirst ? 1 : 0})));
    }
}

// Each row prepares the backend or the connection, runs one create and compares the complete
// sequence of lines. A failed answer ends in "updated:false" with no loaded event, and an offline
// load produces neither, which is why `until` differs between rows.
TEST_F(UserStoryList, CreateTellsTheHostInOrderOnEveryRoad) {
    startWithSession();
    const struct {
        const char* label;
        std::function<void()> prepare;
        std::string until;
        std::vector<std::string> expected;
        std::string content;
    } cases[] = {
        {"stories", [this] { routeFeed({"1", "2", "3"}); }, "event:",
         {"post:UGCStoriesLoaded 3", "updated:true ugcList", "event:ugcStoriesLoaded 1 2 3",
          "timing:timing-12 widget_init"},
         "1,2,3"},
        {"no stories", [this] { routeFeed({}); }, "event:",
         {"post:UGCStoriesLoaded 0", "updated:false ugcList", "event:ugcStoriesLoaded", "timing:timing-12 widget_init"},
         ""},
        {"failed answer: the timing is dropped, not reported",
         [this] { backend.route("GET", "/v2/ugc/feed", BackendAnswer::empty(500)); }, "updated:",
         {"post:StoryFailure UGC Stories list loading failure", "timing dropped:timing-12", "updated:false ugcList"}, ""},
        {"offline: only the story service's report", [] { setConnection(platform::ReachabilityMonitor::Connection::unavailable); },
         "failure:",
         {"post:NetworkFailure No internet connection", "failure:No internet connection", "timing dropped:timing-12"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Drops the previous row's feed route, so a row is answered only by what its own prepare
        // step adds. The session was opened before the loop.
        backend.clearRoutes();
        c.prepare();
        auto list = makeList();
        settle([&] { list->create(); }, c.until);
        // The offline row has no content and waits for "failure:", so its failure line stays in
        // and is compared. The rows with stories or a failed answer have such lines removed.
        auto heard = lines();
        // The failure events of a failed answer come from the network queue's reports, in no
        // fixed order with the list's own steps.
        if (!c.content.empty() || c.until == "updated:")
            heard.erase(std::remove_if(heard.begin(), heard.end(), [](const auto& l) { return l.rfind("failure:", 0) == 0; }),
                        heard.end());
        EXPECT_EQ(heard, c.expected);
        EXPECT_EQ(ugcStoryIds(list->content), c.content);
        // Undoes the offline row; on the other rows the connection is already wifi. Without it the
        // load after the loop would run offline.
        setConnection(platform::ReachabilityMonitor::Connection::wifi);
    }
    // The notification's summaries carry five keys.
    routeFeed({"7"}, {{"7", R"("tags": ["t"], "payload": {"k": "v"})"}});
    auto list = makeList();
    settle([&] { list->create(); }, "event:");
    // `summaries` was filled by the fixture's notification observer during the load above.
    ASSERT_EQ(summaries.size(), 1u);
    const auto& summary = summaries.front();
    EXPECT_EQ(summary.size(), 5u);
    EXPECT_EQ(platform::userInfoValue<std::string>(summary, "id"), std::optional<std::string>("7"));
    // The title is the feed's stat_title, and the payload further down arrives under another key,
    // "ugcPayload".
    EXPECT_EQ(platform::userInfoValue<std::string>(summary, "title"), std::optional<std::string>("Stat 7"));
    EXPECT_EQ(platform::userInfoValue<int>(summary, "slidesCount"), std::optional<int>(1));
    EXPECT_EQ((platform::userInfoValue<std::vector<std::string>>(summary, "tags")),
              std::optional<std::vector<std::string>>({"t"}));
    const std::map<std::string, std::string> payload{{"k", "v"}};
    EXPECT_EQ((platform::userInfoValue<std::map<std::string, std::string>>(summary, "ugcPayload")),
              (std::optional<std::map<std::string, std::string>>(payload)));
}

TEST_F(UserStoryList, LoadsOneAtATimeAndOnlyWithAServiceKey) {
    auto logger = std::make_shared<UGCListLogRecorder>();
    // The base set-up turns logging off, so it has to be turned on before the recorder can receive
    // warnings.
    Kestrevane::shared().isLoggingEnabled = true;
    Kestrevane::shared().setLogger(logger);

    // Not started: the notification first, then the failure event; no request.
    auto unstarted = makeList();
    clearLog();
    unstarted->create();
    unstarted->refresh();
    // Both posts are in the log before the queue has been pumped, so they are made within the
    // calls themselves. The two failure events follow only after the pump, which makes four lines.
    EXPECT_EQ(lines(), (std::vector<std::string>{"post:NetworkFailure Need set service key in Kestrevane",
                                                 "post:NetworkFailure Need set service key in Kestrevane"}));
    pump();
    EXPECT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines()[2], "failure:Need set service key in Kestrevane");
    EXPECT_EQ(feedRequests(), 0u);
    // The list is held by its superview, by `lists` and by this variable, so all three have to let
    // go. If it stayed alive, it could answer the RefreshLists post below and upset the request
    // count.
    unstarted->removeFromSuperview();
    lists.clear();
    unstarted.reset();

    startWithSession();
    routeFeed({"1"});
    auto list = makeList();
    // A second create while the first answer is awaited sends nothing.
    settle([&] {
        list->create();
        list->create();
    }, "event:");
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(std::count(logger->warnings.begin(), logger->warnings.end(), "StoryView already created"), 1);
    // Loaded: create only warns; refresh and "RefreshLists" load again, without a timing.
    list->create();
    // Needs no settle: the warning is logged during the call, and no load follows it.
    EXPECT_EQ(std::count(logger->warnings.begin(), logger->warnings.end(), "StoryView already created"), 2);
    routeFeed({"1", "2"});
    settle([&] { list->refresh(); }, "event:");
    EXPECT_EQ(ugcStoryIds(list->content), "1,2");
    settle([&] { platform::NotificationCenter::defaultCenter().post(NotificationNames::RefreshLists); }, "event:");
    // One request from the first create, one from refresh and one from the notification. The two
    // creates that only warned add none.
    EXPECT_EQ(feedRequests(), 3u);
    EXPECT_FALSE(logged("timing"));

    // After an empty first answer, create loads again instead of warning.
    routeFeed({});
    // An empty result does not count as created, so the second create on this list replaces the
    // content with story 5.
    auto empty = makeList();
    settle([&] { empty->create(); }, "event:");
    routeFeed({"5"});
    settle([&] { empty->create(); }, "event:");
    EXPECT_EQ(ugcStoryIds(empty->content), "5");
}

TEST_F(UserStoryList, SendsItsFilterOnEveryLoad) {
    startWithSession();
    routeFeed({"1"});
    auto filtered = makeList(nlohmann::ordered_json{{"owner", "me"}});
    settle([&] { filtered->create(); }, "event:");
    settle([&] { filtered->refresh(); }, "event:");
    auto plain = makeList();
    settle([&] { plain->create(); }, "event:");
    // Requests are in the order sent: the filtered create, the filtered refresh, then the create
    // without a filter.
    const auto requests = requestsTo("/v2/ugc/feed");
    ASSERT_EQ(requests.size(), 3u);
    // The filter travels as the parameter "f" ("f[owner]=me").
    EXPECT_EQ(requests[0].queryValue("f[owner]"), std::optional<std::string>("me")) << requests[0].query;
    EXPECT_EQ(requests[1].queryValue("f[owner]"), std::optional<std::string>("me")) << requests[1].query;
    // "f%5B" is the percent-encoded form of "f[", so finding it in the raw query would reveal any
    // nested filter key. The next check rules out a bare "f".
    EXPECT_EQ(requests[2].query.find("f%5B"), std::string::npos) << requests[2].query;
    EXPECT_FALSE(requests[2].queryValue("f")) << requests[2].query;
}

// Opens a reader, refreshes the list beneath it and checks that the same reader takes over the new
// stories. Its pages may change only if the ids or their order did; readerIds is the refreshed
// list without hidden story 2, so 1, 2, 3, 4 becomes 1, 3, 4.
TEST_F(UserStoryList, ARefreshKeepsAnOpenReaderInStep) {
    startWithSession();
    const struct {
        const char* label;
        std::vector<std::string> refreshed;
        bool reloaded;
        std::vector<std::string> readerIds;
    } cases[] = {
        {"same ids, same order: pages untouched", {"1", "2", "3"}, false, {"1", "3"}},
        {"changed order: reloaded", {"3", "2", "1"}, true, {"3", "1"}},
        {"story added: reloaded", {"1", "2", "3", "4"}, true, {"1", "3", "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Story 2 has a cover but is never in the list's readers.
        const std::map<std::string, std::string> hidden{{"2", R"("hide_in_reader": true)"}};
        routeFeed({"1", "2", "3"}, hidden);
        auto list = makeList();
        settle([&] { list->create(); }, "event:");
        auto reader = list->createReader();
        EXPECT_EQ(ugcStoryIds(*reader->stories), "1,3");
        reader->show(root, "1", StorySource::list, std::nullopt);
        ASSERT_TRUE(reader->isOpened());
        // Taken before the refresh; the later comparison tells kept pages from rebuilt ones.
        const auto pagesBefore = reader->storyViews();

        routeFeed(c.refreshed, hidden);
        settle([&] { list->refresh(); }, "event:");
        // The refresh must update the open reader in place. A new object here would leave the one
        // on screen cut off from the list.
        ASSERT_EQ(list->reader, reader);
        std::string expected;
        for (const auto& id : c.readerIds) expected += (expected.empty() ? "" : ",") + id;
        EXPECT_EQ(ugcStoryIds(*reader->stories), expected);
        EXPECT_EQ(reader->storyViews() == pagesBefore, !c.reloaded);
        EXPECT_EQ(reader->delegate().get(), static_cast<ReaderDeleagate*>(list.get()));

        // "CacheCleared" leaves the open reader and the covers alone.
        const auto requests = feedRequests();
        platform::NotificationCenter::defaultCenter().post(NotificationNames::CacheCleared);
        pump();
        EXPECT_EQ(list->reader, reader);
        EXPECT_EQ(feedRequests(), requests);
        // Both the list and the entry object must have let go of the reader once the close has run
        // its time, so the next row starts with none open.
        reader->closeForAPI(nullptr);
        platform::MainQueue::shared().advance(1);
        EXPECT_FALSE(list->reader);
        EXPECT_FALSE(Kestrevane::shared().listReader.lock());
    }
}

TEST_F(UserStoryList, AStoryUpdateMarksTheCoverBehindTheEditorCell) {
    startWithSession();
    Kestrevane::shared().allowUGC = true;
    routeFeed({"71", "72", "73"});
    auto list = makeList();
    list->setIsEditorEnabled(true);
    settle([&] { list->create(); }, "event:");
    // Reads the border of the cover at an item number: 1 while unopened, 0 once opened. The -1 for
    // an item without a story cell matches neither, so a wrong index cannot pass unnoticed.
    auto border = [&](int item) {
        auto cell = std::dynamic_pointer_cast<StoryCell>(list->collectionView->cellForItem({0, item}));
        return cell ? cell->framerView()->layer()->borderWidth() : -1.0;
    };
    ASSERT_EQ(border(2), 1) << "the second story's cover is item 2, not yet opened";
    // With the editor cell at item 0, story 72 is content[1] but item 2. The model is marked
    // during the post, while the cover follows between 0.29 and 0.31 seconds later.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", std::string("72")}});
    EXPECT_TRUE(list->content[1]->opened);
    EXPECT_FALSE(list->content[0]->opened);
    platform::MainQueue::shared().advance(0.29);
    EXPECT_EQ(border(2), 1);
    platform::MainQueue::shared().advance(0.02);
    EXPECT_EQ(border(2), 0);
    // Item 1 is story 71. Using the content index without the shift for the editor cell would have
    // cleared this border instead.
    EXPECT_EQ(border(1), 1);
    // An id the list does not hold changes nothing.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::storyUpdate, {{"id", std::string("99")}});
    platform::MainQueue::shared().advance(1);
    EXPECT_EQ(border(1), 1);
}

TEST_F(UserStoryList, TheEditorCellTapIsOnlyReported) {
    startWithSession();
    auto& entry = Kestrevane::shared();
    entry.allowUGC = true;
    routeFeed({"1", "2"});
    // Separate counters show which handler took each tap: the list's own handler replaces the
    // global one, so `global` stays at 1 after the second tap.
    int own = 0;
    int global = 0;
    entry.editorCellDidSelect = [&global] { ++global; };
    auto list = makeList();
    list->setIsEditorEnabled(true);
    settle([&] { list->create(); }, "event:");

    list->collectionView->simulateTap({0, 0});
    EXPECT_EQ(global, 1) << "without its own handler the list reports to the entry object";
    list->setEditorCellDidSelect([&own] { ++own; });
    list->collectionView->simulateTap({0, 0});
    EXPECT_EQ(own, 1);
    EXPECT_EQ(global, 1);
    // Without a target a cover tap opens nothing; the editor cell is still reported.
    list->setTarget(nullptr);
    // Item 1 is the first cover here, because the editor cell takes item 0.
    list->collectionView->simulateTap({0, 1});
    list->collectionView->simulateTap({0, 0});
    EXPECT_EQ(own, 2);
    EXPECT_FALSE(list->reader);
    EXPECT_FALSE(root->presentedViewController());
}

// A cover tap whose reader the platform will not present (the top controller is on its way
// onto the screen, or is a reader) leaves nothing that counts as an open reader: not the list,
// its collection delegate or the entry object.
TEST_F(UserStoryList, ACoverTapWhoseReaderIsRefusedLeavesNoReaderOpen) {
    startWithSession();
    routeFeed({"1", "2"});
    auto list = makeList();
    settle([&] { list->create(); }, "event:");
    auto& entry = Kestrevane::shared();
    const struct {
        const char* label;
        std::function<void()> cover;
    } cases[] = {
        {"another controller being presented", [&] { root->present(std::make_shared<platform::ViewController>(), true); }},
        {"a reader on top",
         [&] {
             auto other = Reader::create();
             other->stories = std::vector<std::shared_ptr<Story>>{list->content[0]};
             // Here the clock is advanced after the presentation, so this row tests a reader
             // already in place rather than one on its way.
             root->present(other, false);
             platform::MainQueue::shared().advance(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.cover();
        list->collectionView->simulateTap({0, 1});
        EXPECT_FALSE(entry.isReaderOpen());
        EXPECT_FALSE(entry.listReader.lock());
        EXPECT_FALSE(list->reader);
        EXPECT_FALSE(list->collectionDelegate->reader.lock());
        // Lets the covering presentation finish before it is dismissed, then lets the dismissal
        // finish. A controller left over would block the next row's tap for the wrong reason,
        // hence the assert that ends each pass.
        platform::MainQueue::shared().advance(1);
        root->dismiss(false);
        platform::MainQueue::shared().advance(1);
        ASSERT_FALSE(root->presentedViewController());
    }
    // Uncovered, the same tap opens the reader, and its close lets go of it.
    list->collectionView->simulateTap({0, 1});
    ASSERT_TRUE(list->reader);
    EXPECT_TRUE(list->reader->isOpened());
    EXPECT_TRUE(entry.isReaderOpen());
    EXPECT_EQ(entry.listReader.lock(), list->reader);
    entry.closeReader(nullptr);
    platform::MainQueue::shared().advance(2);
    EXPECT_FALSE(entry.isReaderOpen());
    EXPECT_FALSE(list->reader);
}

TEST_F(UserStoryList, ReaderRequestsReachTheHostOrFallBackSafely) {
    startWithSession();
    auto list = makeList();
    // No goods lookup anywhere: the widget is closed rather than left waiting.
    std::optional<bool> closed;
    // `closed` stays empty if no answer comes and is false for any other outcome, so the check
    // passes only for GoodsFailure::close. It is read without pumping, so the answer has to arrive
    // during the call.
    list->readerGetGoodsObject({"sku"}, [&](Result<GoodsObjects, GoodsFailure> result) {
        closed = result.isFailure() && result.error() == GoodsFailure::close;
    });
    EXPECT_EQ(closed, std::optional<bool>(true));
    // No action handler anywhere: a link is handed to the system only when it is a URL that
    // opens something rather than running or reading it.
    platform::OpenedURLRecorder::install();
    const struct {
        const char* link;
        bool opened;
    } links[] = {{"https://example.test/a", true}, {"myapp://story/1", true}, {"not a link", false},
                 {"javascript:alert(1)", false}, {"file:///etc/passwd", false}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        // The recorder is shared between rows, so it is emptied for each link to let the count of
        // 0 or 1 refer to that link alone.
        platform::OpenedURLRecorder::shared().clear();
        list->readerOpenLink(nullptr, ActionType::button, l.link);
        const auto& opened = platform::OpenedURLRecorder::shared().openedURLs();
        ASSERT_EQ(opened.size(), l.opened ? 1u : 0u);
        // front() may be used only when a URL was recorded, which the assert above guarantees for
        // the links expected to open.
        if (l.opened) {
            EXPECT_EQ(opened.front().url, l.link);
        }
    }
    // The list's own callbacks report the user-story list.
    std::vector<std::string> heard;
    // From here on the list has its own action handler, which receives the link along with the
    // list type. The null reader arguments below are enough, since only the list's forwarding is
    // tested.
    list->setOnActionWith([&](const std::string& link, ActionType, const StoriesType& type) {
        heard.push_back("link " + link + (type.isUgcList() ? " ugcList" : ""));
    });
    list->storyReaderWillShow = [&](const StoriesType& type) { heard.push_back(type.isUgcList() ? "will show ugcList" : "?"); };
    list->readerOpenLink(nullptr, ActionType::button, "https://example.test/x");
    list->readerWillShow(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"link https://example.test/x ugcList", "will show ugcList"}));
}

} // namespace
} // namespace kestrevane::testing
