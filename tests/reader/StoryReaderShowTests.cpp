// Single stories and onboarding feeds shown through the entry object's public operations
// against the local backend: the reader built for the answer and presented over the target,
// the host told in order, the refusals (silent or reported), a second single story replacing
// an open one through the custom close, and the onboarding list filtered before it is shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/slide/PageTestHost.h"
#include "tests/reader/ReaderTestSupport.h"

namespace kestrevane::testing {
namespace {

using Outcome = std::shared_ptr<std::optional<bool>>;

// Runs the entry object's show operations against the backend of ReaderTest. Each show hands back
// an Outcome, which stays empty until the completion runs and then holds its answer; settle waits
// for that. Completions, host callbacks and failure posts write to the same log, so a test can
// compare their order as one list.
class StoryReaderShow : public ReaderTest {
protected:
    void SetUp() override {
        // Opened-story records of their own, so that no test sees another's.
        defaultsFile = std::filesystem::temp_directory_path() /
                       ("reader-show-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
        // The path is set before the base SetUp, so that the library it starts already uses this
        // file. A file left by an earlier run with the same process id and test is removed first.
        std::filesystem::remove(defaultsFile);
        platform::UserDefaults::setStandardFilePath(defaultsFile.string());
        ReaderTest::SetUp();
        entry().storiesDidUpdated = [this](bool success, const StoriesType& type) {
            log.push_back(std::string("updated(") + (success ? "true" : "false") + ")");
            updatedTypes.push_back(type);
        };
        entry().storyReaderWillShow = [this](const StoriesType&) { log.push_back("host.willShow"); };
        entry().storyReaderDidClose = [this](const StoriesType&) { log.push_back("host.didClose"); };
        failures = platform::NotificationCenter::defaultCenter().addObserver(
            "StoryFailure", [this](const platform::Notification& n) {
                log.push_back("StoryFailure(" + platform::userInfoValue<std::string>(n.userInfo, "message").value_or("") +
                              ")");
            });
    }
    // Takes things down in the reverse order: the base TearDown still advances the clock and lets
    // the cache index save, so the defaults go back to the standard path only after it, and the
    // file is removed last.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(failures);
        ReaderTest::TearDown();
        platform::UserDefaults::setStandardFilePath(std::nullopt);
        std::filesystem::remove(defaultsFile);
    }

    /// The backend answers story `id` (two slides) with `flags`; its layout is cached.
    void serveStory(const std::string& id, const nlohmann::json& flags = {}) {
        // Called for the layout it caches; the story it returns is dropped, as the reader gets its
        // own from the answer.
        makeStory(id);
        api.route("GET", "/v2/story/" + id, BackendAnswer::json(pageStoryJSON(id, 2, flags)));
    }
    Outcome showSingle(const std::string& id, bool once = false, std::shared_ptr<platform::ViewController> from = nullptr) {
        // Shared with the completion, which may run long after this call has returned or the
        // caller has stopped looking.
        auto outcome = std::make_shared<std::optional<bool>>();
        auto complete = [this, outcome](bool shown) {
            EXPECT_FALSE(outcome->has_value()) << "completed twice";
            *outcome = shown;
            log.push_back(std::string("complete(") + (shown ? "true" : "false") + ")");
        };
        if (!from) from = root;
        if (once)
            entry().showStoryOnce(id, from, std::nullopt, complete);
        else
            entry().showStory(id, from, std::nullopt, complete);
        return outcome;
    }
    // The tags are fixed to "news", which the onboarding test looks for in the request.
    Outcome showOnboarding(const std::string& feed, int limit) {
        auto outcome = std::make_shared<std::optional<bool>>();
        entry().showOnboardings(feed, limit, root, std::vector<std::string>{"news"}, std::nullopt, [this, outcome](bool shown) {
            EXPECT_FALSE(outcome->has_value()) << "completed twice";
            *outcome = shown;
            log.push_back(std::string("complete(") + (shown ? "true" : "false") + ")");
        });
        return outcome;
    }
    /// Lets answers arrive and transitions end until `outcome` is known.
    bool settle(const Outcome& outcome) {
        // Alternates the two clocks: up to 0.1 s of real time for an answer, then 0.5 s of virtual
        // time for a transition, since a show needs both. Forty rounds bound it to about 4 s of
        // waiting and 20 s on the virtual clock.
        for (int i = 0; i < 40 && !outcome->has_value(); ++i) {
            waitFor([&] { return outcome->has_value(); }, 0.1);
            advance(0.5);
        }
        // Lets what follows the completion, such as the rest of a transition, end before the test
        // looks at the screen.
        advance(1);
        return outcome->has_value();
    }
    std::shared_ptr<Reader> shownReader() const {
        auto top = root->presentedViewController();
        // Null when nothing is presented and also when the root presents a controller that is not
        // a Reader.
        return std::dynamic_pointer_cast<Reader>(top);
    }
    /// The last request for a path starting with `prefix`.
    std::optional<RecordedRequest> lastRequestFor(const std::string& prefix) const {
        auto all = api.requests("GET", RouteMatch::prefix(prefix));
        if (all.empty()) return std::nullopt;
        return all.back();
    }
    std::vector<std::string> storyIDs(const Reader& reader) const {
        std::vector<std::string> ids;
        for (const auto& story : reader.stories.value_or(std::vector<std::shared_ptr<Story>>{}))
            ids.push_back(story->serverID());
        return ids;
    }

