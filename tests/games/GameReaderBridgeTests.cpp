// The game reader with a game served by the local backend: its message table, the handshake,
// failures and reloads, completion and closing orders, the page's configuration and the
// bridge services.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/games/GameEntryPoints.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScriptBridge.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/LongPicture.h"
#include "testing/ProjectVersion.h"
#include "testing/platform/device/MotionDriver.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/runtime/FilePickerModuleStandIn.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/games/GameReaderFixture.h"

namespace kestrevane::testing {

namespace {

using Driver = platform::WebViewDriver;

// Moves the main queue's clock by hand, which suits delays and animations. Anything that waits for
// the backend or for another thread needs waitFor or waitPumping, which spend real time.
void advanceClock(double seconds) { platform::MainQueue::shared().advance(seconds); }

} // namespace

// ---- the table -------------------------------------------------------------------------------

TEST_F(GameReaderTest, PageGetsTheBaseNamesAndThePickerNamesOnlyWithTheModule) {
    {
        // The first reader lives in a scope of its own and is closed there, because the second
        // half opens another reader with the picker module present.
        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        const auto& configuration = reader->webView()->configuration();
        EXPECT_EQ(configuration.userContentController()->handlerNames(), GameReader::scriptsHandlers());
        EXPECT_TRUE(configuration.registeredURLSchemes().empty());
        EXPECT_EQ(configuration.preferences().value("allowFileAccessFromFileURLs"), true);
        // The page may read its own folder only.
        const auto& loads = Driver::loads(*reader->webView());
        // The web view's log can hold loads of several kinds; the one that counts here is the load
        // of the game's page from disk.
        auto file = std::find_if(loads.begin(), loads.end(), [](const auto& load) {
            return load.kind == platform::WebViewLoad::Kind::fileURL;
        });
        ASSERT_NE(file, loads.end());
        ASSERT_TRUE(file->readAccessURL);
        // The folder opened for reading has to be the direct parent of the page: appending
        // "/index.html" to it must give exactly the loaded path, so a wider or deeper folder
        // fails.
        EXPECT_EQ(file->readAccessURL->path() + "/index.html", file->request.url.path());
        // An empty completion is allowed. The second that follows lets the dismissal run to its
        // end before another reader is opened.
        reader->closeGame({});
        advanceClock(1);
    }
    // Set up before the reader opens, since the handler names and URL schemes checked below belong
    // to the configuration the web view is opened with.
    FilePickerModuleStandIn picker;
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    const auto& configuration = reader->webView()->configuration();
    auto names = GameReader::scriptsHandlers();
    // The comparison is ordered: the base names come first and the picker names follow them.
    names.insert(names.end(), GameReader::filePickerHandlers().begin(), GameReader::filePickerHandlers().end());
    EXPECT_EQ(configuration.userContentController()->handlerNames(), names);
    EXPECT_EQ(configuration.registeredURLSchemes(), (std::vector<std::string>{"assets-image", "assets-video"}));
    // The two counts differ by the picker's messages: 23 + 3 = 26. A message added to the base
    // group changes both numbers, one added to the picker group only this one.
    EXPECT_EQ(GameScriptBridge::table(true).names().size(), 26u);
    EXPECT_EQ(GameScriptBridge::table(false).names().size(), 23u);
}

TEST_F(GameReaderTest, MalformedBodiesChangeNothingAndWarnOnceNamingMessageAndKey) {
    FilePickerModuleStandIn picker;
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // One bad message. The key is the name the warning has to quote, or "body" when the body as a
    // whole cannot be used and there is no single key to blame.
    struct Case {
        const char* name;
        nlohmann::json body;
        const char* key;
    };
    // Builds valid but deeply nested arrays: nested(2) gives "[[]]". The depth is the only thing
    // wrong with the bodies made from it.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The text bodies are read as JSON by the bridge, so "[1]" parses and still fails because an
    // object is expected, while vibrate is the reverse and wants a bare array. A fault inside a
    // nested object is reported under the outer key: an openStory without its id is named
    // "openStory". Callback names are pasted into script source, so they must be plain
    // identifiers; "x);alert(1" would end the generated call early, and "1x" or "a b" would not
    // parse.
    const std::vector<Case> cases = {
        {"gameComplete", 42, "body"},
        {"gameComplete", "not json", "body"},
        {"gameComplete", "[1]", "body"},
        {"gameComplete", R"({"openStory":{"slideIndex":2}})", "openStory"},
        {"openUrl", R"({"url":7})", "url"},
        {"event", R"({"name":"n"})", "payload"},
        {"event", R"({"name":"n","payload":[1]})", "payload"},
        {"share", R"({"config":{"text":"t"}})", "id"},
        {"sendApiRequest", R"({"id":"1","cb":"a b","method":"GET","url":"x"})", "cb"},
        {"gameInstanceSetLocalData", R"({"sendToServer":true})", "data"},
        {"gameInstanceSetLocalData", R"({"data":"text"})", "data"},
        {"gameInstanceGetLocalData", R"({"callback":"cb"})", "id"},
        {"gameInstanceGetLocalData", R"({"callback":"x);alert(1","id":"i"})", "callback"},
        {"showGoodsWidget", R"({"id":"w","data":[1]})", "data"},
        {"showGoodsWidget", R"({"data":["a"]})", "id"},
        {"vibrate", R"({"pattern":[1]})", "body"},
        {"vibrate", "[100,-1]", "body"},
        {"haptic", R"({"pattern":[-5]})", "pattern"},
        {"openFilePicker", 5, "body"},
        {"fileUpload", R"({"id":"1","localFilePath":"f","cb":"1x","uploadId":"u"})", "cb"},
        {"fileUpload", R"({"id":"1"})", "localFilePath"},
        {"cancelFileUpload", "{}", "uploadId"},
        {"gameLoadFailed", R"({"reason":"r"})", "canTryReload"},
        {"gameLoadFailed", R"({"reason":1,"canTryReload":true})", "reason"},
        {"initUserAccelerationSensor", R"({"frequency":"50"})", "frequency"},
        // Callback names that are reserved words of the script language.
        {"gameInstanceGetLocalData", R"({"callback":"function","id":"q"})", "callback"},
        {"sendApiRequest", R"({"id":"1","cb":"null","method":"GET","url":"x"})", "cb"},
        {"fileUpload", R"({"id":"1","localFilePath":"f","cb":"return","uploadId":"u"})", "cb"},
        // Bodies nested past the reading limit.
        {"event", R"({"name":"n","payload":{"a":)" + nested(10000) + "}}", "body"},
        {"gameInstanceSetLocalData", R"({"data":)" + nested(1000000) + "}", "body"},
    };
    // Taken before the loop and compared after it, to show that no bad body reached the
    // pasteboard.
    const auto pasteboard = platform::Pasteboard::general().string();
    for (const auto& c : cases) {
        clearScripts(*reader);
        log.clear();
        // Warnings pile up over the whole test, so each case is judged by the growth of the list,
        // not by its length.
        const auto before = jsWarnings().size();
        post(*reader, c.name, c.body);
        // The text is cut at 200 characters because the nested bodies run to a million brackets
        // and would swamp a failure message.
        const std::string what = std::string(c.name) + " " + c.body.dump().substr(0, 200);
        EXPECT_TRUE(scripts(*reader).empty()) << what;
        EXPECT_TRUE(log.entries().empty()) << what;
        const auto warnings = jsWarnings();
        // An ASSERT, because the lines below read the last warning: without a new one they would
        // look at an earlier case's warning, or at the back of an empty list.
        ASSERT_EQ(warnings.size(), before + 1) << what;
        // The surrounding quotes are part of the search, so a name that merely occurs inside a
        // longer word does not count.
        EXPECT_NE(warnings.back().find(std::string("\"") + c.name + "\""), std::string::npos) << warnings.back();
        EXPECT_NE(warnings.back().find(std::string("\"") + c.key + "\""), std::string::npos) << warnings.back();
    }
    // Checked once after the loop, since these states would stay set: a malformed gameLoadFailed
    // must not mark the game as failed, and a malformed showGoodsWidget must not leave the widget
    // marked as open.
    EXPECT_FALSE(reader->gameFailure);
    EXPECT_EQ(platform::Pasteboard::general().string(), pasteboard);
    EXPECT_FALSE(reader->goodsShowing);
}

// ---- handshake, failures, reloads -------------------------------------------------------------

TEST_F(GameReaderTest, LoadedPageIsBroughtForwardAndTheCoverFades) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    const auto startup = Driver::javaScriptLog(*reader->webView());
    // Guards the index below: size() is unsigned, so with fewer than two entries size() - 2 would
    // wrap round to a huge number.
    ASSERT_GE(startup.size(), 2u);
    // The text direction has to be set before the game starts, so it is the last but one script
    // and the start call is the last.
    EXPECT_EQ(startup[startup.size() - 2], "document.documentElement.dir='ltr'");
    // rfind with position 0 can match at the start only, which makes this a "starts with" test.
    // The rest of the configuration is left open, and the syntax check below covers the whole
    // script.
    EXPECT_EQ(startup.back().rfind("window.start({\"sessionId\":\"sess-games\"", 0), 0u) << startup.back();
    EXPECT_TRUE(JavaScriptSyntax::check(startup.back()).isValid());

