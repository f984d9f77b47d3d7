// What opens over a message on screen: stories (from the page, from a story, from a game),
// games (from the page, from a story slide over the message), host controllers; how the
// message is covered and uncovered; and what the host hears from the readers over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "KestrevaneSDK/core/GameReaderOpening.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMFullScreenContentPresentation.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "testing/ScopedService.h"
#include "testing/slide/PageTestHost.h"
#include "tests/messages/MessageShowTestSupport.h"

namespace kestrevane::testing {
namespace {

/// A game reader as the games area would make it: it runs its did-disappear hook once
/// dismissed.
class StandInGameReader final : public platform::ViewController {
public:
    // Stands for the message's side of the contract: the message passes this hook when it asks for
    // a game reader and relies on it to learn that the game has gone.
    std::function<void()> didDisappear;
    void viewWillDisappear(bool animated) override {
        platform::ViewController::viewWillDisappear(animated);
        // Notes whether the view goes because of a dismissal. A view can also disappear because
        // something else covers it, and the hook must not run then.
        leaving_ = isBeingDismissed();
    }
    void viewDidDisappear(bool animated) override {
        platform::ViewController::viewDidDisappear(animated);
        // The hook is emptied before it is called, so it runs at most once. The moved-out function
        // lives until the call returns, even if the call releases what held it.
        if (leaving_ && didDisappear) std::exchange(didDisappear, nullptr)();
    }

private:
    bool leaving_ = false;
};

/// The games area's side: records what was asked and makes stand-in readers.
class RecordingGameReaders final : public GameReaderOpening {
public:
    // Everything the message hands over is either noted or kept, so a test can check the request
    // first and then play the game's end by dismissing the returned reader.
    std::shared_ptr<platform::ViewController> makeGameReader(const GameOpening& game,
                                                             const std::shared_ptr<GameReaderHost>& host,
                                                             std::optional<platform::UserInfo> notificationInfo,
                                                             std::function<void()> didDisappear) override {
        // A request that carries notification info is marked: "g-1" becomes "g-1:info". That tells
        // a story slide's request from the page's.
        asked.push_back(game.gameID + (notificationInfo ? ":info" : ""));
        lastHost = host;
        auto reader = std::make_shared<StandInGameReader>();
        reader->didDisappear = std::move(didDisappear);
        return reader;
    }
    std::vector<std::string> asked;
    // Weak, so that noting the host does not keep a closed message alive.
    std::weak_ptr<GameReaderHost> lastHost;
};

class MessageOverTest : public InAppMessageShowTest {
public:
    void SetUp() override {
        InAppMessageShowTest::SetUp();
        auto& entry = Kestrevane::shared();
        // The host's callbacks each leave one text in the journal. Tests compare these texts in
        // order, which checks what was heard, how often and in which sequence.
        entry.storiesDidUpdated = [this](bool loaded, const StoriesType&) {
            journal.add(std::string("stories:") + (loaded ? "true" : "false"));
        };
        entry.onActionWith = [this](const std::string& link, ActionType type, std::optional<StoriesType>) {
            journal.add("action:" + link + (type == ActionType::game ? ":game" : ":other"));
        };
        entry.gameComplete = [this](const std::string& data, std::optional<platform::UserInfo>,
                                    std::optional<std::string> link) {
            // A missing link is written as a dash, so that it differs from an empty one.
            journal.add("gameComplete:" + data + ":" + link.value_or("-"));
        };
        entry.storyReaderDidClose = [this](const StoriesType&) { journal.add("storyReaderDidClose"); };
        // One story per outcome: 301 and 302 open, 303 loads but is hidden in the reader, and 304
        // answers with status 500.
        backend().route("GET", "/v2/story/301", BackendAnswer::json(pageStoryJSON("301", 2)));
        backend().route("GET", "/v2/story/302", BackendAnswer::json(pageStoryJSON("302", 3)));
        backend().route("GET", "/v2/story/303", BackendAnswer::json(pageStoryJSON("303", 1, {{"hide_in_reader", true}})));
        backend().route("GET", "/v2/story/304", BackendAnswer::empty(500));
    }

