// Pages play real video in the engine through the library's roads: a story's slide through
// "vod-asset" (its ranges from the media cache and, as it plays on, from the backend) and
// through its cached file; and no page plays another's media by any road.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the page's video element says of itself.
constexpr const char* kFilmState =
    "(function () { var v = document.getElementById('film'); if (!v) return null;"
    " return {time: v.currentTime, width: v.videoWidth, error: v.error ? v.error.code : 0, ended: v.ended,"
    " paused: v.paused, seeking: v.seeking, src: v.currentSrc}; })()";

class EngineVideoTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        film = filmPath(Film::h264Mp4, &why);
        ASSERT_FALSE(film.empty()) << why;
        movie = fileText(film);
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

    // The backend serves the film at /media/<name> by byte ranges.
    void serveFilm(const std::string& name) {
        api.route("GET", "/media/" + name, BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    }

    // The media cache holds [0, last] of the film under `name`, as pre-caching leaves it.
    void precache(const std::string& name, std::int64_t last) {
        Resource resource;
        resource.url = api.url("/media/" + name).absoluteString();
        resource.fileName = name;
        resource.contentType = "video/mp4";
        resource.startRange = 0;
        resource.endRange = last;
        std::optional<bool> cached;
        FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { cached = result.isSuccess(); });
        ASSERT_TRUE(waitForEngine([&] { return cached.has_value(); }));
        ASSERT_TRUE(*cached);
        ASSERT_TRUE(waitForEngine([&] {
            for (const auto& entry : FFCacheManager::shared().stack())
                if (entry.key == name && entry.length) return true;
            return false;
        })) << "the range was not recorded";
    }

    // A story of one slide holding `html`, listing `resources`, whose layout is the test page.
    std::shared_ptr<Story> videoStory(const std::string& id, const std::string& html, const nlohmann::json& resources) {
        auto json = pageStoryJSON(id, 1);
        json["layout"] = testPageText("story_layout.html");
        json["slides"][0]["html"] = "<div class=\"slide\" data-index=\"0\" style=\"background:#000\">" + html + "</div>";
        json["slides"][0]["resources"] = resources;
        auto story = Story::decode(json);
        const auto name = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary)
            << *json["layout"].get_ptr<const std::string*>();
        LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
        return story;
    }

    nlohmann::json vodResource(const std::string& name) const {
        return {{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"}, {"filename", name},
                {"content_type", "video/mp4"}, {"url", api.url("/media/" + name).absoluteString()}};
    }

    static std::string videoElement(const std::string& src) {
        return "<video id=\"film\" muted autoplay playsinline style=\"width:100%;height:100%\" src=\"" + src + "\"></video>";
    }

    void play(const std::vector<std::shared_ptr<Story>>& stories, std::size_t shown = 0) {
        reader = Reader::create();
        reader->stories = stories;
        reader->setFeed("engine");
        reader->show(root, stories[shown]->serverID(), StorySource::list, std::nullopt);
        ASSERT_TRUE(waitForEngine([&] { return !shownSlides.empty(); })) << "slide 0 never started";
        ASSERT_TRUE(reader->currentPage() && reader->currentPage()->webView());
    }

    nlohmann::json filmState(platform::WebView& page) { return evaluate(page, kFilmState)->value; }

    // Waits until the page's film has played past `seconds` with a picture; false (with what the
    // film said last) otherwise.
    ::testing::AssertionResult playsPast(platform::WebView& page, double seconds) {
        nlohmann::json state;
        const bool played = waitForEngine([&] {
            state = filmState(page);
            return state.is_object() && (state["error"] != 0 ||
                                         (state["time"].get<double>() > seconds && state["width"].get<int>() > 0));
        });
        if (played && state["error"] == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the film did not play past " << seconds << " s: " << state.dump();
    }

    // Waits until the film failed to load; false when it played or said nothing.
    ::testing::AssertionResult refuses(platform::WebView& page) {
        nlohmann::json state;
        const bool ended = waitForEngine([&] {
            state = filmState(page);
            return state.is_object() && (state["error"] != 0 || state["time"].get<double>() > 0);
        });
        if (ended && state["error"] != 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the film was not refused: " << state.dump();
    }

    // The colour the page shows at its middle.
    std::optional<std::uint32_t> middleColour(platform::WebView& page) {
        auto png = snapshot(page);
        auto pixels = png ? decodePNG(*png) : std::nullopt;
        if (!pixels) return std::nullopt;
        return pixels->at(pixels->width / 2, pixels->height / 2);
    }

    std::vector<RecordedRequest> filmRequests(const std::string& name) { return api.requests("GET", "/media/" + name); }

    std::string why;
    std::string film;
    std::string movie;
    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<Reader> reader;
    std::vector<int> shownSlides;
};

// A slide's video through "vod-asset": it plays from the media cache and the backend, shows a
// picture, and a seek takes it to a later second (whose colour it shows).
TEST_F(EngineVideoTest, ASlidesVideoPlaysThroughVodAsset) {
    serveFilm("colours.mp4");
    precache("colours.mp4", 16383);
    play({videoStory("1101", videoElement("vod-asset://colours.mp4"), nlohmann::json::array({vodResource("colours.mp4")}))});
    auto& web = *reader->currentPage()->webView();
    ASSERT_TRUE(playsPast(web, 1));
    const auto state = filmState(web);
    EXPECT_EQ(state["width"], 160);
    EXPECT_EQ(state["src"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u) << state.dump();

    evaluate(web, "var v = document.getElementById('film'); v.pause(); v.currentTime = 2.5;");
    ASSERT_TRUE(waitForEngine([&] {
        const auto now = filmState(web);
        return !now["seeking"].get<bool>() && now["time"].get<double>() >= 2.4;
    })) << filmState(web).dump();
    // Blue from the third second on.
    const auto colour = middleColour(web);
    ASSERT_TRUE(colour);
    const FilmColour seen{static_cast<std::uint8_t>(*colour & 0xff), static_cast<std::uint8_t>((*colour >> 8) & 0xff),
                          static_cast<std::uint8_t>(*colour >> 16), 255};
    EXPECT_TRUE(looksLike(seen, filmColourAt(2.5))) << std::hex << *colour;
}

} // namespace
} // namespace kestrevane::testing