    clearScripts(*reader);
    // "gameLoaded" carries no body. The reader answers by asking the page to come forward, and the
    // page's callback then decides about the close button.
    post(*reader, "gameLoaded", nullptr);
    EXPECT_EQ(scripts(*reader), std::vector<std::string>{"gameShouldForeground()"});
    EXPECT_TRUE(reader->gameLoaded);
    post(*reader, "gameShouldForegroundCallback", R"({"showClose":false})");
    EXPECT_TRUE(reader->closeButtonView->isHidden());
    // The cover fades over time: straight after the callback it is still visible, and it counts as
    // hidden once the clock has moved on by half a second.
    EXPECT_FALSE(reader->placeholderView->isHidden());
    advanceClock(0.5);
    EXPECT_TRUE(reader->placeholderView->isHidden());
    // A late failure report of a loaded page is ignored.
    post(*reader, "gameLoadFailed", R"({"reason":"late","canTryReload":true})");
    EXPECT_FALSE(reader->gameFailure);
    EXPECT_EQ(log.count("event:gameFailure"), 0u);
}

TEST_F(GameReaderTest, ThreeFailuresWithTwoRetriesRelaunchTwiceThenOfferRefresh) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // Counted at the backend, so the number covers launches that really went out. Opening the
    // reader has already made one.
    const auto launches = [&] { return hits("/v2/game/g1/launch"); };
    ASSERT_EQ(launches(), 1u);
    // Failures 1 and 2 each start the game again, which brings the launches to 2 and 3 and
    // gameRetry to 1 and 2. Failure 3 finds no retry left, so it must set gameFailure and show the
    // refresh view.
    for (int failure = 1; failure <= 3; ++failure) {
        post(*reader, "gameLoadFailed", R"({"reason":"boom","canTryReload":true})");
        advanceClock(0.2);
        if (failure < 3) {
            EXPECT_TRUE(waitFor([&] { return launches() == static_cast<std::size_t>(failure) + 1; })) << failure;
            EXPECT_EQ(reader->gameRetry, failure);
            EXPECT_FALSE(reader->gameFailure);
            // The launch request is only half of a retry; the page must also be loaded from disk
            // again. With the first load counted, failure 1 gives 2 file loads and failure 2 gives
            // 3. Finishing the navigation earlier would not concern the new load.
            EXPECT_TRUE(waitFor([&] {
                int files = 0;
                for (const auto& load : Driver::loads(*reader->webView()))
                    files += load.kind == platform::WebViewLoad::Kind::fileURL ? 1 : 0;
                return files == failure + 1;
            }));
            Driver::finishNavigation(*reader->webView());
        }
    }
    // Gives a wrong fourth launch time to reach the backend before the count is checked.
    settle();
    EXPECT_EQ(launches(), 3u);
    EXPECT_TRUE(reader->gameFailure);
    EXPECT_FALSE(reader->refreshPalceholderView->isHidden());
    // Every failure is reported as an event, also the two that were retried, although gameFailure
    // is set by the last one alone.
    EXPECT_EQ(log.count("event:gameFailure"), 3u);
    // While failed, a late "gameLoaded" brings nothing forward.
    clearScripts(*reader);
    post(*reader, "gameLoaded", nullptr);
    EXPECT_TRUE(scripts(*reader).empty());
}