    std::filesystem::path defaultsFile;
    std::vector<StoriesType> updatedTypes;
    platform::NotificationCenter::Token failures = 0;
};

TEST_F(StoryReaderShow, ASingleStoryOpensAtTheSlideAskedForAndTellsTheHostInOrder) {
    serveStory("301");
    // The index is left on the entry object before the show. It has to be taken and set back to 0
    // within the call, or a later show would open at it too.
    entry().startCardIndex = 1;
    auto shown = showSingle("301");
    EXPECT_EQ(entry().startCardIndex, 0) << "the slide index goes with this request";
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(*shown, true);
    EXPECT_EQ(log, (std::vector<std::string>{"updated(true)", "host.willShow", "complete(true)"}))
        << "the host hears of the stories before the reader is on screen";
    ASSERT_EQ(updatedTypes.size(), 1u);
    EXPECT_TRUE(updatedTypes[0].isSingle());

    auto reader = shownReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(entry().singleReader, reader);
    EXPECT_TRUE(entry().showSingleReader);
    EXPECT_EQ(storyIDs(*reader), (std::vector<std::string>{"301"}));
    EXPECT_EQ(reader->source, StorySource::single);
    EXPECT_EQ(reader->startIndex, 1);
    EXPECT_EQ(reader->currentPage()->cardIndex(), 1);
    // The entry object is the delegate here and not the recording owner, which is why the log
    // holds host lines and no owner lines.
    EXPECT_EQ(reader->delegate().get(), &entry());
    ASSERT_TRUE(lastRequestFor("/v2/story/301"));
    EXPECT_EQ(lastRequestFor("/v2/story/301")->queryValue("once"), std::nullopt);

    // Closed from code: the entry object forgets it before its caller hears back.
    log.clear();
    bool forgotten = false;
    // The callback notes the state at the moment it runs; looking after the advance would not show
    // whether the reader was forgotten before or after it.
    entry().closeReader([&] { forgotten = entry().singleReader == nullptr; });
    advance(2);
    EXPECT_TRUE(forgotten);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(log.back(), "host.didClose");
    ASSERT_EQ(closeEvents.size(), 1u);
    EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);
}

TEST_F(StoryReaderShow, RefusedSingleStoriesShowNothingAndLeaveTheNextShowFree) {
    // Each case arranges its own answer or target and names the whole log it expects, in order.
    // The order differs by case: a hidden story completes before the update is reported, a failed
    // request after it, and a refusal for once reports no update.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool once;
        std::vector<std::string> expected;
    };
    const std::string busy = "Attempt to present single reader on target which is already presenting "
                             "kestrevane::platform::ViewController";
    const Case cases[] = {
        {"once, opened by the backend", [this] { serveStory("302", {{"is_opened", true}}); }, true,
         {"complete(false)"}},
        {"once, opened on this device",
         [this] {
             serveStory("302");
             // Story 302 is served without flags here, so only this record can cause the refusal.
             // It outlives the case, but the cases after it show without once.
             LocalDataManager::shared().markOpened("302");
         },
         true, {"complete(false)"}},
        {"hidden from the reader", [this] { serveStory("302", {{"hide_in_reader", true}}); }, false,
         {"complete(false)", "updated(true)"}},
        {"request failure", [this] { api.route("GET", "/v2/story/302", BackendAnswer::empty(500)); },
         false, {"updated(false)", "complete(false)"}},
        {"target already presenting",
         [this] {
             serveStory("302");
             root->present(std::make_shared<platform::ViewController>(), false);
         },
         false, {"StoryFailure(" + busy + ")", "complete(false)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The backend's record grows over the cases, so the busy target is judged by the
        // difference and not by the total.
        const auto requestsBefore = api.requests("GET", RouteMatch::prefix("/v2/story/302")).size();
        log.clear();
        auto shown = showSingle("302", c.once);
        ASSERT_TRUE(settle(shown));
        // Failure posts with other messages may join the log; only the refusal of a busy target is
        // part of the comparison.
        std::erase_if(log, [](const std::string& line) { return line.rfind("StoryFailure", 0) == 0 && line.find("Attempt") == std::string::npos; });
        EXPECT_EQ(log, c.expected);
        EXPECT_FALSE(entry().showSingleReader);
        EXPECT_EQ(entry().singleReader, nullptr);
        // An expected list that starts with a StoryFailure marks the busy target: it is refused
        // before any request, and its controller has to go so that the shows after it find root
        // free.
        if (c.expected.front().rfind("StoryFailure", 0) == 0) {
            EXPECT_EQ(api.requests("GET", RouteMatch::prefix("/v2/story/302")).size(), requestsBefore) << "no request";
            root->presentedViewController()->dismiss(false);
            advance(1);
        } else {
            EXPECT_EQ(root->presentedViewController(), nullptr);
        }
    }

    // None of them holds anything: a plain show goes through.
    serveStory("303");
    log.clear();
    auto shown = showSingle("303");
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(*shown, true);
    entry().closeReader(nullptr);
    advance(2);
}

TEST_F(StoryReaderShow, ASecondSingleStoryClosesTheOpenOneFirstAndKeepsItsOwnOnceFlag) {
    serveStory("301");
    serveStory("302");
    auto first = showSingle("301");
    ASSERT_TRUE(settle(first));
    auto firstReader = shownReader();
    ASSERT_TRUE(firstReader);
    advance(1);
    log.clear();

    // Asked while the first reader is open. The show has to close that reader before it presents,
    // and carry the once flag across the wait.
    auto second = showSingle("302", true);
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(*second, true);
    ASSERT_EQ(closeEvents.size(), 1u);
    EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);
    // The closed reader's rows may still be on their way to the backend.
    auto closeRow = [&]() -> std::optional<StatisticService::Row> {
        // In a reading row the event code comes first and the story id third. Codes 1 and 2 are
        // both accepted here, so that a wrong code shows up as a failed comparison below and not
        // as a missing row.
        for (const auto& row : readingRows())
            if (row.size() > 2 && row[2] == 301 && (row[0] == 1 || row[0] == 2)) return row;
        return std::nullopt;
    };
    waitFor([&] { return closeRow().has_value(); }, 5);
    ASSERT_TRUE(closeRow());
    EXPECT_EQ((*closeRow())[0], 1) << "a replaced single reader closes with code 1";
    EXPECT_FALSE(firstReader->isOpened());
    auto secondReader = shownReader();
    ASSERT_TRUE(secondReader);
    EXPECT_NE(secondReader, firstReader);
    EXPECT_EQ(storyIDs(*secondReader), (std::vector<std::string>{"302"}));
    ASSERT_TRUE(lastRequestFor("/v2/story/302"));
    EXPECT_EQ(lastRequestFor("/v2/story/302")->queryValue("once"), "1") << "the caller's once flag survives the close";
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete(true)"), 1);
    entry().closeReader(nullptr);
    advance(2);
}

// Two single stories asked before the first was shown: whenever the second is asked, only
// the newest shows, and the reader on screen is the one the entry object holds.
TEST_F(StoryReaderShow, OfTwoShowsInFlightOnlyTheNewerShowsAndStaysHeld) {
    // The moments differ in what the newer show finds: a request, a built reader that is not yet
    // shown, or an open reader. In the first two the older show completes with false; in the last
    // it has already completed with true.
    enum class SecondAsked { beforeAnyAnswer, afterTheFirstAnswerBeforeItsReaderShows, onceTheFirstIsOnScreen };
    struct Case {
        const char* name;
        SecondAsked when;
        bool firstShown;
    };
    const Case cases[] = {
        {"before any answer", SecondAsked::beforeAnyAnswer, false},
        {"between the first answer and its presentation", SecondAsked::afterTheFirstAnswerBeforeItsReaderShows, false},
        {"once the first reader is on screen", SecondAsked::onceTheFirstIsOnScreen, true},
    };
    serveStory("301");
    serveStory("302");
    // Kept so that the wrapper below can pass the call on and so that the fixture's handler can be
    // put back after each case.
    auto updated = entry().storiesDidUpdated;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeEvents.clear();
        Outcome second;
        if (c.when == SecondAsked::afterTheFirstAnswerBeforeItsReaderShows) {
            entry().storiesDidUpdated = [&](bool success, const StoriesType& type) {
                updated(success, type);
                // The second show reports an update of its own through this same handler; without
                // the check it would start a third show, and then more.
                if (!second) second = showSingle("302");
            };
        }
        auto first = showSingle("301");
        if (c.when == SecondAsked::beforeAnyAnswer) second = showSingle("302");
        if (c.when == SecondAsked::onceTheFirstIsOnScreen) {
            ASSERT_TRUE(settle(first));
            second = showSingle("302");
        }
        ASSERT_TRUE(settle(first));
        ASSERT_TRUE(second);
        ASSERT_TRUE(settle(second));
        // The wrapper refers to locals of this round, so it has to go before they do.
        entry().storiesDidUpdated = updated;
        EXPECT_EQ(*first, c.firstShown);
        EXPECT_EQ(*second, true);

        auto shown = shownReader();
        ASSERT_TRUE(shown);
        EXPECT_EQ(storyIDs(*shown), (std::vector<std::string>{"302"}));
        EXPECT_EQ(shown->presentedViewController(), nullptr) << "one reader on screen";
        EXPECT_EQ(entry().singleReader, shown) << "the reader on screen is held";
        EXPECT_TRUE(entry().showSingleReader);
        EXPECT_TRUE(shown->isOpened());
        EXPECT_EQ(closeEvents.size(), c.firstShown ? 1u : 0u) << "only a reader that was shown reports its close";

        entry().closeReader(nullptr);
        advance(2);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(entry().singleReader, nullptr);
    }
}

