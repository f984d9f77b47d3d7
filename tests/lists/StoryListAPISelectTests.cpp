// Opening a story from the headless list: its deep link first, then its game, else a reader
// over the feed's stories that the reader may show; one such reader at a time, and only that
// reader moves the list.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "tests/lists/StoryListAPITestSupport.h"

namespace kestrevane::testing {
namespace {

// Fixture for selecting cells of a headless list. It logs what a selection causes in order, and
// gives each test a key window, because a selection may present a reader on its root controller.
// The reader is looked up through the entry object, so the helpers see the one the SDK currently
// knows and not one a test remembers.
class HeadlessSelect : public HeadlessListTest {
protected:
    void SetUp() override {
        HeadlessListTest::SetUp();
        games->onOpen = [this](const std::string& id) { log.push_back("game:" + id); };
        entry().onActionWith = [this](const std::string& link, ActionType, std::optional<StoriesType> type) {
            // The type is optional; "none" marks a call without one, and "-" a type that names no
            // feed.
            log.push_back("action:" + link + " feed=" + (type ? type->feed().value_or("-") : "none"));
        };
        auto& center = platform::NotificationCenter::defaultCenter();
        observers.emplace_back(center, center.addObserver(NotificationNames::storyUpdate, [this](const platform::Notification& n) {
            // Posts that carry a "reader" entry are left out, so the logged ones are those made by
            // the selection itself and not by a reader's pages.
            if (!n.userInfo.count("reader"))
                log.push_back("post:storyUpdate " + platform::userInfoValue<std::string>(n.userInfo, "id").value_or(""));
        }));
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Has to come first: closing is checked through `root`, and the dismissal needs the window
        // that is dropped below.
        closeReader();
        observers.clear();
        window = nullptr;
        root = nullptr;
        HeadlessListTest::TearDown();
    }
    // The returned list has finished its load, and the log is empty, so what a test finds there
    // was caused by what it did afterwards.
    std::unique_ptr<StoryListAPI> loadedList(const std::string& stories) {
        backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(R"({"stories": [)" + stories + "]}"));
        auto list = makeList("a");
        // Replaces the recorder makeList() installed, so this list's cell updates go to `log`, in
        // order with the posts and actions, and not to cellUpdates.
        list->storyUpdate = [this](const StoryListAPI::Cell& cell) {
            log.push_back("cell:" + cell->storyID + (cell->opened ? " opened" : ""));
        };
        load(*list);
        log.clear();
        return list;
    }
    static std::string story(const std::string& id, const std::string& extra = "") {
        return R"({"id": )" + id + R"(, "slides_count": 1, "title": "S)" + id + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
    }
    // The entry object refers to a list's reader weakly; once that reader is gone, lock() gives
    // null and so does this.
    std::shared_ptr<Reader> openReader() const { return std::dynamic_pointer_cast<Reader>(Kestrevane::shared().listReader.lock()); }
    std::vector<std::string> readerStoryIDs() const {
        std::vector<std::string> ids;
        if (auto reader = openReader(); reader && reader->stories)
            for (const auto& s : *reader->stories) ids.push_back(s->serverID());
        return ids;
    }
    void closeReader() {
        // Makes the call harmless when no reader is open, so the table test can call it after each
        // case and TearDown() can call it again.
        if (!openReader()) return;
        bool closed = false;
        Kestrevane::shared().closeReader([&] { closed = true; });
        // The dismissal runs on the clock.
        for (int step = 0; step < 20 && !(closed && !root->presentedViewController()); ++step)
            platform::MainQueue::shared().advance(0.5);
        EXPECT_TRUE(closed && !root->presentedViewController());
    }

    std::vector<std::string> log;
    std::shared_ptr<GamesStub> games = std::make_shared<GamesStub>();
    ScopedService<Games> gamesService{games};
    std::vector<platform::ObserverToken> observers;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
};