TEST_F(GameReaderTest, InstanceRefreshSavesTheOldRecordsAndStartsTheNewGame) {
    serveGame("g1", {{"loggerLevel", 5}});
    serveGame("g2");
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    post(*reader, "gameLoaded", nullptr);
    // Puts one record into the pool, so that the empty pool found later proves something. The
    // ASSERT below makes sure that the record was accepted in the first place.
    reader->gameLogger->addLog(GameLogType::sdkError, false, 0, "kept");
    ASSERT_EQ(reader->gameLogger->logPool().size(), 1u);
    // Kept because the reader gets another logger for the new game, and the old one's pool still
    // has to be looked at.
    auto oldLogger = reader->gameLogger;
    log.clear();
    // The body names both a next game and a link. The next game is what the reader follows: it
    // stays open, takes the id "g2" and loses its loaded state until the new page reports in.
    post(*reader, "gameComplete", R"({"openGameInstance":{"id":"g2"},"openUrl":"https://example.test"})");
    EXPECT_EQ(reader->game->id, "g2");
    EXPECT_FALSE(reader->gameLoaded);
    EXPECT_NE(reader->gameLogger, oldLogger);
    EXPECT_TRUE(oldLogger->logPool().empty()) << "the left instance's records were saved, not dropped";
    // The old game is closed before the new one starts, and both notes go out before the events.
    // There is no host entry, since the reader does not leave.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"note:CloseGame", "note:StartGame", "event:closeGame",
                                                       "event:startGame"}));
    advanceClock(0.2);
    EXPECT_TRUE(waitFor([&] { return hits("/v2/game/g2/launch") == 1; }));
}

// ---- completion and closing ---------------------------------------------------------------------

TEST_F(GameReaderTest, CompletionPostsThenTellsTheHostThenDismissesThenCompletesThenTearsDown) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    post(*reader, "gameLoaded", nullptr);
    log.clear();
    int completions = 0;
    // Two closes are asked for while the page has not answered yet. They share one ending, but
    // each completion has to be called.
    reader->closeGame([&] {
        log.add("closeCompletion");
        ++completions;
    });
    reader->closeGame([&] {
        log.add("closeCompletion");
        ++completions;
    });
    // A loaded game is asked to close itself; the reader stays until the page replies with
    // "gameComplete" or the answer time runs out.
    EXPECT_EQ(scripts(*reader).back(), "closeGameReader()");
    // The two parts go different ways: the host's completion receives "data" alone, which is why
    // the log shows {"a":1} and no score.
    post(*reader, "gameComplete", R"({"data":{"a":1},"result":{"score":10}})");
    advanceClock(1);
    EXPECT_TRUE(waitFor([&] { return completions == 2; }));
    // More time passes to show that neither completion is called a second time once the reader has
    // gone.
    advanceClock(5);
    EXPECT_EQ(completions, 2);
    // The order is the contract: the note and the host's completion come while the reader is still
    // there, then the event, then the clearing note, and the callers of closeGame last, when they
    // may open something else.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"note:FinishGame", "host:gameComplete({\"a\":1})",
                                                       "event:finishGame", "note:GameToClear", "closeCompletion",
                                                       "closeCompletion"}));
    // The test's own reference keeps the reader object alive, so what the tear-down released can
    // still be checked.
    EXPECT_FALSE(reader->webView());
    EXPECT_FALSE(reader->gameLogger);
}

TEST_F(GameReaderTest, ClosingBeforeTheGameLoadsOrWithASilentPageClosesAsUnloaded) {
    // An unloaded game has no page to ask and closes at once, so one second is enough. A loaded
    // page that stays silent holds the close until closeAnswerTimeout has passed, hence the longer
    // wait.
    struct Case {
        bool loaded;
        double wait;
    };
    for (const Case c : {Case{false, 1}, Case{true, GameReader::closeAnswerTimeout + 0.5}}) {
        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        if (c.loaded) post(*reader, "gameLoaded", nullptr);
        log.clear();
        int completions = 0;
        reader->closeGame([&] { ++completions; });
        // The extra second leaves room for the dismissal after the close itself: for the silent
        // page the clock moves by closeAnswerTimeout + 1.5 in all.
        advanceClock(c.wait + 1);
        EXPECT_TRUE(waitFor([&] { return completions == 1; })) << c.loaded;
        // Without an answer from the page the game counts as closed, not finished: the note and
        // event are the closing ones, and the host's completion is called without data.
        EXPECT_EQ(log.entries(),
                  (std::vector<std::string>{"note:CloseGame", "host:gameComplete()", "event:closeGame", "note:GameToClear"}))
            << c.loaded;
        EXPECT_FALSE(host->presentedViewController());
        // A late answer of the page changes nothing.
        reader->gameLoaded = true;
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(completions, 1);
    }
}