// Every single-show entry shows the story over its target; a second show of the same entry
// while the first reader is on screen closes that reader (code 1) and shows the new story.
TEST_F(StoryReaderShow, EverySingleShowFormShowsAndReplacesAnOpenSingleReader) {
    using Show = void (Kestrevane::*)(const std::string&, std::shared_ptr<platform::ViewController>, bool,
                                      std::optional<PanelSettings>);
    // The five forms share one signature, so a member pointer runs the same steps on each. The
    // host's form takes a completion as well and is tried after the loop.
    struct Form {
        const char* name;
        Show show;
    };
    const Form forms[] = {
        {"reader", &Kestrevane::showSingleForReader},
        {"game reader", &Kestrevane::showSingleForGameReader},
        {"banner view", &Kestrevane::showSingleForBannerView},
        {"user-story list", &Kestrevane::showSingleForStoryUGCView},
        {"story list", &Kestrevane::showSingleForStoryView},
    };
    serveStory("311");
    serveStory("312");
    // Mixed values, so that settings lost on the way and replaced by all true or all false would
    // show.
    const PanelSettings panel{true, false, true};
    // These forms have no completion to settle on, so this polls the screen, up to 40 rounds. It
    // compares the story id because the reader being replaced can still be on screen while the new
    // story is on its way. Null when time runs out.
    auto shownHolding = [&](const std::string& id) {
        std::shared_ptr<Reader> found;
        for (int i = 0; i < 40 && !found; ++i) {
            waitFor([&] { return entry().singleReader != nullptr; }, 0.1);
            advance(0.5);
            if (auto shown = shownReader(); shown && storyIDs(*shown) == std::vector<std::string>{id}) found = shown;
        }
        return found;
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        closeEvents.clear();
        entry().startCardIndex = 1;
        (entry().*form.show)("311", root, false, panel);
        auto first = shownHolding("311");
        ASSERT_TRUE(first) << "held " << (entry().singleReader != nullptr) << " flag " << entry().showSingleReader
                           << " top " << (root->presentedViewController() ? root->presentedViewController()->typeName() : "none")
                           << " log " << ::testing::PrintToString(log);
        EXPECT_EQ(entry().singleReader, first);
        EXPECT_EQ(first->source, StorySource::single);
        EXPECT_EQ(first->panelSettings, panel);
        EXPECT_EQ(first->startIndex, 1);
        EXPECT_EQ(entry().startCardIndex, 0);
        advance(1);

        (entry().*form.show)("312", root, false, std::nullopt);
        auto second = shownHolding("312");
        ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_FALSE(first->isOpened());
        ASSERT_EQ(closeEvents.size(), 1u);
        EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);
        EXPECT_EQ(entry().singleReader, second);
        EXPECT_TRUE(entry().showSingleReader);

        // A busy target is reported as for the host's form.
        entry().closeReader(nullptr);
        advance(2);
        root->present(std::make_shared<platform::ViewController>(), false);
        advance(0.1);
        log.clear();
        (entry().*form.show)("311", root, false, std::nullopt);
        // No time passes between the call and this check, so the refusal has to be reported within
        // the call, and as the only line.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("StoryFailure(Attempt to present single reader on target", 0), 0u) << log[0];
        root->dismiss(false);
        advance(1);
        // The next form can show only over a free root, so the test stops here if the controller
        // is still up.
        ASSERT_EQ(root->presentedViewController(), nullptr);
    }

    // The host's entry completes with the outcome.
    auto outcome = std::make_shared<std::optional<bool>>();
    entry().showSingleForHostDelegate("311", root, false, std::nullopt, [outcome](bool shown) { *outcome = shown; });
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(*outcome, true);
    entry().closeReader(nullptr);
    advance(2);
}

