// What a tap on a story that leaves the library (its deep link or its game) records, in every
// kind of list: reading row 1 at once and, for a link, row 2 a tenth of a second later, then
// the rows go out with a session update; a link also sends its event ("link" with the feed's
// id, or "open" from the favorites list). Against the local backend, on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "tests/lists/ListsTestSupport.h"

namespace kestrevane::testing {
namespace {

enum class ListKind { feed, favorites, headless, stack };

const char* kindName(ListKind kind) {
    switch (kind) {
    case ListKind::feed: return "story list";
    case ListKind::favorites: return "favorites list";
    case ListKind::headless: return "headless list";
    case ListKind::stack: return "stack feed";
    }
    // Reached only for a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a new kind is added without a name.
    return "?";
}

// Serves one story to a list of the chosen kind, taps it, and gathers the consequences in two
// ways: links and game ids arrive in followed and opened through callbacks, while rows and events
// are read back from the backend and the statistics service. The row and event helpers filter by
// story id because earlier cases of the same test leave their records in place.
class ListTapStatistics : public ListsBackendTest {
protected:
    void SetUp() override {
        // The base set-up has to run first: it creates the user that recordStatistics starts the
        // events for, and the fresh entry object on which the action callback is then set.
        ListsBackendTest::SetUp();
        recordStatistics();
        entry().onActionWith = [this](const std::string& link, ActionType, std::optional<StoriesType>) {
            followed.push_back(link);
        };
        games->onOpen = [this](const std::string& id) { opened.push_back(id); };
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The list views go before their window and root controller, and all of them before the
        // base class replaces the entry object and discards pending main queue work.
        views.clear();
        window = nullptr;
        root = nullptr;
        ListsBackendTest::TearDown();
    }

    /// Loads a list of `kind` holding the one story `storyJSON` (feed id 31) and taps it.
    void tapInList(ListKind kind, const std::string& id, const std::string& storyJSON) {
        const std::string stories = "[" + storyJSON + "]";
        // Both routes are set for every kind, so the same story is available inside a feed object
        // with id 31 and as a bare array.
        backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(R"({"id": 31, "stories": )" + stories + "}"));
        backend().route("GET", "/v2/story", BackendAnswer::jsonText(stories));
        // Far from the last reading measurement: the tap's first row is kept.
        platform::MainQueue::shared().advance(1);
        switch (kind) {
        case ListKind::feed:
        case ListKind::favorites: {
            auto list = StoryView::make(platform::Rect(0, 100, 375, 120), "a", kind == ListKind::favorites);
            root->view()->addSubview(list);
            list->setTarget(root);
            window->layoutIfNeeded();
            // Kept in the fixture so that the list outlives this call: the second row of a link is
            // recorded a tenth of a second after the tap, when this function has already returned.
            views.push_back(list);
            list->create();
            ASSERT_TRUE(waitFor([&] { return list->isContent(); }));
            // Having content is not enough for a tap by index path. Queued work and another layout
            // pass come first, so that the cell at {0, 0} is in place.
            platform::MainQueue::shared().runUntilIdle();
            window->layoutIfNeeded();
            list->collectionView->simulateTap({0, 0});
            return;
        }
        case ListKind::headless: {
            headless = std::make_unique<StoryListAPI>("a", false);
            bool loaded = false;
            headless->storyListUpdate = [&](const StoryListAPI::Cells&, const auto&, const std::string&) { loaded = true; };
            headless->getStoriesList();
            ASSERT_TRUE(waitFor([&] { return loaded; }));
            // The callback refers to the local flag above, so it is removed before that flag goes
            // out of scope; a later update would otherwise write to a dead variable.
            headless->storyListUpdate = nullptr;
            headless->selectStoryCellWith(id);
            return;
        }
        case ListKind::stack: {
            std::optional<Result<std::optional<StackFeedObject>, KSVError>> result;
            entry().getStackFeed(std::string("a"), [&](auto r) { result = std::move(r); });
            ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
            ASSERT_TRUE(result->isSuccess() && result->value());
            // The feed holds a single story, so showing the reader for the stack acts on the same
            // story that the other kinds tap.
            entry().showStackReader(*result->value(), std::nullopt, [](bool) {});
            return;
        }
        }
    }
    /// The reading event codes of the rows for story `id`: all recorded, and those a session
    /// update sent.
    std::vector<std::int64_t> rowCodes(std::int64_t id) {
        std::vector<std::int64_t> codes;
        // A row carries its event code at index 0 and the story id at index 2. Indexing needs no
        // length check here because readingRows returns rows of exactly five numbers.
        for (const auto& row : readingRows())
            if (row[2] == id) codes.push_back(row[0]);
        return codes;
    }
    // Unlike rowCodes, this counts nothing that is still pending: it looks only at bodies the
    // backend received. Codes are gathered across requests, so rows split over two updates still
    // add up to one list.
    std::vector<std::int64_t> sentRowCodes(std::int64_t id) {
        std::vector<std::int64_t> codes;
        for (const auto& request : backend().requests("POST", "/v2/session/update")) {
            auto body = kestrevane::platform::JSONReader::parse(request.body);
            if (!body.is_object() || !body.contains("data")) continue;
            // The length check comes before the index, so shorter or longer rows in the same body
            // are passed over.
            for (const auto& row : body["data"])
                if (row.size() == 5 && row[2] == id) codes.push_back(row[0].get<std::int64_t>());
        }
        return codes;
    }
    std::vector<std::string> eventsFor(const std::string& id) {
        std::vector<std::string> mine;
        // The leading space ties the match to the i key in the described text. The match is a
        // prefix match, which is enough because the story ids used here all have three digits.
        for (const auto& event : eventStatistics())
            if (event.find(" i=" + id) != std::string::npos) mine.push_back(event);
        return mine;
    }