    /// A pop-up message "17" on screen.
    std::shared_ptr<IAMReader> messageOnScreen() {
        preloadMessages(nlohmann::json::array({showMessageJSON(17, {{"type", 2}, {"frequency_limit", 0}})}));
        EXPECT_EQ(showID("17"), true);
        // Drops what showing the message put in the journal, so a test compares just what comes
        // after.
        journal.clear();
        return currentReader();
    }
    /// Moves the clock and real time on until `done` holds (at most 10 s of the clock).
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            platform::MainQueue::shared().advance(0.1);
            waitFor(done, 0.05);
        }
        // Another half second passes even after success, so late events get a chance to show. The
        // condition is then asked again: one that held briefly and lapsed makes the result false.
        platform::MainQueue::shared().advance(0.5);
        platform::MainQueue::shared().runUntilIdle();
        return done();
    }
    /// What the host's callbacks heard (failure events of the story pages left out).
    std::vector<std::string> heardByCallbacks() const {
        // For example "event:..." is dropped while "stories:false" stays. The order of what
        // remains is kept.
        std::vector<std::string> heard;
        for (const auto& entry : journal.entries())
            if (entry.rfind("event:", 0) != 0) heard.push_back(entry);
        return heard;
    }
    // True once the presented controller is up and its animation has ended. A null presented
    // controller gives false, so callers can pass a story reader that does not exist yet.
    static bool settledOver(const std::shared_ptr<platform::ViewController>& presenter,
                            const std::shared_ptr<platform::ViewController>& presented) {
        return presented && presenter->presentedViewController() == presented && !presented->isBeingPresented();
    }
};