// The game's end is told once, and every close asked ends, whichever way the reader leaves.
TEST_F(GameReaderTest, TheEndIsToldOnceAndEveryCloseEnds) {
    {
        SCOPED_TRACE("the page says it has ended twice");
        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        post(*reader, "gameLoaded", nullptr);
        log.clear();
        // Neither message carries "data", so the host is told with empty arguments, and the second
        // message must add nothing to the log.
        post(*reader, "gameComplete", R"({"result":{"score":1}})");
        post(*reader, "gameComplete", R"({"result":{"score":2}})");
        advanceClock(GameReader::closeAnswerTimeout + 1);
        EXPECT_EQ(log.count("note:FinishGame"), 1u);
        EXPECT_EQ(log.count("host:gameComplete()"), 1u);
        EXPECT_EQ(log.count("event:finishGame"), 1u);
    }
    {
        SCOPED_TRACE("dismissed by the host while a close waits for the page");
        auto reader = openLoadedReader();
        ASSERT_TRUE(reader);
        post(*reader, "gameLoaded", nullptr);
        int completions = 0;
        reader->closeGame([&] { ++completions; });
        // The host removes the reader without going through closeGame. The waiting completion has
        // to be called by this way out too, and without the clock moving.
        host->dismiss(false);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(completions, 1);
        // Passes the moment at which the page's answer would have been given up, to show that the
        // old wait does not call the completion again.
        advanceClock(GameReader::closeAnswerTimeout + 1);
        EXPECT_EQ(completions, 1);
    }
    {
        SCOPED_TRACE("closed while it is still being presented");
        std::optional<bool> shown;
        AreaService<Games>::get()->open("g1", std::nullopt, [&](bool presented) { shown = presented; });
        auto reader = GameEntryPoints::gameReader();
        ASSERT_TRUE(reader);
        // The clock has not moved since the game was opened, so the presentation is still under
        // way. The close has to survive that: a dismissal simply dropped in this state would leave
        // the completion uncalled and the reader on screen.
        ASSERT_TRUE(reader->isBeingPresented());
        int completions = 0;
        reader->closeGame([&] { ++completions; });
        advanceClock(2);
        EXPECT_TRUE(waitFor([&] { return completions == 1; }));
        EXPECT_FALSE(host->presentedViewController());
        // The shared entry object holds the open reader, and this place has to be emptied for
        // another game to open.
        EXPECT_FALSE(Kestrevane::shared().gameReader) << "a later game can open";
    }
}

// A game the host opened that ends by asking for a story, without a link, leaves: the story
// is asked for, the host's completion is not called, and the next game opens.
TEST_F(GameReaderTest, AGameEndingWithAStoryLeavesAndTheNextGameOpens) {
    std::optional<bool> shown;
    AreaService<Games>::get()->open("g1", std::nullopt, [&](bool presented) { shown = presented; });
    auto reader = GameEntryPoints::gameReader();
    ASSERT_TRUE(reader);
    advanceClock(1);
    // The web view appears some time after the reader, and the page loads once the game's files
    // are there, so both are polled. The navigation can be finished by hand only after that load
    // exists.
    ASSERT_TRUE(waitFor([&] {
        if (!reader->webView()) return false;
        for (const auto& load : Driver::loads(*reader->webView()))
            if (load.kind == platform::WebViewLoad::Kind::fileURL) return true;
        return false;
    }));
    ASSERT_TRUE(Driver::finishNavigation(*reader->webView()));
    post(*reader, "gameLoaded", nullptr);
    log.clear();
    // There is no "openUrl" here, so the story is the only follow-up. The reader has to leave by
    // itself, as nobody has called closeGame.
    post(*reader, "gameComplete", R"({"openStory":{"id":42,"slideIndex":2}})");
    advanceClock(1);
    // The shared entry letting go of the reader is the sign that it left; the local reference
    // still allows its web view to be checked afterwards.
    ASSERT_TRUE(waitFor([&] { return !Kestrevane::shared().gameReader; })) << "the game reader went";
    EXPECT_FALSE(reader->webView()) << "and was torn down";
    EXPECT_NE(host->presentedViewController(), reader);
    EXPECT_TRUE(waitFor([&] { return hits("/v2/story/42") >= 1; })) << "the story is asked for";
    EXPECT_EQ(log.count("host:gameComplete"), 0u);
    EXPECT_EQ(log.count("note:CloseGame"), 1u);

    std::optional<bool> next;
    // Opening the same game again shows that the first reader left nothing behind that would turn
    // a new one away. The callback reports whether it was presented.
    AreaService<Games>::get()->open("g1", std::nullopt, [&](bool presented) { next = presented; });
    advanceClock(1);
    EXPECT_TRUE(waitFor([&] { return next.has_value(); }));
    EXPECT_EQ(next, std::optional<bool>(true));
    // The next game's page loads; then it is closed, so that nothing of it outlives the test.
    auto second = GameEntryPoints::gameReader();
    ASSERT_TRUE(second);
    // Waiting for the page keeps the close below from running into a download that is still going
    // on.
    EXPECT_TRUE(waitFor([&] {
        if (!second->webView()) return false;
        for (const auto& load : Driver::loads(*second->webView()))
            if (load.kind == platform::WebViewLoad::Kind::fileURL) return true;
        return false;
    }));
    GameEntryPoints::closeGame();
    advanceClock(1);
    EXPECT_TRUE(waitFor([&] { return !Kestrevane::shared().gameReader; }));
}

TEST_F(GameReaderTest, ACoveringControllerDoesNotEndTheGame) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // A full-screen controller takes the reader's view off the screen much as a dismissal does.
    // The reader must tell the two apart: being covered must not tear down the page or post the
    // clearing note.
    auto sheet = std::make_shared<platform::ViewController>();
    sheet->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    reader->present(sheet, false);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(reader->webView());
    EXPECT_EQ(log.count("note:GameToClear"), 0u);
    // Uncovering is checked as well, since the view's return must find the same live page.
    sheet->dismiss(false);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(reader->webView());
}

// ---- configuration ---------------------------------------------------------------------------------

