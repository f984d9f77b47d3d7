// A story in the reader on the real engine: the story's layout document is a test page
// (testing/pages/story_layout.html) that plays its side of the slide bridge with real script.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KestrevaneSDK/banners/KSVBannersCreator.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMContentCreator.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EnginePagePolicy.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

// Slide i fills the page with its own colour.
constexpr const char* kSlideColours[] = {"#d35400", "#2471a3", "#1e8449"};

class EngineStoryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        resetLibraryForPages(api);
        ASSERT_TRUE(openPageSession(api)) << "the session did not open";
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        Kestrevane::shared().storiesEvent = [this](const KSVEvent::Story& event) {
            if (const auto* slide = std::get_if<KSVEvent::Story::ShowSlide>(&event.value)) shownSlides.push_back(slide->slideData.index);
            if (const auto* click = std::get_if<KSVEvent::Story::ClickOnButton>(&event.value)) links.push_back(click->link);
        };
    }
    void TearDown() override {
        Kestrevane::shared().storiesEvent = [](const KSVEvent::Story&) {};
        if (reader) reader->closeWithButton("click");
        waitForEngine([&] { return !root || !root->presentedViewController(); }, 5);
        reader.reset();
        tearDownLibraryForPages(api);
        EngineTest::TearDown();
    }

    // The session's shared assets: one stylesheet, served by the backend, that colours the
    // text of slide 0; complete when this returns.
    void shareTheme() {
        const std::string css = ".slide[data-index=\"0\"] { color: rgb(10, 20, 30); }";
        api.route("GET", "/assets/story-theme.css", BackendAnswer::text(css, "text/css"));
        StoryAsset theme;
        theme.url = api.baseURL() + "/assets/story-theme.css";
        theme.type = "css";
        theme.size = static_cast<std::int64_t>(css.size());
        theme.mimeType = "text/css";
        theme.sha1 = sha1(Data(css.begin(), css.end()));
        theme.key = "theme";
        theme.filename = "story-theme.css";
        StoryAssetsManager::shared().setAssets({theme});
        ASSERT_TRUE(waitForEngine([] { return StoryAssetsManager::shared().state() == StoryAssetsState::complete; }));
    }

    // A story of `slides` slides whose layout document, the test page, is in the file cache.
    // Slide 0 takes the session's shared stylesheet through the story-asset scheme.
    std::shared_ptr<Story> cachedStory(const std::string& id, int slides) {
        auto json = pageStoryJSON(id, slides);
        json["layout"] = testPageText("story_layout.html");
        for (int i = 0; i < slides; ++i)
            json["slides"][static_cast<std::size_t>(i)]["html"] =
                "<div class=\"slide\" data-index=\"" + std::to_string(i) + "\" style=\"background:" + kSlideColours[i % 3] +
                "\">slide " + std::to_string(i) + "</div>" +
                (i == 0 ? "<link rel=\"stylesheet\" href=\"story-asset://story-theme.css\">" : "");
        auto story = Story::decode(json);
        const auto name = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << *json["layout"].get_ptr<const std::string*>();
        LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
        return story;
    }

    // A file of `text` kept in the file cache under `key` (index and folder), as the cache
    // writes a downloaded resource; its path.
    std::string cacheFile(const std::string& key, const std::string& fileName, const std::string& text) {
        const auto path = NSFileManager::lruCacheFolderPath() + "/" + fileName;
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(path, std::ios::binary) << text;
        LRUCacheManager::shared().add(CacheObject{key, key, fileName, 0, 0});
        return path;
    }

    // Shows `story` in a new reader and waits until its first slide started.
    void play(const std::shared_ptr<Story>& story) {
        reader = Reader::create();
        reader->stories = std::vector<std::shared_ptr<Story>>{story};
        reader->setFeed("engine");
        reader->show(root, story->serverID(), StorySource::list, std::nullopt);
        ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "slide 0 never started";
        ASSERT_TRUE(reader->currentPage() && reader->currentPage()->webView());
    }

    // The page's own record of what it saw.
    nlohmann::json report(platform::WebView& page) { return evaluate(page, "window.report")->value; }

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Reader> reader;
    std::vector<int> shownSlides;
    std::vector<std::string> links;
};