TEST_F(StoryReaderShow, ATargetThatBeganPresentingMeanwhileDropsTheUnshownReader) {
    serveStory("301");
    // The answer arrives and the reader is built; told so, the host presents something before
    // the reader is shown.
    auto updated = entry().storiesDidUpdated;
    // The handler runs after the answer and before the reader is presented, as the order in the
    // first test shows, so this is the gap in which the target can become busy.
    entry().storiesDidUpdated = [&](bool success, const StoriesType& type) {
        updated(success, type);
        root->present(std::make_shared<platform::ViewController>(), false);
    };
    auto shown = showSingle("301");
    ASSERT_TRUE(settle(shown));
    // Put back before the second try, or the handler would make root busy again and that show
    // would fail too.
    entry().storiesDidUpdated = updated;
    EXPECT_EQ(*shown, false);
    EXPECT_EQ(entry().singleReader, nullptr);
    EXPECT_FALSE(entry().showSingleReader) << "nothing is open, so nothing refuses the next show";
    root->presentedViewController()->dismiss(false);
    advance(1);

    log.clear();
    auto again = showSingle("301");
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(*again, true);
    entry().closeReader(nullptr);
    advance(2);
}

TEST_F(StoryReaderShow, AStoryASlideAsksForClosesItsReaderAndOpensAtTheSlideAskedFor) {
    serveStory("305");
    auto list = makeReader(2);
    // makeReader set the recording owner, which only logs a request for a story. With the entry
    // object as delegate the request is carried out.
    list->setDelegate(entry().shared_from_this());
    present(list);
    advance(1);
    // Presenting the list may already have recorded rows, so the close is looked for from this
    // index on.
    const auto rowsBefore = readingRows().size();

    list->openStory(305, 1);
    std::shared_ptr<Reader> single;
    for (int i = 0; i < 40 && !single; ++i) {
        waitFor([&] { return entry().singleReader != nullptr; }, 0.1);
        advance(0.5);
        // The list can still be on screen while it closes, so a reader counts only when it is
        // another one.
        if (auto shown = shownReader(); shown && shown != list) single = shown;
    }
    ASSERT_TRUE(single);
    EXPECT_FALSE(list->isOpened());
    ASSERT_EQ(closeEvents.size(), 1u);
    EXPECT_EQ(closeEvents[0].action, CloseStoryAction::custom);
    waitFor([&] { return readingRows().size() > rowsBefore; }, 5);  // flushed rows may be on their way
    const auto rows = readingRows();
    ASSERT_GT(rows.size(), rowsBefore);
    // readingRows gives sent rows before pending ones, so the row at rowsBefore is the first
    // recorded after the request: with 3 rows before, it is rows[3].
    EXPECT_EQ(rows[rowsBefore][0], 2) << "the close for a story asked for is reading event 2";
    EXPECT_EQ(storyIDs(*single), (std::vector<std::string>{"305"}));
    EXPECT_EQ(single->startIndex, 1);
    EXPECT_EQ(entry().startCardIndex, 0);
    entry().closeReader(nullptr);
    advance(2);
}