    std::vector<std::string> followed;
    std::vector<std::string> opened;
    // Has to be declared before gameService, which is initialised from it; members are initialised
    // in declaration order.
    std::shared_ptr<GamesStub> games = std::make_shared<GamesStub>();
    ScopedService<Games> gameService{games};
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::vector<std::shared_ptr<StoryView>> views;
    std::unique_ptr<StoryListAPI> headless;
};

TEST_F(ListTapStatistics, LinksAndGamesRecordTheirRowsAndEventsInEveryList) {
    const std::string link = "https://example.test/promo";
    for (ListKind kind : {ListKind::feed, ListKind::favorites, ListKind::headless, ListKind::stack}) {
        for (bool game : {false, true}) {
            SCOPED_TRACE(std::string(kindName(kind)) + (game ? ", game" : ", deep link"));
            // Static, so ids keep rising even if the test is repeated in one process. The first
            // run uses 701 to 708: 701 is the link in the story list, 702 the game there, 703 the
            // favorites link, and so on. A used id would bring back rows and events from its
            // earlier case.
            static int next = 700;
            const std::string id = std::to_string(++next);
            const std::string story = R"({"id": )" + id + R"(, "slides_count": 1, )" +
                                      (game ? std::string(R"("game_instance": {"id": "g1"})")
                                            : R"("deeplink": ")" + link + "\"") +
                                      "}";
            followed.clear();
            opened.clear();
            tapInList(kind, id, story);
            // Read before the virtual clock moves, so exactly one row may exist yet, for links as
            // well as for games.
            EXPECT_EQ(rowCodes(std::stoll(id)), std::vector<std::int64_t>{1}) << "row 1 at the tap";
            // The two outcomes exclude each other: a link must not reach the games service, and a
            // game must not reach the action callback.
            EXPECT_EQ(followed, game ? std::vector<std::string>{} : std::vector<std::string>{link});
            EXPECT_EQ(opened, game ? std::vector<std::string>{"g1"} : std::vector<std::string>{});

            // A link adds row 2 a tenth of a second later; then the rows go out with a session
            // update.
            platform::MainQueue::shared().advance(0.1);
            const std::vector<std::int64_t> codes = game ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{1, 2};
            // Waits for the exact list and not just for a count, so a missing, repeated or
            // misordered code keeps it from succeeding.
            EXPECT_TRUE(waitFor([&] { return sentRowCodes(std::stoll(id)) == codes; }))
                << ::testing::PrintToString(sentRowCodes(std::stoll(id)));

            std::vector<std::string> expected;
            if (!game) {
                // The text follows the key order of eventStatistics: i, t, w, f. Story 701 gives a
                // "link" event with its target and f=31; story 703, from the favorites list, gives
                // "open" with w=favorite and no t.
                expected.push_back(kind == ListKind::favorites ? "open i=" + id + " w=favorite f="
                                                               : "link i=" + id + " t=" + link + " f=31");
                // The result of the wait is not checked: if the event never comes, the comparison
                // below fails and prints what did arrive.
                waitFor([&] { return eventsFor(id).size() >= expected.size(); });
            } else {
                // A game expects no event, so there is nothing to wait for. Running the queue dry
                // gives an unwanted event its chance to be sent before the empty list is compared.
                platform::MainQueue::shared().runUntilIdle();
            }
            EXPECT_EQ(eventsFor(id), expected);
        }
    }
}

} // namespace
} // namespace kestrevane::testing