TEST_F(EngineStoryTest, AStoryPlaysInTheReaderDrivenByItsOwnScript) {
    api.route("GET", "/v2/probe/answer", BackendAnswer::json({{"answer", 42}, {"text", "it's \"here\""}}));
    shareTheme();
    auto story = cachedStory("501", 2);

    // The page loads from the cache, reports itself ready, shows slide 0 and starts it; the
    // slide's shared stylesheet comes through the story-asset scheme.
    play(story);
    EXPECT_EQ(shownSlides.front(), 0);
    auto& web = *reader->currentPage()->webView();
    const std::string textColour = "getComputedStyle(document.querySelector('.slide')).color";
    ASSERT_TRUE(waitForEngine([&] { return evaluate(web, textColour)->value == "rgb(10, 20, 30)"; }))
        << evaluate(web, textColour)->value.dump();
    EXPECT_NE(web.url()->absoluteString().find(NSFileManager::lruCacheFolderPath()), std::string::npos);

    // Its timeline runs: the page's reports reach the timeline bars.
    ASSERT_TRUE(waitForEngine([&] { return report(web)["ticks"].get<int>() >= 3; }));
    auto seen = report(web);
    EXPECT_EQ(seen["shown"], nlohmann::json::array({0}));
    EXPECT_FALSE(seen["calls"].empty());
    EXPECT_EQ(seen["calls"][0], "start {\"muted\": true}");

    // A snapshot shows the slide's own colour.
    auto png = snapshot(web);
    ASSERT_TRUE(png);
    auto pixels = decodePNG(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->at(pixels->width / 2, pixels->height / 2), 0xd35400u);

    // A tap in the forward zone moves to slide 1, which the page shows and starts.
    evaluate(web, "tapAt(0.9)");
    ASSERT_TRUE(waitForEngine([&] { return shownSlides.size() >= 2; })) << "the tap moved nowhere";
    EXPECT_EQ(shownSlides[1], 1);
    EXPECT_EQ(report(web)["shown"], nlohmann::json::array({0, 1}));

    // Local data the page stores comes back to it.
    evaluate(web, R"(storeLocalData({score: 7, name: "é \"quoted\" \u2028"}))");
    ASSERT_TRUE(waitForEngine([&] { return !report(web)["localData"].is_null(); }));
    auto local = report(web)["localData"];
    ASSERT_EQ(local.size(), 2u) << local.dump();
    EXPECT_EQ(local[0], "local-1");
    EXPECT_EQ(kestrevane::platform::JSONReader::parse(local[1].get<std::string>()),
              kestrevane::platform::JSONReader::parse("{\"score\": 7, \"name\": \"\xC3\xA9 \\\"quoted\\\" \xE2\x80\xA8\"}"));

    // An API request from the page gets its answer in the page.
    evaluate(web, "requestAPI('probe/answer')");
    ASSERT_TRUE(waitForEngine([&] { return !report(web)["apiAnswer"].is_null(); }));
    const auto answer = report(web)["apiAnswer"].dump();
    EXPECT_NE(answer.find("request-1"), std::string::npos) << answer;
    EXPECT_NE(answer.find("42"), std::string::npos) << answer;
    EXPECT_FALSE(api.requests("GET", "/v2/probe/answer").empty());
}

// The reader keeps pages in the engine for the story it shows and its neighbours only: paging
// through five stories never leaves more than three content processes (a page paging leaves
// behind lets go of its web view, and with it its content process).
TEST_F(EngineStoryTest, TheReaderKeepsLivePagesForTheShownStoryAndItsNeighboursOnly) {
    constexpr std::size_t kStories = 5;
    constexpr std::size_t kMostLive = 3;
    std::vector<std::shared_ptr<Story>> stories;
    for (std::size_t i = 0; i < kStories; ++i) stories.push_back(cachedStory(std::to_string(701 + i), 1));
    // Only the reader's own processes count: pages of earlier tests in this process may still
    // be ending theirs.
    const auto earlier = contentProcesses();
    const auto readersProcesses = [&] { return contentProcessesSince(earlier); };
    reader = Reader::create();
    reader->stories = stories;
    reader->setFeed("engine");
    reader->show(root, stories.front()->serverID(), StorySource::list, std::nullopt);
    ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "the first story never started";

    std::vector<std::size_t> live;
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(kStories); ++index) {
        if (index > 0) {
            const auto before = shownSlides.size();
            reader->moveToStory(true);
            ASSERT_TRUE(waitForEngine([&] { return reader->storyIndex() == index && shownSlides.size() > before; }))
                << "story " << index << " never started";
        }
        // Pages that left the neighbourhood end their content processes soon after: the engine
        // ends a process once its page has closed, which on a busy two-processor machine took
        // longer than ten seconds.
        // The count the wait ended on: the engine may start a spare process for later pages at
        // any moment.
        std::size_t seen = 0;
        waitForEngine([&] {
            seen = readersProcesses();
            return seen <= kMostLive;
        });
        live.push_back(seen);
        EXPECT_GE(live.back(), 1u) << "story " << index << " shows no live page";
        EXPECT_LE(live.back(), kMostLive) << "story " << index;
    }
    std::string counts;
    for (auto count : live) counts += " " + std::to_string(count);
    RecordProperty("live_pages", counts);
    std::printf("live pages while paging through %zu stories:%s\n", kStories, counts.c_str());
}