// Single stories shown and readers closed in any order, with answers arriving and transitions
// running in between: every caller hears back exactly once, every reader that was on screen
// reports its close once, and what stays on screen is what the entry object holds.
TEST_F(StoryReaderShow, EveryShowAndCloseCompletesOnceInEveryOrder) {
    // 'S' shows the next story, 'C' closes every reader; 'a' lets every answer in and what it
    // queued run (no time passes), 'w' lets 10 ms pass, 'm' 100 ms (a transition takes 300 ms),
    // 'E' 2 s (every transition ends).
    const char* sequences[] = {
        "SSC",       "SwSwC",     "SaSC",      "SaSwC",      "SaSmC",     "SaSmmmC",    "SaSaC",
        "SaESC",     "SaESwC",    "SaESmC",    "SaESmmmC",   "SaESmmmmaC", "SaESmmmmamC", "SaESaESC",
        "SC",        "SaC",       "SamC",      "SaEC",       "CS",        "CaS",        "SaECS",
        "SaECmS",    "SaECaS",    "SCS",       "SaECSC",     "SSSC",      "SaESaESaC",  "SaCSmC",
    };
    for (const char* id : {"321", "322", "323", "324"}) serveStory(id);
    for (const char* sequence : sequences) {
        SCOPED_TRACE(sequence);
        closeEvents.clear();
        log.clear();
        std::vector<Outcome> shows;
        // Counters and not flags, so that a close that completes twice reads 2 and fails.
        std::vector<std::shared_ptr<int>> closes;
        int next = 0;
        // "SaSC", for instance, shows 321, lets its answer in, shows 322 and closes: two outcomes
        // and one close counter are then checked.
        for (const char* step = sequence; *step; ++step) {
            switch (*step) {
            // The remainder is taken first: the shows ask for 321, 322, 323 and so on, and a fifth
            // would start over at 321.
            case 'S': shows.push_back(showSingle(std::to_string(321 + next++ % 4))); break;
            case 'C': {
                auto closed = std::make_shared<int>(0);
                closes.push_back(closed);
                entry().closeReader([closed] { ++*closed; });
                break;
            }
            case 'a': platform::QueueDriver::settle(10); break;
            case 'w': advance(0.01); break;
            case 'm': advance(0.1); break;
            case 'E': advance(2); break;
            }
        }
        auto allHeard = [&] {
            for (const auto& show : shows)
                if (!show->has_value()) return false;
            for (const auto& closed : closes)
                if (*closed == 0) return false;
            return true;
        };
        // A sequence can end with answers or transitions still open. Up to ten rounds let them
        // through; a caller that has not heard by then fails the checks below with its number.
        for (int round = 0; round < 10 && !allHeard(); ++round) {
            platform::QueueDriver::settle(10);
            advance(2);
        }
        for (std::size_t i = 0; i < shows.size(); ++i) EXPECT_TRUE(shows[i]->has_value()) << "show " << i << " unanswered";
        for (std::size_t i = 0; i < closes.size(); ++i) EXPECT_EQ(*closes[i], 1) << "close " << i;

        // What is on screen is the held, open single reader (or nothing).
        auto onScreen = shownReader();
        if (onScreen) {
            EXPECT_EQ(entry().singleReader, onScreen);
            EXPECT_TRUE(onScreen->isOpened());
            EXPECT_EQ(onScreen->presentedViewController(), nullptr) << "one reader on screen";
        }
        bool cleared = false;
        // Clears the screen for the next sequence. It must complete even when nothing is open, as
        // after a sequence that ended with its readers closed.
        entry().closeReader([&] { cleared = true; });
        for (int round = 0; round < 5 && !(cleared && !root->presentedViewController()); ++round) advance(1);
        EXPECT_TRUE(cleared);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(entry().singleReader, nullptr);
        // Taken after the final close, when each reader that was announced must also have reported
        // its close. The log and closeEvents were emptied at the start, so the counts cover this
        // sequence alone.
        const auto shown = std::count(log.begin(), log.end(), "host.willShow");
        EXPECT_EQ(std::count(log.begin(), log.end(), "host.didClose"), shown);
        EXPECT_EQ(static_cast<std::ptrdiff_t>(closeEvents.size()), shown) << "one close report per reader shown";
    }
}