TEST_F(GameReaderTest, ConfigurationCarriesEveryKeyAndCredentialsOnlyForCheckedFiles) {
    auto& entry = Kestrevane::shared();
    // Settings first: they replace the local placeholder copies.
    entry.setSettings(Settings("a b&c", std::nullopt, false, {}));
    NetworkService::shared().setSession(Session{"sess-2", 3600, 1 << 30});
    // "name" is set here and in the local copies, "quote" only here. The local value wins for
    // "name" and the default remains for "quote", as the expected list shows.
    entry.setDefaultPlaceholders({{"name", "Default"}, {"quote", "it's"}});
    entry.setLocalPlaceholders({{"name", "Local"}});
    entry.setLocalImagesPlaceholders({{"logo", "https://img.test/a'b.png"}});
    entry.setLocalOptions({{"theme", "dark"}});

    SingleGame answer;
    // The token stands inside quotes and appears twice. The replacement takes the quotes with it,
    // so the script becomes window.start({...}, {...}); with object literals, not strings, and
    // both places are filled.
    answer.initCode = "window.start(\"{{%sdkConfig}}\", \"{{%sdkConfig}}\");";
    Game checked("g9");
    // The game carries a size and a digest, and the last argument of makeGameConfig says that its
    // files were checked. Together they form the case in which the session and key may be handed
    // to the page.
    checked.zipSize = 10;
    checked.zipSHA = "abc";
    const std::string script = GameReader::makeGameConfig(answer, checked, true);
    EXPECT_TRUE(JavaScriptSyntax::check(script).isValid()) << script;
    const std::string prefix = "window.start(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    const auto config = GameReader::gameConfigObject(answer, checked, true);
    // Compares the whole script with the dumped object, so neither the order of the keys nor
    // anything around the token may change.
    EXPECT_EQ(script, prefix + config.dump() + ", " + config.dump() + ");");
    EXPECT_EQ(config["sessionId"], "sess-2");
    EXPECT_EQ(config["apiKey"], *NetworkService::shared().serviceKey());
    // The user id "a b&c" is percent-encoded for the page: the space becomes %20 while the
    // ampersand is kept.
    EXPECT_EQ(config["userId"], "a%20b&c");
    EXPECT_EQ(config["gameInstanceId"], "g9");
    EXPECT_EQ(config["sdkVersion"], projectVersion());
    EXPECT_EQ(config["screenOrientation"], "portrait");
    EXPECT_EQ(config["variables"], (nlohmann::ordered_json{{"theme", "dark"}}));
    EXPECT_TRUE(config.contains("deviceId"));
    // The base address is given without its version part, so a "v2/" left in it fails here.
    EXPECT_EQ(config["apiBaseUrl"].get<std::string>().find("v2/"), std::string::npos);
    // Order matters in this array: the text entries come first, then the image. The apostrophes in
    // two of the values are there because the configuration ends up in script source and must
    // still parse.
    const nlohmann::ordered_json placeholders = nlohmann::ordered_json::array(
        {{{"type", "text"}, {"name", "name"}, {"value", "Local"}},
         {{"type", "text"}, {"name", "quote"}, {"value", "it's"}},
         {{"type", "image"}, {"name", "logo"}, {"value", "https://img.test/a'b.png"}}});
    EXPECT_EQ(config["placeholders"], placeholders);

    // Files no digest was checked for: no credentials reach the page.
    Game unchecked("g9");
    // The credentials are present but null, not left out, so the page can rely on the keys being
    // there.
    const auto bare = GameReader::gameConfigObject(answer, unchecked, false);
    EXPECT_TRUE(bare["sessionId"].is_null());
    EXPECT_TRUE(bare["apiKey"].is_null());

    entry.isDeviceIDEnabled = false;
    // Unlike the credentials, empty options and a switched-off device id leave their keys out
    // altogether.
    entry.setLocalOptions({});
    const auto plain = GameReader::gameConfigObject(answer, checked, true);
    EXPECT_FALSE(plain.contains("deviceId"));
    EXPECT_FALSE(plain.contains("variables"));
}

// ---- motion sensor through the bridge --------------------------------------------------------------

TEST_F(GameReaderTest, SensorMessagesAnswerThePage) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // The answers are the complete list of scripts expected after the message; an empty list means
    // that the page hears nothing.
    struct Step {
        const char* name;
        nlohmann::json body;
        std::vector<std::string> answers;
    };
    const std::string notCreated = "userAccelerationSensorCbError('NotCreatedError','The sensor has not been created yet');";
    const std::string invalid = "userAccelerationSensorCbError('OptionsError','Invalid frequency');";
    // The order counts, because the sensor's state carries over from step to step. Before a
    // successful init, start and stop both answer NotCreatedError. Frequencies of 0 and below are
    // refused, 50 is accepted in silence, and the start after it fails for another reason: there
    // is no accelerometer yet.
    const std::vector<Step> steps = {
        {"stopUserAccelerationSensor", nullptr, {notCreated}},
        {"startUserAccelerationSensor", nullptr, {notCreated}},
        {"initUserAccelerationSensor", R"({"frequency":0})", {invalid}},
        {"initUserAccelerationSensor", R"({"frequency":-5})", {invalid}},
        {"initUserAccelerationSensor", R"({"frequency":50})", {}},
        {"startUserAccelerationSensor", nullptr,
         {"userAccelerationSensorCbError('NotReadableError','Accelerometer not available');"}},
    };
    for (const auto& step : steps) {
        clearScripts(*reader);
        post(*reader, step.name, step.body);
        EXPECT_EQ(scripts(*reader), step.answers) << step.name << " " << step.body.dump();
    }
    // The sensor created in the steps above is still there, so once the hardware is available a
    // start is enough and no second init is sent.
    platform::MotionDriver::setAvailable(true);
    clearScripts(*reader);
    post(*reader, "startUserAccelerationSensor", nullptr);
    // The readings come in units of gravity with the opposite sign, and the page gets them times
    // -9.81: 1 becomes -9.81, -0.5 becomes 4.905, and 0 becomes the floating-point negative zero,
    // printed as "-0.0".
    platform::MotionDriver::feed(1, 0, -0.5);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(scripts(*reader), (std::vector<std::string>{"userAccelerationSensorCbActivate();",
                                                         "userAccelerationSensorCbRead('-9.81','-0.0','4.905');"}));
    // The sensor is still running here, so the tear-down itself has to stop it; a manager left
    // active would go on feeding a page that is gone.
    reader->tearDown();
    EXPECT_EQ(platform::MotionDriver::activeManagers(), 0u);
}

// ---- services -----------------------------------------------------------------------------------------