// A story's page reads its own cached files, by file URL or plain path, and nothing else the
// cache folder holds: not the cache's index, not another story's page or resources, not the
// pages' script data stores beside the cache.
TEST_F(EngineStoryTest, AStoryPageReadsOnlyItsOwnCachedFiles) {
    auto json = pageStoryJSON("601", 1);
    json["layout"] = testPageText("story_layout.html");
    // A name the platform's file URLs and the engine's parser escape differently ("[").
    const std::string ownKey = "{{@resource:own[1]}}";
    json["slides"][0]["resources"] = {{{"slide_index", 0}, {"type", "image"}, {"key", ownKey},
                                       {"url", "https://cdn.invalid/own.txt"}}};
    json["slides"][0]["html"] = "<div class=\"slide\" data-index=\"0\">" + ownKey + "</div>";
    auto story = Story::decode(json);
    const auto page = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
    cacheFile(page, page, *json["layout"].get_ptr<const std::string*>());
    const auto own = cacheFile(ownKey, ownKey + ".txt", "own resource");

    auto other = cachedStory("602", 1);
    const auto otherPage = *other->htmlFileURL();
    const auto otherResource = cacheFile("{{@resource:other}}", "{{@resource:other}}.txt", "other resource");
    const auto store = LocalCacheManager::localDataCacheFolderPath() + "/LocalCache_probe.plist";
    std::filesystem::create_directories(LocalCacheManager::localDataCacheFolderPath());
    std::ofstream(store) << "a script data store";

    play(story);
    auto& web = *reader->currentPage()->webView();
    struct Case {
        const char* what;
        std::string url;
        std::string text; // empty: refused
    };
    const std::vector<Case> cases = {
        {"its own resource", platform::URL::fileURL(own).absoluteString(), "own resource"},
        {"its own resource by plain path", own, "own resource"},
        {"its own page", story->htmlFileURL()->absoluteString(), *json["layout"].get_ptr<const std::string*>()},
        {"the cache index", platform::URL::fileURL(NSFileManager::plistPath()).absoluteString(), ""},
        {"another story's page", otherPage.absoluteString(), ""},
        {"another story's resource", platform::URL::fileURL(otherResource).absoluteString(), ""},
        {"a script data store", platform::URL::fileURL(store).absoluteString(), ""},
    };
    ASSERT_TRUE(waitForEngine([] { return std::filesystem::exists(NSFileManager::plistPath()); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = evaluate(web, "readFile('" + javaScriptString(c.url) + "')");
        ASSERT_TRUE(read->answered);
        EXPECT_EQ(read->value, c.text);
    }
}

// A story page cannot take its view to another site, whatever way it tries: nothing of the
// other page loads, the story stays, and the API never hears from the other page.
TEST_F(EngineStoryTest, AStoryPageNavigatesNowhere) {
    OtherSite other;
    play(cachedStory("801", 1));
    auto& web = *reader->currentPage()->webView();
    expectNoNavigationLeavesThePage(web, other, api, [&] { return evaluate(web, "typeof window.report")->value == "object"; });
    EXPECT_TRUE(root->presentedViewController()) << "the reader is still open";
}

// A person's tap on a link in a slide goes to the reader (the host's link event), and the page
// stays. Needs the engine to say which navigations a person started.
TEST_F(EngineStoryTest, APersonsLinkGoesToTheReader) {
    auto story = cachedStory("802", 1);
    story->slides().front().html =
        "<div class=\"slide\" data-index=\"0\"><a id=\"link\" href=\"https://elsewhere.example/offer\" "
        "onclick=\"event.stopPropagation()\" style=\"position:absolute;left:0;top:0;right:0;bottom:0\">offer</a></div>";
    play(story);
    auto& web = *reader->currentPage()->webView();
    const auto before = web.url();
    web.tapPage({web.bounds().width() / 2, web.bounds().height() / 2});
    ASSERT_TRUE(waitForEngine([&] { return !links.empty(); })) << "the link never reached the reader";
    EXPECT_EQ(links.front(), "https://elsewhere.example/offer");
    EXPECT_EQ(web.url(), before);
    EXPECT_EQ(evaluate(web, "typeof window.report")->value, "object");
}

// A person's tap on a link whose click handler also posts it through the bridge is one link: the
// host hears of it once and one statistics row is kept. A tap on a link without a handler still
// reaches the reader once.
TEST_F(EngineStoryTest, ATappedLinkThatItsHandlerAlsoPostsIsOneLink) {
    auto story = cachedStory("806", 1);
    story->slides().front().html =
        "<div class=\"slide\" data-index=\"0\">"
        "<a id=\"posted\" href=\"https://elsewhere.example/posted\" style=\"position:absolute;left:0;top:0;right:0;"
        "height:50%\" onclick=\"event.stopPropagation(); window.webkit.messageHandlers.storyClick.postMessage("
        "JSON.stringify({type: 'link', link: {type: 'url', target: this.href}}))\">posted</a>"
        "<a id=\"plain\" href=\"https://elsewhere.example/plain\" style=\"position:absolute;left:0;bottom:0;right:0;"
        "height:50%\" onclick=\"event.stopPropagation()\">plain</a></div>";
    play(story);
    auto& web = *reader->currentPage()->webView();
    const auto linkRows = [] {
        std::size_t count = 0;
        for (const auto& row : StatisticService::shared().data()) count += !row.empty() && row.front() == 2 ? 1 : 0;
        return count;
    };
    const auto rowsBefore = linkRows();
    const double width = web.bounds().width();
    const double height = web.bounds().height();
    struct Tap {
        const char* what;
        double y;
        const char* link;
    };
    const Tap taps[] = {
        {"a link its handler posts too", height / 4, "https://elsewhere.example/posted"},
        {"a link without a handler", height * 3 / 4, "https://elsewhere.example/plain"},
        {"the first link again", height / 4, "https://elsewhere.example/posted"},
    };
    std::vector<std::string> expected;
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.what);
        expected.push_back(tap.link);
        web.tapPage({width / 2, tap.y});
        ASSERT_TRUE(waitForEngine([&] { return links.size() >= expected.size(); })) << "the link never reached the reader";
        // Both roads of the tap have come by now.
        waitForEngine([] { return false; }, 1.0);
        EXPECT_EQ(links, expected);
        EXPECT_EQ(linkRows() - rowsBefore, expected.size()) << "one statistics row per link";
    }
}

