// A game on the real engine: its archive's start page is a test page (testing/pages/game_index.html)
// that plays its side of the game bridge with real script, from its start-up to `gameComplete`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "testing/BackendAnswer.h"
#include "testing/ScopedLogRecorder.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/games/GameManagerTestAccess.h"
#include "testing/games/GamePageServing.h"
#include "testing/platform/runtime/FilePickerModuleStandIn.h"
#include "testing/ZipFixtures.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EnginePagePolicy.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

class EngineGameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        resetLibraryForPages(api);
        GameManagerTestAccess::reset(GameManager::shared());
        ASSERT_TRUE(openPageSession(api)) << "the session did not open";
        window = platform::Window::create(platform::Screen::main().bounds());
        host = std::make_shared<platform::ViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        Kestrevane::shared().gameComplete = [this](const std::string& data, std::optional<platform::UserInfo>,
                                                   std::optional<std::string>) { completed.push_back(data); };
    }
    void TearDown() override {
        Kestrevane::shared().gameComplete = nullptr;
        if (reader) reader->dismissAndTearDown();
        reader.reset();
        tearDownLibraryForPages(api);
        EngineTest::TearDown();
    }

    // Serves game `id` whose archive holds the test page as its start page (and `more` files).
    void serveGame(const std::string& id, const std::vector<ZipFixtureEntry>& more = {}) {
        std::vector<ZipFixtureEntry> entries{ZipFixtureEntry{"index.html", testPageText("game_index.html")}};
        entries.insert(entries.end(), more.begin(), more.end());
        ASSERT_TRUE(serveGamePage(api, id, entries));
    }

    // Game `id` presented, its page loaded and asked to the front.
    void playGame(const std::string& id, const std::vector<ZipFixtureEntry>& more = {}) {
        serveGame(id, more);
        reader = GameReader::create(std::make_shared<Game>(id), nullptr, [] {});
        host->present(reader, false, {});
        ASSERT_TRUE(waitForEngine([&] {
            return reader->gameLoaded && reader->webView() &&
                   evaluate(*reader->webView(), "window.report && window.report.foreground")->value == 1;
        })) << "the game page never came to the front";
    }

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> host;
    std::shared_ptr<GameReader> reader;
    std::vector<std::string> completed;
};

TEST_F(EngineGameTest, TheGamePageStartsComesToTheFrontAndItsEndReachesTheHost) {
    serveGame("g7");
    reader = GameReader::create(std::make_shared<Game>("g7"), nullptr, [] {});
    host->present(reader, false, {});

    // The archive is downloaded and unpacked, its start page loads, the library's start-up
    // script hands it the configuration, the page reports itself loaded and is asked to the front.
    ASSERT_TRUE(waitForEngine([&] { return reader->gameLoaded && reader->webView(); })) << "the game page never loaded";
    nlohmann::json seen;
    ASSERT_TRUE(waitForEngine([&] {
        seen = evaluate(*reader->webView(), "window.report")->value;
        return seen.is_object() && seen["foreground"] == 1;
    })) << "the page was never asked to the front: " << seen.dump();
    ASSERT_TRUE(seen["config"].is_object()) << seen.dump();
    EXPECT_EQ(seen["config"]["gameInstanceId"], "g7");
    auto png = snapshot(*reader->webView());
    ASSERT_TRUE(png);
    auto pixels = decodePNG(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->at(pixels->width / 2, pixels->height / 2), 0x27ae60u);

    // The player finishes: the game's end with its data reaches the host once and the game closes.
    evaluate(*reader->webView(), "finishGame(7); finishGame(8)");
    ASSERT_TRUE(waitForEngine([&] { return !completed.empty(); })) << "the game's end never reached the host";
    EXPECT_EQ(completed, std::vector<std::string>{R"({"score":7})"});
    EXPECT_TRUE(reader->isFinishing());
}

// A game page cannot take its view to another site, whatever way it tries.
TEST_F(EngineGameTest, AGamePageNavigatesNowhere) {
    OtherSite other;
    ASSERT_NO_FATAL_FAILURE(playGame("g8"));
    auto& web = *reader->webView();
    expectNoNavigationLeavesThePage(web, other, api, [&] { return evaluate(web, "typeof window.report")->value == "object"; });
    EXPECT_TRUE(completed.empty());
}