// Each case gives the feed, the id selected, the expected log and the expected reader. An empty
// readerStories means that no reader may open. When link and game are both set the link wins, and
// the cell is reported opened before the host gets the link.
TEST_F(HeadlessSelect, TheTappedStoryLeadsToItsLinkItsGameOrAReader) {
    const std::string link = R"("deeplink": "https://example.test/promo")";
    const std::string game = R"("game_instance": {"id": "g1"})";
    const struct {
        const char* label;
        std::string stories;
        std::string selected;
        std::vector<std::string> log;
        std::vector<std::string> readerStories;
        std::int64_t readerIndex;
    } cases[] = {
        {"link and game: the link, after the cell was reported opened", story("1", link + ", " + game) + "," + story("2"),
         "1", {"post:storyUpdate 1", "cell:1 opened", "action:https://example.test/promo feed=a"}, {}, 0},
        {"game", story("1", game) + "," + story("2"), "1", {"post:storyUpdate 1", "cell:1 opened", "game:g1"}, {}, 0},
        {"empty link, no game: the reader at the story", story("1", R"("deeplink": "")") + "," + story("2") + "," + story("3"),
         "2", {}, {"1", "2", "3"}, 1},
        {"a story hidden from the reader: the reader at its first story",
         story("1") + "," + story("2", R"("hide_in_reader": true)") + "," + story("3"), "2", {}, {"1", "3"}, 0},
        {"every story hidden: nothing", story("1", R"("hide_in_reader": true)"), "1", {}, {}, 0},
        {"an id the feed does not hold: nothing", story("1"), "9", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round serves a different feed under the same path, so the earlier answer has to go
        // first.
        backend().clearRoutes();
        auto list = loadedList(c.stories);
        list->selectStoryCellWith(c.selected);
        platform::MainQueue::shared().advance(1);
        // A shown reader's page reports its story opened on its own time.
        std::vector<std::string> steps;
        // Where a reader is expected, "cell:" lines are skipped, as their moment depends on its
        // page. In the other cases they stay and their place in the order is checked.
        for (const auto& line : log)
            if (c.readerStories.empty() || line.rfind("cell:", 0) != 0) steps.push_back(line);
        EXPECT_EQ(steps, c.log);
        EXPECT_EQ(readerStoryIDs(), c.readerStories);
        if (auto reader = openReader()) {
            // The index counts the reader's own stories: selecting 2 in {1, 2, 3} gives 1, while a
            // selected story that is hidden falls back to 0.
            EXPECT_EQ(reader->storyIndex(), c.readerIndex);
            EXPECT_EQ(reader->source, StorySource::list);
            EXPECT_EQ(reader->feed(), "a");
            EXPECT_EQ(root->presentedViewController(), reader);
        } else {
            EXPECT_FALSE(root->presentedViewController());
        }
        // A reader left open would keep the next case from opening its own.
        closeReader();
    }
}

TEST_F(HeadlessSelect, WhileItsReaderIsOpenOnlyLinksAreFollowedAndOnlyThatReaderMovesTheList) {
    auto list = loadedList(story("1") + "," + story("2") + "," + story("3", R"("deeplink": "https://example.test/3")"));
    std::vector<int> otherScrolls;
    auto other = makeList("a");
    // Replaces the recorder from makeList(), so `scrolls` holds the first list's scrolls alone and
    // the two lists can be told apart.
    other->scrollUpdate = [&](int index) { otherScrolls.push_back(index); };
    load(*other);

    list->selectStoryCellWith("2");
    platform::MainQueue::shared().advance(1);
    const auto reader = openReader();
    ASSERT_TRUE(reader);
    // Story 2 is the second cell of the feed, so the list is told index 1.
    EXPECT_EQ(scrolls, std::vector<int>{1});
    EXPECT_TRUE(Kestrevane::shared().isReaderOpen());

    log.clear();
    list->selectStoryCellWith("1");
    platform::MainQueue::shared().advance(1);
    EXPECT_EQ(openReader(), reader) << "no second reader";
    // An ordinary story selected under an open reader leaves no post, no cell update and no
    // action.
    EXPECT_TRUE(log.empty());
    list->selectStoryCellWith("3");
    // Read without advancing the queue: the link reaches the host within the call, even with the
    // reader open.
    EXPECT_EQ(log.back(), "action:https://example.test/3 feed=a");
    EXPECT_TRUE(otherScrolls.empty()) << "the other list's cells are marked, it is not scrolled";

    closeReader();
    EXPECT_FALSE(Kestrevane::shared().isReaderOpen());
}

// Two closes of the same reader (the host's, and another such as a log-out makes) end
// together, and the host opens the next story from the first one's completion: the second
// completion leaves that new reader with the entry object, so it counts as open and the next
// close removes it.
TEST_F(HeadlessSelect, AReaderOpenedBetweenTwoClosesOfTheLastOneStaysKnown) {
    auto list = loadedList(story("1") + "," + story("2"));
    list->selectStoryCellWith("1");
    platform::MainQueue::shared().advance(1);
    // Holding the first reader keeps its address from being reused, so the comparison with the
    // second one below is meaningful.
    const auto first = openReader();
    ASSERT_TRUE(first);
    bool firstClosed = false;
    bool secondClosed = false;
    Kestrevane::shared().closeReader([&] {
        firstClosed = true;
        // Runs inside the first completion, while the second close is still to be answered; that
        // is the overlap this test is about.
        list->selectStoryCellWith("2");
    });
    Kestrevane::shared().closeReader([&] { secondClosed = true; });
    // Waits for the second completion alone; the assertion after it checks that both came.
    for (int step = 0; step < 20 && !secondClosed; ++step) platform::MainQueue::shared().advance(0.5);
    ASSERT_TRUE(firstClosed && secondClosed);
    // Lets the new reader's presentation finish before it is looked up and later closed.
    platform::MainQueue::shared().advance(1);
    const auto second = openReader();
    ASSERT_TRUE(second) << "the reader on screen is the one the entry object holds";
    EXPECT_NE(second, first);
    EXPECT_EQ(root->presentedViewController(), second);
    EXPECT_TRUE(Kestrevane::shared().isReaderOpen());
    closeReader();
    EXPECT_FALSE(Kestrevane::shared().isReaderOpen());
}

} // namespace
} // namespace kestrevane::testing