TEST_F(GameReaderTest, LocalDataIsKeptPerUserAndGameWithoutCollisions) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    auto& entry = Kestrevane::shared();
    // Asks for the stored data the way a page would and returns the last script, or an empty
    // string if none came. A new id for each call ties the answer to its own question.
    const auto read = [&](const std::string& id) {
        clearScripts(*reader);
        post(*reader, "gameInstanceGetLocalData", nlohmann::json{{"callback", "app.got"}, {"id", id}}.dump());
        auto answers = scripts(*reader);
        return answers.empty() ? std::string() : answers.back();
    };
    // With nothing stored the page still gets an answer, an empty object, so that its callback is
    // not left waiting.
    EXPECT_EQ(read("r1"), "app.got('r1','{}');");
    post(*reader, "gameInstanceSetLocalData", R"({"data":{"a":1}})");
    // The script text itself is '{\"a\":1}'. The JSON travels inside a single-quoted script string
    // with its double quotes escaped, and the page parses it back to {"a":1}.
    EXPECT_EQ(read("r2"), "app.got('r2','{\\\"a\\\":1}');");
    // Another user, and a user whose id runs into the game id the same way, see nothing of it.
    entry.setSettings(Settings("user-1g", std::nullopt, false, {}));
    // Simply joined, "user-1g" + "1" and "user-1" + "g1" both give "user-1g1". The empty answer
    // proves that the two ids are kept apart in the storage key.
    reader->game->id = "1";
    EXPECT_EQ(read("r3"), "app.got('r3','{}');");
    entry.setSettings(Settings("user-2", std::nullopt, false, {}));
    reader->game->id = "g1";
    EXPECT_EQ(read("r4"), "app.got('r4','{}');");
    // Back to the first user and game: the data is still there, so the reads in between neither
    // moved nor erased it.
    entry.setSettings(Settings("user-1", std::nullopt, false, {}));
    EXPECT_EQ(read("r5"), "app.got('r5','{\\\"a\\\":1}');");
}

TEST_F(GameReaderTest, ApiRequestsAreAnsweredAlsoWhenTheyFail) {
    backend.route("GET", RouteMatch::exact("/v2/custom/ok"), BackendAnswer::json({{"v", 1}}));
    backend.route("GET", RouteMatch::exact("/v2/custom/bad"), BackendAnswer::dropped());
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    clearScripts(*reader);
    post(*reader, "sendApiRequest", R"({"id":"r-ok","cb":"api.cb","method":"GET","url":"custom/ok"})");
    post(*reader, "sendApiRequest", R"({"id":"r-bad","cb":"api.cb","method":"GET","url":"custom/bad"})");
    // The two answers may come in either order, so the loop below tells them apart by their ids.
    ASSERT_TRUE(waitFor([&] { return scripts(*reader).size() == 2; }));
    bool failureAnswered = false;
    for (const auto& script : scripts(*reader)) {
        EXPECT_EQ(script.rfind("api.cb('", 0), 0u) << script;
        EXPECT_TRUE(JavaScriptSyntax::check(script).isValid()) << script;
        if (script.find("r-bad") != std::string::npos) {
            // A request that got no response at all is answered with the status "0", as text. The
            // raw string looks for the escaped quotes, because the answer is JSON inside a script
            // string.
            failureAnswered = script.find(R"(\"status\":\"0\")") != std::string::npos;
        }
    }
    EXPECT_TRUE(failureAnswered);
    // From a frame of another origin, no request is made; a frame of the page's own is the page.
    const auto before = backend.requests().size();
    Driver::postScriptMessage(*reader->webView(), "sendApiRequest",
                              R"({"id":"r-f","cb":"api.cb","method":"GET","url":"custom/ok"})",
                              platform::FrameInfo{false, *platform::URL::make("https://elsewhere.example/f"),
                                                  platform::SecurityOrigin{"https", "elsewhere.example", 443}});
    // Nothing is expected to happen, so there is no condition to wait for; settling gives a wrong
    // request time to reach the backend.
    settle();
    EXPECT_EQ(backend.requests().size(), before);
    Driver::postScriptMessage(*reader->webView(), "sendApiRequest",
                              R"({"id":"r-own","cb":"api.cb","method":"GET","url":"custom/ok"})", false);
    // Two answers came from the requests above and this is the third. The message of the foreign
    // frame therefore got no answer either, not just no request.
    ASSERT_TRUE(waitFor([&] { return scripts(*reader).size() == 3; }));
    EXPECT_NE(scripts(*reader).back().find("r-own"), std::string::npos) << scripts(*reader).back();
    EXPECT_EQ(backend.requests().size(), before + 1);
}

TEST_F(GameReaderTest, ShareIsAnsweredOnceByTheHostOrTheSheet) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // The apostrophe in the id tests the quoting: the answer has to read 's\'1', or the script
    // would end its string early.
    const std::string body = R"({"id":"s'1","config":{"text":"hi","url":"https://example.test/x","payload":"p"}})";
    std::function<void(bool)> finish;
    SharingObject shared;
    Kestrevane::shared().customShare = [&](const SharingObject& object, std::function<void(bool)> done) {
        shared = object;
        // The host's callback is kept and not called at once, so the test decides when and how
        // often it is answered.
        finish = std::move(done);
    };
    clearScripts(*reader);
    post(*reader, "share", body);
    ASSERT_TRUE(finish);
    EXPECT_EQ(shared.text, "hi");
    EXPECT_EQ(shared.link, "https://example.test/x");
    EXPECT_EQ(shared.payload, "p");
    finish(true);
    // A host that calls back twice must not answer the page twice: the first result stands, and
    // the list below holds one script.
    finish(false);
    EXPECT_EQ(scripts(*reader), std::vector<std::string>{"share_complete('s\\'1', true);"});

    // Without a host handler the reader falls back to the system's share sheet.
    Kestrevane::shared().customShare = nullptr;
    clearScripts(*reader);
    post(*reader, "share", R"({"id":"s2","config":{}})");
    EXPECT_FALSE(reader->presentedViewController()) << "nothing to share shows nothing";
    post(*reader, "share", R"({"id":"s2","config":{"text":"hi"}})");
    auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController());
    ASSERT_TRUE(sheet);
    // Stands for the user's part of the sheet: not completed, and with an error, which the page
    // hears as false.
    sheet->completionWithItemsHandler(std::nullopt, false, {}, std::string("failed"));
    EXPECT_EQ(scripts(*reader), std::vector<std::string>{"share_complete('s2', false);"});
    // The id is cleared once the share has been answered.
    EXPECT_EQ(reader->shareID, "");
}

