// A story in the reader on the real engine: the story's layout document is a test page
// (testing/pages/story_layout.html) that plays its side of the slide bridge with real script.
#include <gtest/gtest.h>

#include <fstream>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/slide/PageTestHost.h"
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

    // A story of `slides` slides whose layout document, the test page, is in the file cache.
    std::shared_ptr<Story> cachedStory(const std::string& id, int slides) {
        auto json = pageStoryJSON(id, slides);
        json["layout"] = testPageText("story_layout.html");
        for (int i = 0; i < slides; ++i)
            json["slides"][static_cast<std::size_t>(i)]["html"] =
                "<div class=\"slide\" data-index=\"" + std::to_string(i) + "\" style=\"background:" + kSlideColours[i % 3] +
                "\">slide " + std::to_string(i) + "</div>";
        auto story = Story::decode(json);
        const auto name = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << *json["layout"].get_ptr<const std::string*>();
        LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
        return story;
    }

    // The page's own record of what it saw.
    nlohmann::json report(platform::WebView& page) { return evaluate(page, "window.report")->value; }

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Reader> reader;
    std::vector<int> shownSlides;
};

TEST_F(EngineStoryTest, AStoryPlaysInTheReaderDrivenByItsOwnScript) {
    api.route("GET", "/v2/probe/answer", BackendAnswer::json({{"answer", 42}, {"text", "it's \"here\""}}));
    auto story = cachedStory("501", 2);
    reader = Reader::create();
    reader->stories = std::vector<std::shared_ptr<Story>>{story};
    reader->setFeed("engine");
    reader->show(root, story->serverID(), StorySource::list, std::nullopt);

    // The page loads from the cache, reports itself ready, shows slide 0 and starts it.
    ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "slide 0 never started";
    EXPECT_EQ(shownSlides.front(), 0);
    auto page = reader->currentPage();
    ASSERT_TRUE(page && page->webView());
    auto& web = *page->webView();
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
    EXPECT_EQ(nlohmann::json::parse(local[1].get<std::string>()),
              nlohmann::json::parse("{\"score\": 7, \"name\": \"\xC3\xA9 \\\"quoted\\\" \xE2\x80\xA8\"}"));

    // An API request from the page gets its answer in the page.
    evaluate(web, "requestAPI('probe/answer')");
    ASSERT_TRUE(waitForEngine([&] { return !report(web)["apiAnswer"].is_null(); }));
    const auto answer = report(web)["apiAnswer"].dump();
    EXPECT_NE(answer.find("request-1"), std::string::npos) << answer;
    EXPECT_NE(answer.find("42"), std::string::npos) << answer;
    EXPECT_FALSE(api.requests("GET", "/v2/probe/answer").empty());
}

} // namespace
} // namespace kestrevane::testing