// A game of more than one page goes to another page of its own folder by every road well-made
// content takes: its script setting the location, a link its script clicks, a form it sends
// with GET, and a person's tap on a link (which loads in place and is no link for the host). The
// new page is the game's: it gets the start-up script and comes to the front as the first did,
// and it talks to the library. So does a frame of the game's own file.
TEST_F(EngineGameTest, AGameGoesToThePagesOfItsOwnFolderByEveryRoadAndKeepsTalkingToTheLibrary) {
    api.route("GET", "/v2/custom/framed", BackendAnswer::json({{"framed", true}}));
    ASSERT_NO_FATAL_FAILURE(playGame("g11", {ZipFixtureEntry{"level2.html", testPageText("game_level2.html")},
                                             ZipFixtureEntry{"frame.html", testPageText("game_frame.html")}}));
    std::vector<std::string> links;
    Kestrevane::shared().onActionWith = [&](const std::string& link, ActionType, std::optional<StoriesType>) {
        links.push_back(link);
    };
    auto& web = *reader->webView();
    const auto index = evaluate(web, "location.href")->value.get<std::string>();
    const auto folder = index.substr(0, index.rfind('/') + 1);
    // The page `name` is shown, has been brought to the front and answers the library.
    auto onPage = [&](const std::string& name, const std::string& query, const std::string& ask) {
        ASSERT_TRUE(waitForEngine([&] {
            return reader->gameLoaded &&
                   evaluate(web, "window.report && report.page + ' ' + report.foreground")->value == name + " 1";
        })) << "the game never came to the front on " << name;
        EXPECT_EQ(evaluate(web, "location.href")->value, folder + name + ".html" + query);
        evaluate(web, "askLibrary('" + ask + "')");
        ASSERT_TRUE(waitForEngine([&] {
            return evaluate(web, "report.answers.indexOf('" + ask + "') >= 0")->value == true;
        })) << "the library did not answer " << name;
    };
    struct Road {
        const char* what;
        std::function<void()> go;
        const char* query;
    };
    const Road roads[] = {
        {"its script sets the location", [&] { evaluate(web, "goTo('script', 'level2.html')"); }, ""},
        {"its script clicks a link", [&] { evaluate(web, "goTo('link', 'level2.html')"); }, ""},
        {"it sends a form with GET", [&] { evaluate(web, "goTo('form', 'level2.html')"); }, "?from=form"},
        {"a person taps a link",
         [&] {
             evaluate(web, "linkTo('level2.html')");
             web.tapPage({100, 60});
         },
         ""},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        road.go();
        ASSERT_NO_FATAL_FAILURE(onPage("level2", road.query, road.what));
        // And back to the first page, by its script.
        evaluate(web, "goTo('script', 'index.html')");
        ASSERT_NO_FATAL_FAILURE(onPage("index", "", std::string(road.what) + ", back"));
    }
    EXPECT_TRUE(links.empty()) << "a page of the game's own went to the host as a link: " << links.front();

    // A frame of the game's own file asks the library for an API answer, as the page may.
    evaluate(web, "addFrame('frame.html')");
    ASSERT_TRUE(waitForEngine([&] { return evaluate(web, "report.apiAnswers.indexOf('from-frame') >= 0")->value == true; }))
        << "the frame's API request was not answered";
    EXPECT_EQ(api.requests("GET", "/v2/custom/framed").size(), 1u);
    Kestrevane::shared().onActionWith = nullptr;
}

// What a game's page may not go to stays refused: a file beside its folder, "about:blank",
// another scheme (data: the engine refuses itself); the page stays and still talks.
TEST_F(EngineGameTest, AGamesPageGoesNowhereButItsOwnFolder) {
    ASSERT_NO_FATAL_FAILURE(playGame("g12", {ZipFixtureEntry{"level2.html", testPageText("game_level2.html")}}));
    auto& web = *reader->webView();
    const auto index = evaluate(web, "location.href")->value.get<std::string>();
    // A page that would load if let through: beside the game's folder.
    const auto beside =
        std::filesystem::path(*platform::localPathOfFileURL(*platform::URL::make(index))).parent_path().parent_path() /
        "beside.html";
    std::ofstream(beside) << testPageText("game_level2.html");
    const std::string besideURL = platform::URL::fileURL(beside.string()).absoluteString();
    auto& entry = Kestrevane::shared();
    const bool logging = entry.isLoggingEnabled;
    entry.isLoggingEnabled = true;
    struct Way {
        const char* what;
        std::string script;
        std::string target;
    };
    const Way ways[] = {
        {"a file beside its folder", "goTo('script', '" + besideURL + "')", besideURL},
        {"a file beside its folder, by a path", "goTo('script', '../beside.html')", besideURL},
        {"about:blank", "goTo('script', 'about:blank')", "about:blank"},
        {"another scheme", "goTo('script', 'probe-asset://elsewhere/index.html')", "probe-asset://elsewhere/index.html"},
        {"data", "goTo('script', 'data:text/html,<p>x</p>')", ""},
    };
    int asked = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ScopedLogRecorder log;
        evaluate(web, way.script);
        if (!way.target.empty()) {
            EXPECT_TRUE(waitForEngine([&] { return libraryRefusedNavigationTo(log, way.target); }))
                << "the library never refused it";
        }
        const std::string ask = "after " + std::to_string(++asked);
        evaluate(web, "askLibrary('" + ask + "')");
        ASSERT_TRUE(waitForEngine([&] { return evaluate(web, "report.answers.indexOf('" + ask + "') >= 0")->value == true; }));
        EXPECT_EQ(evaluate(web, "location.href")->value, index);
        EXPECT_EQ(evaluate(web, "report.page")->value, "index");
    }
    entry.isLoggingEnabled = logging;
    std::filesystem::remove(beside);
}