TEST_F(MessageOverTest, StoriesOpenOverTheMessage) {
    struct Case {
        const char* what;
        std::int64_t story;
        bool anotherOpen;  // a story reader (story 301) is over the message first
        bool opens;
        std::vector<std::string> heard;
    };
    // A hidden story still reports stories:true, since it did load, yet nothing opens. With
    // another reader already open, the host hears that one close before the new story is reported.
    const Case cases[] = {
        {"a story", 302, false, true, {"stories:true"}},
        {"a story hidden in the reader", 303, false, false, {"stories:true"}},
        {"a story that fails to load", 304, false, false, {"stories:false"}},
        {"another story reader is open", 302, true, true, {"storyReaderDidClose", "stories:true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = messageOnScreen();
        ASSERT_TRUE(message);
        // Stays empty in the cases without an earlier reader; lock() then gives null, and any
        // reader that appears counts as new.
        std::weak_ptr<Reader> first;
        if (c.anotherOpen) {
            message->showStory(301, 0);
            ASSERT_TRUE(until([&] { return settledOver(message, message->storyReader()); }));
            first = message->storyReader();
            journal.clear();
        }
        message->showStory(c.story, 1);
        // Two ends are possible. A story that does not open shows it by the first callback alone;
        // one that opens must be a different reader from the first and have finished coming on
        // screen.
        const bool settled = until([&] {
            auto reader = message->storyReader();
            return (!c.opens && !heardByCallbacks().empty()) ||
                   (reader && reader != first.lock() && settledOver(message, reader));
        });
        ASSERT_TRUE(settled);
        EXPECT_EQ(heardByCallbacks(), c.heard);
        auto reader = message->storyReader();
        if (!c.opens) {
            EXPECT_FALSE(reader);
            EXPECT_FALSE(message->presentedViewController());
            EXPECT_FALSE(message->contentView()->controllerShowing());
        } else {
            ASSERT_TRUE(reader);
            // Checked through the weak pointer: being replaced is not enough, the earlier reader
            // must have been released by everyone.
            EXPECT_TRUE(first.expired()) << "the story reader before is gone";
            EXPECT_EQ(message->presentedViewController(), reader);
            ASSERT_TRUE(reader->stories);
            EXPECT_EQ(reader->stories->front()->serverID(), std::to_string(c.story));
            EXPECT_EQ(reader->startIndex, 1);
            EXPECT_EQ(Kestrevane::shared().startCardIndex, 0)
                << "the slide is this reader's: the host's next single story opens at its first";
            EXPECT_EQ(reader->source, StorySource::inAppMessages);
            EXPECT_TRUE(reader->isOpened());
            ASSERT_TRUE(message->presentContentTransitioningDelegate());
            EXPECT_EQ(message->presentContentTransitioningDelegate()->transitionStyle,
                      platform::ModalTransitionStyle::coverVertical);
            EXPECT_TRUE(message->contentView()->controllerShowing()) << "the message is covered";

            // From here on the journal holds the closing alone.
            journal.clear();
            reader->closeForAPI([] {});
            // The test lets go as well, so its own reference cannot be what keeps the reader alive
            // during the checks below.
            reader.reset();
            ASSERT_TRUE(until([&] { return !message->presentedViewController(); }));
            EXPECT_EQ(heardByCallbacks(), std::vector<std::string>{"storyReaderDidClose"});
            EXPECT_FALSE(message->storyReader());
            EXPECT_FALSE(message->presentedController());
            EXPECT_FALSE(message->contentView()->controllerShowing()) << "the message is uncovered";
        }
        // Whatever happened to the story, it must not have taken the message with it.
        EXPECT_EQ(currentReader(), message) << "the message stays on screen";
        message->dismissForAPI({});
        settle();
        journal.clear();
    }
}

TEST_F(MessageOverTest, GamesOpenOverTheMessageOrOverItsStory) {
    auto games = std::make_shared<RecordingGameReaders>();
    ScopedService<GameReaderOpening> registered(games);
    struct Case {
        const char* what;
        bool fromStorySlide;
    };
    const Case cases[] = {{"the page asks", false}, {"a story slide over the message asks", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        games->asked.clear();
        auto message = messageOnScreen();
        // The controller the game is expected to be presented by: the message itself, or the story
        // reader when the slide asked.
        std::shared_ptr<platform::ViewController> presenter = message;
        if (c.fromStorySlide) {
            message->showStory(302, 0);
            ASSERT_TRUE(until([&] { return settledOver(message, message->storyReader()); }));
            presenter = message->storyReader();
            ASSERT_TRUE(message->storyReader()->isOpened());
            // The game has to go over the story, so nothing else may be there yet to take its
            // place.
            ASSERT_FALSE(message->storyReader()->presentedViewController()) << "nothing over the story yet";
            // The slide's way in passes an opening with notification info, the page's way in
            // passes a Game. Both lead to the same game reader property on the message.
            message->openGame(GameOpening("g-1"), platform::UserInfo{{"from", std::string("slide")}});
        } else {
            message->openGame(Game("g-1"));
        }
        // Read straight after the request, before the clock moves: the message already knows its
        // game reader while the presentation is still to come.
        auto game = message->gameReader();
        EXPECT_EQ(games->asked.size(), 1u);
        ASSERT_TRUE(game);
        ASSERT_TRUE(until([&] { return settledOver(presenter, game); }));
        EXPECT_EQ(games->asked, std::vector<std::string>{c.fromStorySlide ? "g-1:info" : "g-1"});
        // The message is the game's host in both cases, even when a story reader presents the
        // game.
        EXPECT_EQ(games->lastHost.lock(), std::static_pointer_cast<GameReaderHost>(message));
        if (!c.fromStorySlide) {
            EXPECT_EQ(message->presentContentTransitioningDelegate()->transitionStyle,
                      platform::ModalTransitionStyle::crossDissolve);
            EXPECT_TRUE(message->contentView()->controllerShowing());
        }
        // The game reader leaves: the message forgets it and, when it covered the message, is
        // uncovered (also when the game leaves without animation, which asks for no animator).
        game->dismiss(c.fromStorySlide);
        // The strong reference is dropped after the dismissal has begun, so the expired check can
        // prove that neither the message nor the presenter still holds the game.
        std::weak_ptr<platform::ViewController> weakGame = game;
        game.reset();
        ASSERT_TRUE(until([&] { return !presenter->presentedViewController(); }));
        EXPECT_FALSE(message->gameReader());
        EXPECT_TRUE(weakGame.expired());
        if (!c.fromStorySlide) {
            EXPECT_FALSE(message->presentedController());
            EXPECT_FALSE(message->contentView()->controllerShowing());
        }
        // In the slide's case the story reader is still over the message and has to go first.
        if (auto story = message->storyReader()) {
            story->closeForAPI([] {});
            until([&] { return !message->presentedViewController(); });
        }
        message->dismissForAPI({});
        settle();
    }
}

/// Counts the log records that say `text`.
class CountingLogger final : public KSVLoggerProtocol {
public:
    explicit CountingLogger(std::string text) : text_(std::move(text)) {}
    // Listens at every level, so the text is found whatever level it is logged at.
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        // The three texts of a record are optional, so each is tested for presence before it is
        // searched.
        for (const auto* part : {&object.message, &object.warning, &object.error})
            if (*part && part->value().find(text_) != std::string::npos) ++count;
    }
    // Atomic, so a record logged from another thread does not race with the test reading the
    // count.
    std::atomic<int> count{0};

private:
    std::string text_;
};

TEST_F(MessageOverTest, WithoutGamesAGameOpensNothing) {
    ScopedService<GameReaderOpening> none(nullptr);  // a fresh stand-in: it has said nothing yet
    auto logger = std::make_shared<CountingLogger>("Game reader is not available");
    Kestrevane::shared().setLogger(logger);
    auto message = messageOnScreen();
    // Two requests, because the log line is expected for the first one and not again for the
    // second.
    message->openGame(Game("g-1"));
    message->openGame(Game("g-2"));
    settle();
    EXPECT_EQ(logger->count, 1) << "said once";
    EXPECT_FALSE(message->gameReader());
    EXPECT_FALSE(message->presentedViewController());
    // The refused request must leave no trace: a message that still thought itself covered would
    // stay so, with nothing on top whose leaving could uncover it.
    EXPECT_FALSE(message->presentedController());
    EXPECT_FALSE(message->contentView()->controllerShowing());
}

TEST_F(MessageOverTest, AGameEndTellsTheHostOrOpensItsStory) {
    struct Case {
        const char* what;
        std::optional<std::string> link;
        std::optional<GameStoryTarget> story;
        std::vector<std::string> heard;
        bool storyOpens;
    };
    // With a link the host hears the action first and then the completion. With a story it hears
    // neither of them, just that the story has loaded, and the story opens at the slide named in
    // the target.
    const Case cases[] = {
        {"a link", "https://example.com/prize", std::nullopt,
         {"action:https://example.com/prize:game", "gameComplete:{\"score\":3}:https://example.com/prize"}, false},
        {"a story", std::nullopt, GameStoryTarget{302, 2}, {"stories:true"}, true},
        {"neither", std::nullopt, std::nullopt, {"gameComplete:{\"score\":3}:-"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = messageOnScreen();
        message->gameReaderComplete("{\"score\":3}", std::nullopt, c.link, c.story);
        // The result is not checked here; if the wait runs out, the comparisons below fail and
        // show what was heard instead.
        until([&] {
            return !heardByCallbacks().empty() && (!c.storyOpens || settledOver(message, message->storyReader()));
        });
        EXPECT_EQ(heardByCallbacks(), c.heard);
        if (c.storyOpens) {
            ASSERT_TRUE(message->storyReader());
            EXPECT_EQ(message->storyReader()->startIndex, 2);
            message->storyReader()->closeForAPI([] {});
            until([&] { return !message->presentedViewController(); });
        }
        message->dismissForAPI({});
        settle();
        journal.clear();
    }
}

// A game over the message that ends with a story is still leaving when it says so: the story
// opens once the game has gone, not into a message that is still covered (where it was lost).
TEST_F(MessageOverTest, AStoryAskedForByALeavingGameOpensOnceTheGameHasGone) {
    auto games = std::make_shared<RecordingGameReaders>();
    ScopedService<GameReaderOpening> registered(games);
    auto message = messageOnScreen();
    message->openGame(Game("g-1"));
    auto game = message->gameReader();
    ASSERT_TRUE(game);
    // The game must be fully on screen first, so that the dismissal below is a real one with an
    // animation to wait for.
    ASSERT_TRUE(until([&] { return settledOver(message, game); }));
    // The end is reported while the game still covers the message, and the dismissal starts after
    // it. The request for slide 1 of story 302 has to outlast that dismissal.
    message->gameReaderComplete("{}", std::nullopt, std::nullopt, GameStoryTarget{302, 1});
    game->dismiss(true);
    // Released here so that the test does not hold the leaving game.
    game.reset();
    // Satisfied when the story is presented by the message itself, which cannot happen until the
    // game no longer occupies that place.
    ASSERT_TRUE(until([&] { return settledOver(message, message->storyReader()); }));
    EXPECT_EQ(message->storyReader()->startIndex, 1);
    EXPECT_EQ(heardByCallbacks(), std::vector<std::string>{"stories:true"});
    message->storyReader()->closeForAPI([] {});
    until([&] { return !message->presentedViewController(); });
}

// Two stories asked for before either answer: only the newer opens, and it is the reader the
// message keeps (an older answer presenting first left that reader on screen untracked).
TEST_F(MessageOverTest, OnlyTheNewestOfTwoStoryRequestsOpens) {
    auto message = messageOnScreen();
    // Neither the clock nor the test waits between the two requests, so the second is made while
    // the first is still open.
    message->showStory(301, 0);
    message->showStory(302, 1);
    ASSERT_TRUE(until([&] { return settledOver(message, message->storyReader()); }));
    // Gives an answer to the older request time to arrive and do harm before the state is read.
    settle();
    // What is on screen and what the message keeps must be the same reader.
    EXPECT_EQ(message->presentedViewController(), message->storyReader());
    EXPECT_EQ(message->storyReader()->startIndex, 1);
    // One report for two requests: the older one is dropped without telling the host.
    EXPECT_EQ(heardByCallbacks(), std::vector<std::string>{"stories:true"});
    message->storyReader()->closeForAPI([] {});
    until([&] { return !message->presentedViewController(); });
}

// A controller asked for while something covers the message goes to what covers it when that
// can present (a story reader, a game reader), else it is refused; the completion answers
// either way.
TEST_F(MessageOverTest, ControllersOverWhatCoversTheMessage) {
    auto games = std::make_shared<RecordingGameReaders>();
    ScopedService<GameReaderOpening> registered(games);
    struct Case {
        const char* what;
        // Puts something over the message and returns it, or returns null when the message is to
        // stay uncovered.
        std::function<std::shared_ptr<platform::ViewController>(MessageOverTest&, IAMReader&)> cover;
        bool shown;
    };
    const Case cases[] = {
        {"nothing", [](MessageOverTest&, IAMReader&) { return std::shared_ptr<platform::ViewController>(); }, true},
        {"a game reader",
         [](MessageOverTest& t, IAMReader& m) {
             m.openGame(Game("g-1"));
             auto game = m.gameReader();
             // The case gets a plain reference, while settledOver compares shared pointers, so the
             // message's own is fetched.
             auto self = m.shared_from_this();
             t.until([&] { return settledOver(self, game); });
             return game;
         },
         true},
        {"a host controller",
         [](MessageOverTest& t, IAMReader& m) {
             auto host = std::make_shared<platform::ViewController>();
             std::optional<bool> first;
             m.present(host, platform::ModalPresentationStyle::overFullScreen, platform::ModalTransitionStyle::crossDissolve,
                       [&](bool shown) { first = shown; });
             // Waiting for the answer before returning matters twice: the host controller must be
             // up before the next request, and the callback writes to a local of this lambda.
             t.until([&] { return first.has_value() && !host->isBeingPresented(); });
             EXPECT_EQ(first, true);
             return host;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = messageOnScreen();
        auto covering = c.cover(*this, *message);
        auto extra = std::make_shared<platform::ViewController>();
        std::optional<bool> answer;
        message->present(extra, platform::ModalPresentationStyle::overFullScreen,
                         platform::ModalTransitionStyle::crossDissolve, [&](bool shown) { answer = shown; });
        // A refused controller is not being presented at any time, so in that case the wait ends
        // as soon as the answer is in.
        until([&] { return answer.has_value() && !extra->isBeingPresented(); });
        EXPECT_EQ(answer, c.shown);
        // The cast gives both branches the same type. Without a cover the message presents;
        // otherwise whatever covers it is expected to.
        auto expectedPresenter = covering ? covering : std::static_pointer_cast<platform::ViewController>(message);
        // Comparing with the flag checks both outcomes: when refused, the extra controller must
        // not be up, even though the completion ran.
        EXPECT_EQ(expectedPresenter->presentedViewController() == extra, c.shown);
        if (!covering) {
            EXPECT_TRUE(message->contentView()->controllerShowing());
        }
        // Takes away what covers the message without animation first, so the message's own close
        // that follows finds it uncovered.
        message->dismiss(false);
        settle();
        message->dismissForAPI({});
        settle();
        journal.clear();
    }
}

// The page asks to close its message while the story it opened covers it, or while that
// story is on its way out: the message closes once it is uncovered, not the story in its place,
// and the request is not lost.
TEST_F(MessageOverTest, APageClosingItsCoveredMessageClosesItOnceUncovered) {
    // The same request is made at two moments: with the story fully up, and with the story's
    // dismissal already running.
    for (const bool whileLeaving : {false, true}) {
        SCOPED_TRACE(whileLeaving ? "the story on its way out" : "the story on screen");
        auto message = messageOnScreen();
        ASSERT_TRUE(message);
        message->showStory(301, 0);
        ASSERT_TRUE(until([&] { return settledOver(message, message->storyReader()); }));
        auto story = message->storyReader();
        if (!whileLeaving) {
            // With the story up the request changes nothing visible. It has to be remembered,
            // since the test does not repeat it after closing the story.
            message->closeMessage();
            settle();
            EXPECT_EQ(message->presentedViewController(), story) << "the story stays";
            EXPECT_EQ(currentReader(), message) << "the covered message stays";
        }
        story->closeForAPI([] {});
        if (whileLeaving) {
            // Makes sure the request really falls into the dismissal: the clock has not moved
            // since the close, so the story is still leaving.
            ASSERT_TRUE(story->isBeingDismissed());
            message->closeMessage();
        }
        story.reset();
        // No further call asks for this close; the story's leaving must set off the remembered
        // one.
        ASSERT_TRUE(until([&] { return !currentReader(); })) << "the message closed once uncovered";
        // The test still holds the message, so letting go of the reader is not proof enough: it
        // must also have left the screen.
        EXPECT_FALSE(message->presentingViewController());
        journal.clear();
    }
}

// The host closes the readers while something the message opened covers it: what covers it
// goes, then the message; the host hears the message close once and its completion once. Also
// when what covers it is still coming on screen or already leaving, and when the host asks twice.
TEST_F(MessageOverTest, TheHostsCloseTakesWhatCoversTheMessageThenTheMessage) {
    auto games = std::make_shared<RecordingGameReaders>();
    ScopedService<GameReaderOpening> registered(games);
    // An assertion that fails in here ends this lambda and not the test, so the caller has to
    // check for failures after calling it.
    auto storyOnScreen = [](MessageOverTest& t, IAMReader& m) {
        m.showStory(301, 0);
        auto self = m.shared_from_this();
        ASSERT_TRUE(t.until([&] { return settledOver(self, m.storyReader()); }));
    };
    struct Case {
        const char* what;
        std::function<void(MessageOverTest&, IAMReader&)> cover;
        int closes;  // how often the host asks
    };
    // The covers differ in state as well as in kind: settled, still arriving, already leaving, and
    // two deep with a game on top of a story. The close has to work its way down through each of
    // them.
    const Case cases[] = {
        {"a story on screen", storyOnScreen, 1},
        {"a story on screen, the host asking twice", storyOnScreen, 2},
        {"a story still coming on screen",
         [](MessageOverTest&, IAMReader& m) {
             m.showStory(301, 0);
             // The story's content arrives in real time; its presentation runs on the clock,
             // which stands still here.
             ASSERT_TRUE(waitFor([&] { return m.storyReader() && m.storyReader()->isBeingPresented(); }));
         },
         1},
        {"a story on its way out",
         [storyOnScreen](MessageOverTest& t, IAMReader& m) {
             storyOnScreen(t, m);
             m.storyReader()->closeForAPI([] {});
             ASSERT_TRUE(m.storyReader() && m.storyReader()->isBeingDismissed());
         },
         1},
        {"a game over a story",
         [storyOnScreen](MessageOverTest& t, IAMReader& m) {
             storyOnScreen(t, m);
             m.openGame(GameOpening("g-1"), platform::UserInfo{{"from", std::string("slide")}});
             auto story = m.storyReader();
             auto game = m.gameReader();
             ASSERT_TRUE(t.until([&] { return settledOver(story, game); }));
         },
         1},
        {"a game",
         [](MessageOverTest& t, IAMReader& m) {
             m.openGame(Game("g-1"));
             auto self = m.shared_from_this();
             auto game = m.gameReader();
             ASSERT_TRUE(t.until([&] { return settledOver(self, game); }));
         },
         1},
        {"a host controller",
         [](MessageOverTest& t, IAMReader& m) {
             auto host = std::make_shared<platform::ViewController>();
             std::optional<bool> shown;
             m.present(host, platform::ModalPresentationStyle::overFullScreen, platform::ModalTransitionStyle::crossDissolve,
                       [&](bool answer) { shown = answer; });
             ASSERT_TRUE(t.until([&] { return shown.has_value() && !host->isBeingPresented(); }));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = messageOnScreen();
        ASSERT_TRUE(message);
        // Stops the test if the cover could not be set up; otherwise the case would go on to close
        // a message with nothing over it.
        ASSERT_NO_FATAL_FAILURE(c.cover(*this, *message));
        ASSERT_TRUE(message->presentedViewController()) << "something covers the message";
        // Setting up may already have been heard by the host, for example a story loading, and
        // must not count as part of the close.
        journal.clear();
        int completions = 0;
        // The requests follow one another without the clock moving, so the second arrives while
        // the first is still at work. Both completions have to run.
        for (int i = 0; i < c.closes; ++i) Kestrevane::shared().closeReader([&] { ++completions; });
        // Waits for the completions and for an empty root together: a completion that ran too
        // early would not end the wait on its own.
        ASSERT_TRUE(until([&] { return completions == c.closes && !root->presentedViewController(); }))
            << "the message stayed on screen";
        settle();
        EXPECT_EQ(completions, c.closes) << "each close completes once";
        EXPECT_FALSE(currentReader()) << "the library holds no message reader";
        EXPECT_FALSE(message->presentingViewController()) << "the message left the screen";
        EXPECT_FALSE(message->presentedViewController()) << "nothing it opened stays";
        // Counted rather than compared as a whole, since the other entries depend on what covered
        // the message, such as a story reader closing.
        const auto heard = journal.entries();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "didClose"), 1)
            << "the host hears the message close once";
        journal.clear();
    }
}

// The host closes the readers while the person's own close of the message is still moving it
// away: the host's close waits for it and completes once the message has gone, although the
// library lets the reader go as soon as it has closed.
TEST_F(MessageOverTest, TheHostsCloseDuringThePersonsCloseCompletes) {
    // The message is held strongly in the inner block alone. After it, the test must not be the
    // one keeping the reader alive, as that would hide a close that loses its completion with the
    // reader.
    std::weak_ptr<IAMReader> gone;
    {
        auto message = messageOnScreen();
        ASSERT_TRUE(message);
        gone = message;
        message->closeTouch();
        // The person's close has begun, but the clock stands still, so the host's close below
        // meets the message halfway out.
        ASSERT_TRUE(message->isBeingDismissed());
    }
    int completions = 0;
    Kestrevane::shared().closeReader([&] { ++completions; });
    EXPECT_TRUE(until([&] { return completions == 1; })) << "the host's close never completed";
    settle();
    // Asked again after settling, to catch a completion that runs a second time.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(root->presentedViewController());
    const auto heard = journal.entries();
    // Two closes were asked for, the person's and the host's, but the message leaves once and is
    // reported once.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "didClose"), 1);
}

// A host sheet over the message swiped away uncovers it; a swipe let go of keeps it covered.
TEST_F(MessageOverTest, ASwipedAwaySheetUncoversTheMessage) {
    for (const bool completes : {true, false}) {
        SCOPED_TRACE(completes ? "swiped away" : "swipe let go of");
        auto message = messageOnScreen();
        auto sheet = std::make_shared<platform::ViewController>();
        std::optional<bool> shown;
        message->present(sheet, platform::ModalPresentationStyle::pageSheet, platform::ModalTransitionStyle::coverVertical,
                         [&](bool answer) { shown = answer; });
        // The swipe has to start from a sheet that has finished coming up, and the answer must be
        // in before its local goes out of use.
        until([&] { return shown.has_value() && !sheet->isBeingPresented(); });
        ASSERT_EQ(shown, true);
        ASSERT_TRUE(message->contentView()->controllerShowing());

        // The test does not call dismiss here, so the message has to notice the sheet's leaving
        // from the swipe itself. The flag decides whether the swipe goes through or is let go of.
        ASSERT_TRUE(sheet->presentationController()->simulateInteractiveDismissal(completes));
        settle();
        // The flag is inverted in these three checks: a completed swipe leaves no sheet, no cover
        // and no kept controller, while an abandoned one leaves them as they were.
        EXPECT_EQ(message->presentedViewController() == sheet, !completes);
        EXPECT_EQ(message->contentView()->controllerShowing(), !completes) << "covered exactly while the sheet is up";
        EXPECT_EQ(message->presentedController() == sheet, !completes);
        if (!completes) {
            EXPECT_EQ(sheet->view()->alpha(), 1) << "a sheet whose swipe was let go of stays visible";
            // The sheet that survived its swipe is now dismissed in the ordinary way, which shows
            // that the abandoned swipe did not stop the message from noticing a later close.
            sheet->dismiss(true);
            settle();
            EXPECT_FALSE(message->contentView()->controllerShowing());
        }
        message->dismissForAPI({});
        settle();
        journal.clear();
    }
}

} // namespace
} // namespace kestrevane::testing