// The backend answers more onboarding stories than the limit asked for: the reader holds the
// first `limit` of those worth showing (each case has stories of its own: shown ones count as
// opened afterwards).
TEST_F(StoryReaderShow, AnOnboardingAnswerLongerThanTheLimitShowsOnlyTheLimit) {
    // Of twelve stories ten are worth showing. A limit of 0 cuts nothing off and 20 is above what
    // there is, so both show ten.
    const struct {
        int limit;
        std::size_t shown;
    } cases[] = {{3, 3}, {1, 1}, {0, 10}, {20, 10}};
    // Raised by 20 before each case, so the ids run 521 to 532, then 541 to 552, and never
    // overlap. With limit 3 the first case expects 521, 523 and 525, as 522 is hidden and 524
    // opened.
    int base = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // Twelve stories; the second is hidden from the reader, the fourth opened on this device.
        base += 20;
        nlohmann::json stories = nlohmann::json::array();
        std::vector<std::string> worthShowing;
        for (int i = 1; i <= 12; ++i) {
            const std::string id = std::to_string(base + i);
            makeStory(id);
            stories.push_back(pageStoryJSON(id, 1, i == 2 ? nlohmann::json{{"hide_in_reader", true}} : nlohmann::json::object()));
            if (i == 4) LocalDataManager::shared().markOpened(id);
            if (i != 2 && i != 4) worthShowing.push_back(id);
        }
        api.route("GET", "/v2/feed/welcome/onboarding", BackendAnswer::json({{"id", 7}, {"stories", stories}}));
        auto shown = showOnboarding("welcome", c.limit);
        ASSERT_TRUE(settle(shown));
        EXPECT_EQ(*shown, true);
        auto reader = shownReader();
        ASSERT_TRUE(reader);
        EXPECT_EQ(storyIDs(*reader), std::vector<std::string>(worthShowing.begin(), worthShowing.begin() + static_cast<std::ptrdiff_t>(c.shown)));
        entry().closeReader(nullptr);
        advance(2);
        ASSERT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(StoryReaderShow, OnboardingShowsTheUnopenedVisibleStoriesAndReusesAnUnchangedList) {
    for (const char* id : {"401", "402", "403", "404"}) makeStory(id);
    auto feedAnswer = nlohmann::json{{"id", 7},
                                     {"stories",
                                      {pageStoryJSON("401", 1), pageStoryJSON("402", 1, {{"hide_in_reader", true}}),
                                       pageStoryJSON("403", 1), pageStoryJSON("404", 1)}}};
    api.route("GET", "/v2/feed/onboarding/onboarding", BackendAnswer::json(feedAnswer));
    // Story 404 is served without flags, so only this record can keep it out.
    LocalDataManager::shared().markOpened("404");

    auto shown = showOnboarding("", 0);
    ASSERT_TRUE(settle(shown));
    EXPECT_EQ(*shown, true);
    auto request = lastRequestFor("/v2/feed/");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/v2/feed/onboarding/onboarding") << "an empty feed is asked for as \"onboarding\"";
    // A limit of 0 is not sent at all, unlike the 5 below.
    EXPECT_EQ(request->queryValue("limit"), std::nullopt);
    EXPECT_EQ(request->queryValue("tags"), "news");
    ASSERT_EQ(updatedTypes.size(), 1u);
    EXPECT_TRUE(updatedTypes[0].isOnboarding());
    EXPECT_EQ(updatedTypes[0].feed(), "") << "reported with the feed as given";

    auto reader = shownReader();
    ASSERT_TRUE(reader);
    EXPECT_EQ(storyIDs(*reader), (std::vector<std::string>{"401", "403"}))
        << "hidden and locally opened stories are dropped";
    EXPECT_EQ(reader->source, StorySource::onboarding);
    EXPECT_EQ(reader->feed(), "");
    ASSERT_TRUE(reader->feedStories);
    EXPECT_EQ(reader->feedStories->id, 7);

    // While it is open, another show is refused; its target is busy with the reader, which is
    // checked first.
    log.clear();
    auto refused = showOnboarding("", 0);
    ASSERT_TRUE(settle(refused));
    EXPECT_EQ(log, (std::vector<std::string>{"StoryFailure(Attempt to present onboarding reader on target which is "
                                             "already presenting kestrevane::Reader)",
                                             "complete(false)"}));
    EXPECT_EQ(shownReader(), reader) << "the open reader is left as it is";

    // Everything opened: nothing to show.
    entry().closeReader(nullptr);
    advance(2);
    // With 402 hidden and 404 already recorded, marking these two leaves no story to show.
    for (const char* id : {"401", "403"}) LocalDataManager::shared().markOpened(id);
    log.clear();
    auto empty = showOnboarding("", 5);
    ASSERT_TRUE(settle(empty));
    // The answer arrived, yet the update is reported as false, and after the completion: the
    // reverse of the order for a failed single-story request.
    EXPECT_EQ(log, (std::vector<std::string>{"complete(false)", "updated(false)"}));
    EXPECT_EQ(lastRequestFor("/v2/feed/")->queryValue("limit"), "5");
    EXPECT_FALSE(entry().showOnboardingReader);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
} // namespace kestrevane::testing