// A game page that reloads itself stays the game's: it gets the start-up script, comes to the
// front and talks to the library again.
TEST_F(EngineGameTest, AGamePageThatReloadsItselfStartsAgainAndTalksToTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(playGame("g13"));
    auto& web = *reader->webView();
    const auto index = evaluate(web, "location.href")->value;
    evaluate(web, "window.before = true; goTo('reload')");
    ASSERT_TRUE(waitForEngine([&] {
        return reader->gameLoaded && evaluate(web, "!window.before && window.report.foreground")->value == 1;
    })) << "the reloaded game did not come to the front";
    EXPECT_EQ(evaluate(web, "location.href")->value, index);
    evaluate(web, "askLibrary('reloaded')");
    ASSERT_TRUE(waitForEngine([&] { return evaluate(web, "report.answers.indexOf('reloaded') >= 0")->value == true; }));
    EXPECT_TRUE(reader->refreshPalceholderView->isHidden());
}

// A game page whose content process ends (a hang the engine ends) loads again and comes to the
// front; ended again soon after, the refresh cover waits for the person.
TEST_F(EngineGameTest, AKilledGamePageReloadsOnceThenShowsTheRefreshCover) {
    ASSERT_NO_FATAL_FAILURE(playGame("g9"));
    auto& web = *reader->webView();
    evaluate(web, "window.before = true");
    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] {
        return reader->gameLoaded &&
               evaluate(web, "!window.before && window.report && window.report.foreground")->value == 1;
    })) << "the game page did not come back";
    EXPECT_TRUE(reader->refreshPalceholderView->isHidden());

    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] { return !reader->refreshPalceholderView->isHidden(); }))
        << "a second loss soon after did not show the refresh cover";
}

// A game (a third party's code) runs in a content process of its own: story pages beside it
// share one other process, and a story page that hangs is ended without the game, which goes
// on answering where it was.
TEST_F(EngineGameTest, AGameHasAContentProcessOfItsOwnThatAStuckStoryPageDoesNotEnd) {
    const auto earlier = contentProcesses();
    ASSERT_NO_FATAL_FAILURE(playGame("g10"));
    auto& game = *reader->webView();
    evaluate(game, "window.before = true");
    auto slides = std::make_shared<NavigationRecorder>();
    slides->allowed.push_back("about:blank");
    std::vector<std::shared_ptr<platform::WebView>> storyPages;
    for (int i = 0; i < 2; ++i) {
        storyPages.push_back(CurrentStoryCreator::createWebView(host->view(), {}, {}, nullptr, nullptr, 0));
        storyPages.back()->setNavigationDelegate(slides);
        storyPages.back()->loadHTMLString("<p>a story page</p>", std::nullopt);
    }
    ASSERT_TRUE(waitForEngine([&] { return slides->finished == 2; })) << "the story pages never loaded";
    EXPECT_TRUE(hardwareAccelerated(game)) << "a game may draw with GL";
    for (const auto& page : storyPages) EXPECT_FALSE(hardwareAccelerated(*page)) << "a story page draws no GL";
    std::size_t seen = 0;
    waitForEngine([&] { return (seen = contentProcessesSince(earlier)) == 2; });
    EXPECT_EQ(seen, 2u) << "the game's and the story pages' processes";

    endContentProcess(*storyPages.front());
    ASSERT_TRUE(waitForEngine([&] { return slides->terminated == 2; })) << "the stuck story page was never ended";
    EXPECT_EQ(evaluate(game, "window.before && window.report.foreground")->value, 1) << "the game was ended too";
    EXPECT_TRUE(reader->refreshPalceholderView->isHidden());
    for (const auto& page : storyPages) page->removeFromSuperview();
}