// A frame of another origin inside a slide posts "storyShowNext": the reader stays on the story
// (with one story, a move would close it). Needs the engine to say which origin a frame is of.
TEST_F(EngineStoryTest, AFrameOfAnotherOriginCannotMoveTheReader) {
    OtherSite other("storyShowNext");
    play(cachedStory("803", 1));
    auto& web = *reader->currentPage()->webView();
    ScopedLogRecorder log;
    Kestrevane::shared().isLoggingEnabled = true;
    evaluate(web, "var f = document.createElement('iframe'); f.src = '" + other.frameURL() + "'; document.body.appendChild(f);");
    const auto refused = [&] {
        for (const auto& record : log.records())
            if (record.warning && record.warning->find("\"storyShowNext\" refused: key \"frame\"") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(waitForEngine([&] { return refused() || !root->presentedViewController(); }));
    EXPECT_TRUE(refused());
    EXPECT_TRUE(root->presentedViewController()) << "the frame's message closed the reader";
    EXPECT_EQ(reader->storyIndex(), std::optional<std::int64_t>(0));
}

// A page whose content process ends (a hang the engine ends) loads again by itself and shows
// its slide; ended again soon after, it keeps the failure overlay for the person's refresh button.
TEST_F(EngineStoryTest, AKilledStoryPageReloadsOnceThenWaitsForTheRefreshButton) {
    play(cachedStory("804", 1));
    auto page = reader->currentPage();
    auto& web = *page->webView();
    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] { return shownSlides.size() >= 2; })) << "the page did not come back";
    EXPECT_EQ(evaluate(web, "window.report.shown")->value, nlohmann::json::array({0}));
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());

    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] { return page->refreshPlaceholder()->isShowing(); }))
        << "a second loss soon after did not show the failure overlay";
    EXPECT_EQ(shownSlides.size(), 2u) << "the page was not loaded a third time";
}