// A game's share of a large picture (as a full-screen one is) is decoded off the main thread:
// the host gets it on a later turn, and the game is answered once.
TEST_F(GameReaderTest, AShareOfALargePictureIsReadOffTheMainThread) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // The inner braces are key and value pairs, so "files" is an array with one object in it,
    // which matches the single image the host receives.
    const nlohmann::json body = {{"id", "big"},
                                 {"config", {{"files", {{{"type", "image/png"}, {"file", longPictureBase64(300 * 1024)}}}}}}};
    std::function<void(bool)> finish;
    SharingObject shared;
    Kestrevane::shared().customShare = [&](const SharingObject& object, std::function<void(bool)> done) {
        shared = object;
        finish = std::move(done);
    };
    clearScripts(*reader);
    post(*reader, "share", body.dump());
    EXPECT_FALSE(finish) << "the picture was read on the main thread, in the message's turn";
    // Decoding happens on another thread, so real time has to pass; moving the queue's clock would
    // not wait for it.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return static_cast<bool>(finish); }, 10));
    ASSERT_TRUE(shared.images);
    EXPECT_EQ(shared.images->size(), 1u);
    finish(true);
    EXPECT_EQ(scripts(*reader), std::vector<std::string>{"share_complete('big', true);"});
    // The handler refers to locals of this test by reference, so it is taken out before they go.
    Kestrevane::shared().customShare = nullptr;
}

// A share asked for while the picture of the one before is still being read takes its place,
// whatever its id: one share is shown, and the page hears that the one it replaced was not.
TEST_F(GameReaderTest, AShareAskedForWhileTheLastOnesPictureIsReadTakesItsPlace) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    const std::string picture = longPictureBase64(300 * 1024);
    auto body = [&](const std::string& id) {
        return nlohmann::json{{"id", id}, {"config", {{"files", {{{"type", "image/png"}, {"file", picture}}}}}}}.dump();
    };
    // The second pair uses one id twice. It fails if the replaced share is recognised by its id
    // and not by its turn: the first must still be answered with false and the second on its own.
    for (const auto& ids : {std::vector<std::string>{"first", "second"}, std::vector<std::string>{"same", "same"}}) {
        SCOPED_TRACE(ids.front());
        std::vector<std::function<void(bool)>> shown;
        // Each share shown adds one callback, so the size of the list is the number of shares that
        // reached the host.
        Kestrevane::shared().customShare = [&](const SharingObject&, std::function<void(bool)> done) {
            shown.push_back(std::move(done));
        };
        clearScripts(*reader);
        // Both messages are queued before either is handled.
        platform::WebViewDriver::postScriptMessage(*reader->webView(), "share", body(ids[0]));
        // Sent through the driver and not through post, so that the second message is already
        // waiting when the first one is handled.
        platform::WebViewDriver::postScriptMessage(*reader->webView(), "share", body(ids[1]));
        ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
            [&] { return !shown.empty() && scripts(*reader).size() == 1; }, 10))
            << shown.size() << " shown, scripts: " << ::testing::PrintToString(scripts(*reader));
        // The replaced share is answered as soon as it loses its place. The second is still open
        // here, because its callback has not been called.
        EXPECT_EQ(scripts(*reader), std::vector<std::string>{"share_complete('" + ids[0] + "', false);"});
        // Runs whatever is left, so that a late showing of the first share would turn up before
        // the count is checked.
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_EQ(shown.size(), 1u) << "both shares were shown";
        shown.front()(true);
        EXPECT_EQ(scripts(*reader), (std::vector<std::string>{"share_complete('" + ids[0] + "', false);",
                                                              "share_complete('" + ids[1] + "', true);"}));
    }
    Kestrevane::shared().customShare = nullptr;
}

// A share whose picture is still being read when the sheet of the share before it closes keeps
// its own id: each is answered under its own.
TEST_F(GameReaderTest, AShareReadWhileTheSheetBeforeItClosesIsAnsweredUnderItsOwnId) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    clearScripts(*reader);
    // With no host handler set, this first share goes to the sheet and stays open until its
    // completion handler is called.
    post(*reader, "share", R"({"id":"a","config":{"text":"hi"}})");
    auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController());
    ASSERT_TRUE(sheet);
    std::function<void(bool)> finish;
    // Set only now, so that the second share goes to the host and the two can be ended one by one.
    Kestrevane::shared().customShare = [&](const SharingObject&, std::function<void(bool)> done) {
        finish = std::move(done);
    };
    const nlohmann::json body = {{"id", "b"},
                                 {"config", {{"files", {{{"type", "image/png"}, {"file", longPictureBase64(300 * 1024)}}}}}}};
    post(*reader, "share", body.dump());
    ASSERT_FALSE(finish) << "the picture was read on the main thread";
    // The sheet of "a" ends while the picture of "b" is still being read. Had "b" already taken
    // over the current id, this result would be sent under the wrong one.
    sheet->completionWithItemsHandler(std::nullopt, true, {}, std::nullopt);
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return static_cast<bool>(finish); }, 10));
    finish(true);
    // Each answer carries its own id, in the order in which the shares ended.
    EXPECT_EQ(scripts(*reader), (std::vector<std::string>{"share_complete('a', true);", "share_complete('b', true);"}));
    Kestrevane::shared().customShare = nullptr;
}

