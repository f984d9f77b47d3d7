// Showing a stack feed: the click report comes first, then the top story's deep link, game or
// a reader over the remembered feed; `showing` tells whether a reader was presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "tests/lists/ListsTestSupport.h"

namespace kestrevane::testing {
namespace {

using StackResult = Result<std::optional<StackFeedObject>, KSVError>;

// Fixture that gathers what a shown stack causes into one ordered log: notification posts, host
// actions, game openings, click events and the answer to `showing`. Tests compare whole logs, so
// the order of the entries is checked as well as their presence. No window exists until a test
// calls openWindow(), and without one a reader has nothing to be presented on.
class StackReader : public ListsBackendTest {
protected:
    void SetUp() override {
        ListsBackendTest::SetUp();
        games->onOpen = [this](const std::string& id) { log.push_back("game:" + id); };
        entry().onActionWith = [this](const std::string& link, ActionType, std::optional<StoriesType> type) {
            log.push_back("action:" + link + " feed=" + type->feed().value_or("-"));
        };
        entry().storiesEvent = [this](const KSVEvent::Story& event) {
            // Other kinds of story event are ignored, so they leave no trace in the compared logs.
            if (auto click = std::get_if<KSVEvent::Story::ClickOnStory>(&event.value)) {
                log.push_back("event:click " + click->storyData.id.value_or("") + " at " + std::to_string(click->index));
            }
        };
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {NotificationNames::ClickOnStory, NotificationNames::storyUpdate}) {
            observers.emplace_back(center, center.addObserver(name, [this](const platform::Notification& n) {
                std::string line = "post:" + n.name + " " + platform::userInfoValue<std::string>(n.userInfo, "id").value_or("");
                // The index is added just when the post carries one, which gives lines such as
                // "post:ClickOnStory 1 at 0" but "post:storyUpdate 1".
                if (auto index = platform::userInfoValue<int>(n.userInfo, "index")) line += " at " + std::to_string(*index);
                log.push_back(line);
            }));
        }
    }
    // Observers go first, because their callbacks write to this fixture's log and nothing dropped
    // afterwards should add to it. The base fixture is torn down last, mirroring SetUp().
    void TearDown() override {
        observers.clear();
        entry().stackReader = nullptr;
        window = nullptr;
        root = nullptr;
        ListsBackendTest::TearDown();
    }
    void openWindow() {
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Loads feed "a" through the entry object, which then holds it in stackFeeds, where tests look
    // up its stories. Old routes are cleared first so that a second call in the same test is
    // answered with the new stories.
    StackFeedObject loadFeed(const std::string& storiesJSON) {
        backend().clearRoutes();
        backend().route("GET", "/v2/feed/a", BackendAnswer::jsonText(R"({"id": 5, "stories": [)" + storiesJSON + "]}"));
        std::optional<StackResult> result;
        entry().getStackFeed(std::string("a"), [&](StackResult r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_TRUE(result->isSuccess() && result->value());
        // A failed load is already recorded by the expectations above; the empty object lets this
        // non-void helper return, since ASSERT macros cannot be used here.
        return result->isSuccess() && result->value() ? *result->value() : StackFeedObject{};
    }
    // Shows the stack and lets every turn it queued run.
    void show(const StackFeedObject& value) {
        entry().showStackReader(value, std::nullopt, [this](bool shown) {
            log.push_back(std::string("showing:") + (shown ? "true" : "false"));
        });
        platform::MainQueue::shared().advance(1);
    }
    // The id goes in unquoted, so it has to be a number. `extra` is one or more whole JSON members
    // without a leading comma: story("1", link) ends in `"title": "S1", "deeplink": ...}`.
    static std::string story(const std::string& id, const std::string& extra = "") {
        return R"({"id": )" + id + R"(, "slides_count": 1, "title": "S)" + id + "\"" + (extra.empty() ? "" : ", " + extra) + "}";
    }
    std::vector<std::string> readerStoryIDs() const {
        std::vector<std::string> ids;
        // The cast gives null when no reader is kept, so the result is then an empty list rather
        // than a crash.
        auto reader = std::dynamic_pointer_cast<Reader>(entry().stackReader);
        if (reader && reader->stories)
            for (const auto& s : *reader->stories) ids.push_back(s->serverID());
        return ids;
    }
    Kestrevane& entry() const { return Kestrevane::shared(); }
    // The log without the openings an open reader's pages report.
    std::vector<std::string> clicksAndShowing() const {
        std::vector<std::string> out;
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        for (const auto& line : log)
            if (line.rfind("post:storyUpdate", 0) != 0) out.push_back(line);
        return out;
    }

    std::vector<std::string> log;
    // Has to stay declared before gamesService, which is initialised from it; members are
    // initialised in declaration order.
    std::shared_ptr<GamesStub> games = std::make_shared<GamesStub>();
    ScopedService<Games> gamesService{games};
    std::vector<platform::ObserverToken> observers;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
};

// No window is opened, so even the cases that fall through to a reader end in "showing:false". A
// storyUpdate post appears just in the cases that leave for a link or a game. The click's event
// comes last in each log that has one, after `showing` was answered.
TEST_F(StackReader, EveryTapIsReportedFirstThenLeavesTheLibraryOrShowsNothing) {
    const std::string link = R"("deeplink": "https://example.test/promo")";
    const std::string game = R"("game_instance": {"id": "g1"})";
    const struct {
        const char* label;
        std::string first, second;
        // Optional edit of the loaded value before it is shown; nullptr makes an empty function,
        // which the loop tests before calling.
        std::function<void(StackFeedObject&)> change;
        std::vector<std::string> expected;
    } cases[] = {
        {"deep link", link, "", nullptr,
         {"post:ClickOnStory 1 at 0", "post:storyUpdate 1", "action:https://example.test/promo feed=a", "showing:false",
          "event:click 1 at 0"}},
        {"deep link and game: the link wins", link + ", " + game, "", nullptr,
         {"post:ClickOnStory 1 at 0", "post:storyUpdate 1", "action:https://example.test/promo feed=a", "showing:false",
          "event:click 1 at 0"}},
        {"game", game, "", nullptr,
         {"post:ClickOnStory 1 at 0", "post:storyUpdate 1", "game:g1", "showing:false", "event:click 1 at 0"}},
        {"second story on top", "", link,
         [](StackFeedObject& v) { v = v.moveToNextStory(Kestrevane::shared().stackFeeds.at("a")->stories); },
         {"post:ClickOnStory 2 at 1", "post:storyUpdate 2", "action:https://example.test/promo feed=a", "showing:false",
          "event:click 2 at 1"}},
        {"game without id: the reader, with nothing to present on", R"("game_instance": {})", "", nullptr,
         {"post:ClickOnStory 1 at 0", "showing:false", "event:click 1 at 0"}},
        {"feed not remembered", "", "",
         [](StackFeedObject& v) {
             // The second story is put on top before the feed is renamed, so the expected "1 at 0"
             // shows that the click does not follow the top story once its feed cannot be found.
             v = v.moveToNextStory(Kestrevane::shared().stackFeeds.at("a")->stories);
             v.feed = "elsewhere";
         },
         {"post:ClickOnStory 1 at 0", "showing:false", "event:click 1 at 0"}},
        {"descriptions shortened by the host", "", "", [](StackFeedObject& v) { v.storyData.clear(); },
         {"showing:false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto value = loadFeed(story("1", c.first) + "," + story("2", c.second));
        if (c.change) c.change(value);
        // Whatever the load itself posted is not part of the case.
        log.clear();
        show(value);
        EXPECT_EQ(log, c.expected);
        EXPECT_FALSE(entry().stackReader);
    }
}

TEST_F(StackReader, LinksThatAreNoAddressAreDroppedWithoutAHostHandler) {
    // With no handler the link cannot go to the host, so no "action:" line may appear.
    entry().onActionWith = nullptr;
    auto value = loadFeed(story("1", R"("deeplink": "not a link")"));
    log.clear();
    show(value);
    EXPECT_EQ(log, (std::vector<std::string>{"post:ClickOnStory 1 at 0", "post:storyUpdate 1", "showing:false",
                                             "event:click 1 at 0"}));
    // Dropping the link does not undo the opening: the story was marked as opened before the link
    // was looked at, as the storyUpdate post ahead of "showing:false" also shows.
    EXPECT_TRUE(LocalDataManager::shared().isOpened("1"));
}

// Stories 1, 2 (opened), 3 (hidden from the reader), 4: a new top story shows only the
// unopened stories; an opened one shows every story the reader may show.
TEST_F(StackReader, ReaderShowsTheRememberedFeedFromTheTopStory) {
    openWindow();
    const struct {
        const char* label;
        bool secondOnTop;
        std::vector<std::string> stories;
        std::int64_t index;
    } cases[] = {
        {"new top story", false, {"1", "4"}, 0},
        {"opened top story", true, {"1", "2", "4"}, 1},
    };
    // The first case needs story 1 unopened, so it runs before any reader has shown that story.
    // Each round closes its reader at the end, since a reader still open would make the next one
    // refuse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto value = loadFeed(story("1") + "," + story("2") + "," + story("3", R"("hide_in_reader": true)") + "," +
                              story("4"));
        LocalDataManager::shared().markOpened("2");
        // Moves the top from story 1 to story 2, the one just marked as opened.
        if (c.secondOnTop) value = value.moveToNextStory(entry().stackFeeds.at("a")->stories);
        log.clear();
        // `showing` hears true only once the reader is on screen, after the presentation.
        entry().showStackReader(value, std::nullopt, [this](bool shown) {
            log.push_back(std::string("showing:") + (shown ? "true" : "false"));
        });
        // Half a transition leaves the presentation unfinished, so `showing` must not have
        // answered yet. This is why the test calls showStackReader itself: show() would advance
        // past that moment.
        platform::MainQueue::shared().advance(platform::ViewController::defaultTransitionDuration / 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), "showing:true"), 0) << "told before the presentation ended";
        platform::MainQueue::shared().advance(1);
        // The click's index is the story's place in the whole feed, here 0 or 1, not its place
        // among the stories the reader shows.
        const std::string at = value.topStory.id + " at " + std::to_string(c.secondOnTop ? 1 : 0);
        EXPECT_EQ(clicksAndShowing(),
                  (std::vector<std::string>{"post:ClickOnStory " + at, "event:click " + at, "showing:true"}));
        // The reader must be asserted here, as the lines below dereference it.
        auto reader = std::dynamic_pointer_cast<Reader>(entry().stackReader);
        ASSERT_TRUE(reader);
        EXPECT_EQ(root->presentedViewController(), reader);
        EXPECT_EQ(readerStoryIDs(), c.stories);
        // Counted among the reader's own stories: in {1, 2, 4} the opened story 2 is at 1, and in
        // {1, 4} story 1 is at 0.
        EXPECT_EQ(reader->storyIndex(), c.index);
        EXPECT_EQ(reader->feed(), "a");
        EXPECT_EQ(reader->source, StorySource::list);
        EXPECT_TRUE(entry().isReaderOpen());

        // Shown again while it is open: the click is reported, nothing else happens.
        log.clear();
        show(value);
        // The three are the click's post, the refusal and the click's event. The refusal in second
        // place shows that it does not wait for the queued event.
        EXPECT_EQ(clicksAndShowing().size(), 3u);
        EXPECT_EQ(clicksAndShowing()[1], "showing:false") << "told at once";
        EXPECT_EQ(entry().stackReader, reader);

        bool closed = false;
        entry().closeReader([&] { closed = true; });
        // At most ten steps of 0.5 on the queue's clock. Both conditions are awaited, because the
        // completion and the removal of the presented controller need not fall in the same step.
        for (int i = 0; i < 10 && !(closed && !root->presentedViewController()); ++i)
            platform::MainQueue::shared().advance(0.5);
        ASSERT_TRUE(closed);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(entry().stackReader);
    }
}

// A reader over a feed whose stories are all hidden from it would show nothing.
TEST_F(StackReader, ReaderWithNothingToShowIsNeitherPresentedNorKept) {
    // With a window present, the refusal below can be put down to the empty story list and not to
    // a lack of something to present on.
    openWindow();
    auto value = loadFeed(story("1", R"("hide_in_reader": true)"));
    log.clear();
    show(value);
    // The click is still reported although the story stays unopened: there is no storyUpdate line.
    EXPECT_EQ(log, (std::vector<std::string>{"post:ClickOnStory 1 at 0", "showing:false", "event:click 1 at 0"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(entry().stackReader);
    EXPECT_FALSE(entry().isReaderOpen());
}

} // namespace
} // namespace kestrevane::testing