// A story page that reloads its own document stays the reader's: the new document reports
// itself ready, its slide plays again from its start, and nothing shows a failure.
TEST_F(EngineStoryTest, AStoryPageThatReloadsItselfPlaysItsSlideAgain) {
    play(cachedStory("805", 1));
    auto page = reader->currentPage();
    auto& web = *page->webView();
    evaluate(web, "window.before = true; setTimeout(function () { location.reload(); }, 0)");
    ASSERT_TRUE(waitForEngine([&] { return shownSlides.size() >= 2; })) << "the reloaded page did not play";
    EXPECT_EQ(evaluate(web, "!window.before && window.report.shown")->value, nlohmann::json::array({0}));
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
}

// The reader's story pages share one content process. When it ends (one page hangs and the
// engine ends it), every page in it loads its own document again, the shown one plays its
// slide again, none shows a failure, and they share one process again.
TEST_F(EngineStoryTest, TheReadersPagesShareOneContentProcessAndEachComesBackWhenItEnds) {
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 0; i < 3; ++i) stories.push_back(cachedStory(std::to_string(901 + i), 1));
    const auto earlier = contentProcesses();
    const auto readersProcesses = [&] { return contentProcessesSince(earlier); };
    reader = Reader::create();
    reader->stories = stories;
    reader->setFeed("engine");
    reader->show(root, stories[1]->serverID(), StorySource::list, std::nullopt);
    ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "the middle story never started";
    const auto pages = reader->pagerPages();
    ASSERT_EQ(pages.size(), 3u) << "the shown story and both neighbours";
    const auto everyPage = [&](const std::string& script) {
        return std::all_of(pages.begin(), pages.end(), [&](const auto& page) {
            return page.second->webView() && evaluate(*page.second->webView(), script)->value == true;
        });
    };
    ASSERT_TRUE(waitForEngine([&] { return everyPage("typeof window.report == 'object'"); })) << "a page never loaded";
    std::size_t seen = 0;
    waitForEngine([&] { return (seen = readersProcesses()) == 1; });
    EXPECT_EQ(seen, 1u) << "the reader's pages do not share one content process";

    ASSERT_TRUE(everyPage("(window.before = true)"));
    const auto shown = shownSlides.size();
    endContentProcess(*reader->currentPage()->webView());
    EXPECT_TRUE(waitForEngine([&] { return everyPage("!window.before && typeof window.report == 'object'"); }))
        << "a page of the ended process did not load its document again";
    EXPECT_TRUE(waitForEngine([&] { return shownSlides.size() > shown; })) << "the shown page did not play again";
    for (const auto& [index, page] : pages) EXPECT_FALSE(page->refreshPlaceholder()->isShowing()) << "story " << index;
    // The ended process is gone; the pages came back into one.
    waitForEngine([&] { return (seen = readersProcesses()) == 1; });
    EXPECT_EQ(seen, 1u) << "the pages that came back do not share one content process";
}

// A story page that hangs is ended with the pages of its own kind only: a banner's page and a
// message's page, made as their kinds make them, go on answering and never hear of an end.
TEST_F(EngineStoryTest, AStuckStoryPageEndsNoPageOfAnotherKind) {
    auto others = std::make_shared<NavigationRecorder>();
    others->allowed.push_back("about:blank");
    const std::vector<std::shared_ptr<platform::WebView>> innocent = {
        KSVBannersCreator::makeWebView(root->view(), KSVBannersCreator::Handlers{}, {}, nullptr, nullptr),
        IAMContentCreator::makeWebView(root->view(), IAMWebViewHandlers{}, {}, nullptr, nullptr)};
    for (const auto& page : innocent) {
        page->setNavigationDelegate(others);
        page->loadHTMLString("<p>another kind</p><script>window.before = true</script>", std::nullopt);
    }
    ASSERT_TRUE(waitForEngine([&] { return others->finished == 2; })) << "the other kinds' pages never loaded";
    play(cachedStory("905", 1));
    auto page = reader->currentPage();
    endContentProcess(*page->webView());
    ASSERT_TRUE(waitForEngine([&] { return shownSlides.size() >= 2; })) << "the stuck story page did not come back";
    for (const auto& other : innocent) EXPECT_EQ(evaluate(*other, "window.before")->value, true);
    EXPECT_EQ(others->terminated, 0) << "a page of another kind was ended with the stuck one";
    EXPECT_EQ(others->finished, 2) << "a page of another kind loaded again";
    for (const auto& other : innocent) other->removeFromSuperview();
}

} // namespace
} // namespace kestrevane::testing