// On a pad a share sheet is a pop-over that points from the reader's centre, every sheet from
// the same anchor: sharing adds one view at most.
TEST_F(GameReaderTest, OnAPadShareSheetsShareOneAnchor) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // Both the idiom and the model are set before the first share, because the sheet gets its
    // pop-over source as it is presented.
    platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
    platform::Device::current().setModel("iPad");
    Kestrevane::shared().customShare = nullptr;
    std::shared_ptr<platform::View> anchor;
    std::size_t views = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        post(*reader, "share", R"({"id":"s","config":{"text":"hi"}})");
        auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(reader->presentedViewController());
        ASSERT_TRUE(sheet);
        const auto source = sheet->popoverPresentationController()->sourceView();
        // The first round records the anchor and the number of views with the anchor already in
        // place. Later rounds have to match both, so a new anchor per sheet would show up as
        // another view or another pointer.
        if (!anchor) {
            anchor = source;
            views = reader->view()->subviews().size();
        }
        ASSERT_TRUE(anchor);
        EXPECT_EQ(source, anchor);
        EXPECT_EQ(anchor->superview(), reader->view());
        sheet->completionWithItemsHandler(std::nullopt, true, {}, std::nullopt);
        // The sheet has to be off the screen, with the clock moved on, before the next round can
        // present another one.
        reader->dismiss(false);
        advanceClock(1);
    }
    EXPECT_EQ(reader->view()->subviews().size(), views);
}

TEST_F(GameReaderTest, GoodsWidgetOpensOnceUntilItCloses) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    // The host looks the items up and has not answered yet.
    Kestrevane::shared().getGoodsObject = [](const std::vector<std::string>&, GoodsCompletion) {};
    clearScripts(*reader);
    post(*reader, "showGoodsWidget", R"({"id":"w1","data":["sku-1"]})");
    // Sent while the first widget is open, so it is dropped: one "pauseUI()" in all, and the
    // widget keeps the id "w1".
    post(*reader, "showGoodsWidget", R"({"id":"w2","data":["sku-2"]})");
    EXPECT_EQ(scripts(*reader), std::vector<std::string>{"pauseUI()"});
    // The reader's reference does not keep the widget alive, so it is locked before use and may
    // turn out empty.
    auto goods = reader->goodsView.lock();
    ASSERT_TRUE(goods);
    EXPECT_EQ(goods->widgetID, "w1");
    // Leaving the foreground must not pause the page a second time while the widget already holds
    // it paused.
    platform::NotificationCenter::defaultCenter().post(platform::Application::willResignActiveNotification);
    EXPECT_EQ(scripts(*reader).size(), 1u) << "the widget pauses the page itself";
    // Closing first tells the page which widget has ended and then resumes it. After that a new
    // request is taken again, as "w3" shows.
    reader->goodsViewDidClose(std::string("w1"));
    EXPECT_EQ(scripts(*reader),
              (std::vector<std::string>{"pauseUI()", "goodsWidgetComplete('w1');", "resumeUI();"}));
    post(*reader, "showGoodsWidget", R"({"id":"w3","data":["sku-3"]})");
    EXPECT_TRUE(reader->goodsShowing);
}

// Without the host's lookup the widget closes as it is set up: the page is resumed and may
// open the widget again.
TEST_F(GameReaderTest, AGoodsWidgetClosedAsItOpensResumesThePage) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    Kestrevane::shared().getGoodsObject = nullptr;
    // Two rounds, because the second would be ignored if the first had left the widget marked as
    // open.
    for (const char* id : {"w1", "w2"}) {
        SCOPED_TRACE(id);
        clearScripts(*reader);
        post(*reader, "showGoodsWidget", nlohmann::json{{"id", id}, {"data", {"sku-1"}}}.dump());
        // The whole sequence is there when post returns: the page is resumed even though the
        // widget never stayed open.
        EXPECT_EQ(scripts(*reader), (std::vector<std::string>{"pauseUI()", "goodsWidgetComplete('" + std::string(id) + "');",
                                                             "resumeUI();"}));
        EXPECT_FALSE(reader->goodsShowing);
    }
}

// Without the host's lookup a goods request is answered with a close, not left waiting.
TEST_F(GameReaderTest, GoodsWithoutTheHostsLookupClose) {
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    Kestrevane::shared().getGoodsObject = nullptr;
    int answers = 0;
    std::optional<GoodsFailure> failure;
    reader->getGoodsObject({"sku-1"}, [&](Result<GoodsObjects, GoodsFailure> result) {
        ++answers;
        if (result.isFailure()) failure = result.error();
    });
    // The answer may come on a later turn of the queue, and running it dry also shows up a second
    // one.
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(answers, 1);
    // The failure is "close" and not an absent answer, so that whoever asked can close in turn.
    EXPECT_EQ(failure, GoodsFailure::close);
}

TEST_F(GameReaderTest, UploadWhileOfflineAnswersTheEditorCallbackWithTheFailure) {
    // The upload message belongs to the picker's part of the table, so without the module the page
    // could not send it.
    FilePickerModuleStandIn picker;
    auto reader = openLoadedReader();
    ASSERT_TRUE(reader);
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    clearScripts(*reader);
    post(*reader, "fileUpload", R"({"id":"f1","localFilePath":"file:///nowhere.png","cb":"uploaded","uploadId":"u1"})");
    // No route is served for an upload: the answer has to come from the reader itself, while the
    // device is offline.
    ASSERT_TRUE(waitFor([&] { return !scripts(*reader).empty(); }));
    const std::string script = scripts(*reader).back();
    // The callback is looked up in window.editorApi, and the guard makes the script do nothing
    // when the editor or that callback is absent. The failure is told through the usual answer
    // with the request's id and a null "file", so the page needs no second path for errors.
    EXPECT_EQ(script, "if (window.editorApi && \"uploaded\" in window.editorApi) {\n    window.editorApi[\"uploaded\"]"
                      "('{\\\"id\\\":\\\"f1\\\",\\\"response\\\":{\\\"file\\\":null}}');\n}");
    EXPECT_TRUE(JavaScriptSyntax::check(script).isValid());
}

} // namespace kestrevane::testing