// The host's engine options change both choices: pages of a group each in a process of their
// own, and hardware acceleration the other way round.
TEST_F(EngineGameTest, TheEngineOptionsChangeSharingAndAcceleration) {
    platform::WebKitEngineOptions options;
    options.unresponsiveSeconds = kEngineUnresponsiveSeconds;
    options.sharesContentProcesses = false;
    options.acceleratesGLPages = false;
    options.acceleratesPagesWithoutGL = true;
    platform::WebEngine::setFactory(platform::webKitEngineFactory(options));
    const auto earlier = contentProcesses();
    auto loaded = std::make_shared<NavigationRecorder>();
    loaded->allowed.push_back("about:blank");
    std::vector<std::shared_ptr<platform::WebView>> views = {
        CurrentStoryCreator::createWebView(host->view(), {}, {}, nullptr, nullptr, 0),
        CurrentStoryCreator::createWebView(host->view(), {}, {}, nullptr, nullptr, 0),
        platform::WebView::create(platform::Rect(0, 0, 200, 200), platform::WebViewConfiguration())};
    for (const auto& view : views) {
        view->setNavigationDelegate(loaded);
        view->loadHTMLString("<p>a page</p>", std::nullopt);
    }
    ASSERT_TRUE(waitForEngine([&] { return loaded->finished == 3; })) << "the pages never loaded";
    EXPECT_TRUE(hardwareAccelerated(*views[0]));
    EXPECT_TRUE(hardwareAccelerated(*views[1]));
    EXPECT_FALSE(hardwareAccelerated(*views[2])) << "a page that may draw GL";
    std::size_t seen = 0;
    waitForEngine([&] { return (seen = contentProcessesSince(earlier)) == 3; });
    EXPECT_EQ(seen, 3u) << "one process per page";
    for (const auto& view : views) view->removeFromSuperview();
}

// A game's page plays a video of its own folder (a file its archive brought).
TEST_F(EngineGameTest, AGamePagePlaysAVideoOfItsFolder) {
    std::string why;
    const auto film = filmPath(Film::vp8Webm, &why);
    ASSERT_FALSE(film.empty()) << why;
    std::ifstream in(film, std::ios::binary);
    const std::string movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NO_FATAL_FAILURE(playGame("g9", {ZipFixtureEntry{"film.webm", movie}}));
    auto& web = *reader->webView();
    evaluate(web, "var holder = document.createElement('div'); holder.innerHTML = '" +
                      javaScriptString(filmElement("film.webm")) + "'; document.body.appendChild(holder);");
    EXPECT_TRUE(filmPlaysPast(web, 0.5));
    // It plays from the page's site, and the page reads back the address as its markup gave it.
    EXPECT_EQ(filmSource(web).rfind("http://127.0.0.1:", 0), 0u) << filmSource(web);
    const auto read = evaluate(web, "(function () { var v = document.getElementById('film');"
                                    " return {attribute: v.getAttribute('src'), src: v.src, current: v.currentSrc,"
                                    " resolved: new URL('film.webm', document.baseURI).href}; })()")->value;
    EXPECT_EQ(read["attribute"], "film.webm") << read.dump();
    EXPECT_EQ(read["src"], read["resolved"]) << read.dump();
    EXPECT_EQ(read["current"], read["resolved"]) << read.dump();
}

// A game's page plays a film its user picked through "assets-video", and a seek takes it on
// from a later second.
TEST_F(EngineGameTest, AGamePagePlaysAndSeeksAPickedFilm) {
    std::string why;
    const auto film = filmPath(Film::h264Mp4, &why);
    ASSERT_FALSE(film.empty()) << why;
    FilePickerModuleStandIn picker; // the picked-file schemes come with the module
    ASSERT_TRUE(FilePickerModuleStandIn::pick(film, "picked.mp4"));
    const std::string picked = NSFileManager::assetsCachePath() + "/picked.mp4";
    ASSERT_NO_FATAL_FAILURE(playGame("g10"));
    auto& web = *reader->webView();
    evaluate(web, "var holder = document.createElement('div'); holder.innerHTML = '" +
                      javaScriptString(filmElement("assets-video://" + picked)) + "'; document.body.appendChild(holder);");
    ASSERT_TRUE(filmPlaysPast(web, 0.5));
    const auto playing = filmState(web);
    EXPECT_EQ(playing["width"], 160);
    EXPECT_EQ(filmSource(web).rfind("http://127.0.0.1:", 0), 0u) << filmSource(web);

    evaluate(web, "document.getElementById('film').currentTime = 3;");
    nlohmann::json state;
    EXPECT_TRUE(waitForEngine([&] {
        state = filmState(web);
        return state.is_object() && !state["seeking"].get<bool>() && state["time"].get<double>() >= 3;
    })) << "the seek did not end: " << state.dump();
    EXPECT_TRUE(filmPlaysPast(web, 3.3));
}

} // namespace
} // namespace kestrevane::testing
