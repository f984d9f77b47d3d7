// A banner carousel on the real engine: each banner's page is a test page
// (testing/pages/banner_layout.html) that plays its side of the banner bridge with real script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <fstream>
#include <iterator>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/banners/KSVBannersCollectionView.h"
#include "KestrevaneSDK/banners/KSVBannersView.h"
#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/VideoFixtures.h"
#include "testing/slide/PageTestHost.h"
#include "tests/engine/EnginePagePolicy.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

// Banner i fills its page with its own colour and links to its own address.
constexpr const char* kBannerColours[] = {"#c0392b", "#16a085"};

class EngineBannerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        resetLibraryForPages(api);
        ASSERT_TRUE(openPageSession(api)) << "the session did not open";
        window = platform::Window::create(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (carousel) carousel->removeFromSuperview();
        carousel.reset();
        tearDownLibraryForPages(api);
        EngineTest::TearDown();
    }

    // A banner whose page, the test page, is in the file cache.
    static nlohmann::json cachedBanner(int id, int colour) {
        const std::string layout = testPageText("banner_layout.html");
        const std::string fileName = "bn_" + std::to_string(id) + "_5.html";
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + fileName, std::ios::binary) << layout;
        LRUCacheManager::shared().add(CacheObject{fileName, fileName, fileName, 0, 0});
        return {{"id", id},
                {"updated_at", 5},
                {"layout", layout},
                {"appearance", {{"content_ratio", 2.0}}},
                {"slides",
                 {{{"index", 0},
                   {"html", std::string("<div class=\"banner\" data-link=\"https://shop.invalid/") + std::to_string(id) +
                                "\" style=\"background:" + kBannerColours[colour] + "\"></div>"}}}}};
    }

    // A carousel of `banners` (with `action` as its action) whose centred banner's page plays;
    // that banner's view.
    std::shared_ptr<KSVBannerContentView> playCentred(const nlohmann::json& banners,
                                                      std::function<void(const std::string&)> action = {}) {
        api.route("GET", "/v2/banner/place/engine", BackendAnswer::json({{"id", 1}, {"banners", banners}}));
        carousel = KSVBannersView::create("engine", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect{0, 0, 375, 300});
        if (action) carousel->setOnActionWith(std::move(action));
        window->addSubview(carousel);
        carousel->create();
        std::shared_ptr<KSVBannerContentView> page;
        const bool playing = waitForEngine([&] {
            carousel->layoutIfNeeded();
            auto collection = carousel->bannersCollection();
            if (collection) collection->layoutIfNeeded();
            auto cell = collection ? collection->centredCell() : nullptr;
            page = cell ? cell->bannerContentView() : nullptr;
            if (!page || !page->webView() || page->bannerState != BannerViewState::play) return false;
            // Every banner page on screen has its page in (its content process is up).
            for (const auto& visible : collection->visibleCells()) {
                auto bannerCell = std::dynamic_pointer_cast<KSVBannerCell>(visible);
                auto content = bannerCell ? bannerCell->bannerContentView() : nullptr;
                if (content && !content->slideLoaded()) return false;
            }
            return true;
        });
        EXPECT_TRUE(playing) << "no banner page played";
        return playing ? page : nullptr;
    }

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<KSVBannersView> carousel;
};

TEST_F(EngineBannerTest, TheCentredBannerPagePlaysAndItsTapIsTheCarouselsAction) {
    // The centred banner's page loads, shows its slide and plays it (the page is asked what it saw
    // only once the library plays it: a view that never loaded a page answers no script).
    std::vector<std::string> actions;
    auto page = playCentred({cachedBanner(71, 0), cachedBanner(72, 1)},
                            [&](const std::string& link) { actions.push_back(link); });
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitForEngine([&] {
        auto seen = evaluate(*page->webView(), "window.report ? window.report.calls : null")->value;
        return seen.is_array() && std::count(seen.begin(), seen.end(), "start") > 0;
    })) << "the banner page never started";
    EXPECT_EQ(page->currentBanner()->serverID(), "71");
    auto png = snapshot(*page->webView());
    ASSERT_TRUE(png);
    auto pixels = decodePNG(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->at(pixels->width / 2, pixels->height / 2), 0xc0392bu);

    // A tap on the banner is the carousel's action with the banner's link.
    evaluate(*page->webView(), "tapBanner()");
    ASSERT_TRUE(waitForEngine([&] { return !actions.empty(); })) << "the tap reached no action";
    EXPECT_EQ(actions, std::vector<std::string>{"https://shop.invalid/71"});
}

// A banner page cannot take its view to another site, whatever way it tries.
TEST_F(EngineBannerTest, ABannerPageNavigatesNowhere) {
    OtherSite other;
    auto page = playCentred({cachedBanner(73, 0), cachedBanner(83, 1)});
    ASSERT_TRUE(page);
    auto& web = *page->webView();
    expectNoNavigationLeavesThePage(web, other, api, [&] { return evaluate(web, "typeof window.report")->value == "object"; });
}

// A person's tap on a link in a banner goes to the carousel's action; the page stays. Needs the
// engine to say which navigations a person started.
TEST_F(EngineBannerTest, APersonsLinkGoesToTheCarouselsAction) {
    auto banner = cachedBanner(74, 1);
    banner["slides"][0]["html"] =
        "<a href=\"https://shop.invalid/link\" onclick=\"event.stopPropagation()\" "
        "style=\"position:absolute;left:0;top:0;right:0;bottom:0\">offer</a>";
    std::vector<std::string> actions;
    auto page = playCentred({banner, cachedBanner(84, 0)}, [&](const std::string& link) { actions.push_back(link); });
    ASSERT_TRUE(page);
    auto& web = *page->webView();
    const auto before = web.url();
    web.tapPage({web.bounds().width() / 2, web.bounds().height() / 2});
    ASSERT_TRUE(waitForEngine([&] { return !actions.empty(); })) << "the link reached no action";
    EXPECT_EQ(actions, std::vector<std::string>{"https://shop.invalid/link"});
    EXPECT_EQ(web.url(), before);
}

// The banner page plays the media its banner lists through "vod-asset", and nothing of another
// banner's, though the media cache holds it.
TEST_F(EngineBannerTest, ABannerPageReadsOnlyItsOwnMedia) {
    std::string movie(4096, 'm');
    api.route("GET", "/media/own.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    api.route("GET", "/media/other.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    for (const char* name : {"own.mp4", "other.mp4"}) {
        Resource resource;
        resource.url = api.url(std::string("/media/") + name).absoluteString();
        resource.fileName = name;
        resource.contentType = "video/mp4";
        resource.startRange = 0;
        resource.endRange = 1023;
        std::optional<bool> cached;
        FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { cached = result.isSuccess(); });
        ASSERT_TRUE(waitForEngine([&] { return cached.has_value(); }));
        ASSERT_TRUE(*cached) << name;
    }
    auto banner = cachedBanner(75, 0);
    banner["slides"][0]["resources"] = {{{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"}, {"filename", "own.mp4"},
                                         {"url", api.url("/media/own.mp4").absoluteString()}}};
    auto page = playCentred({banner, cachedBanner(85, 1)});
    ASSERT_TRUE(page);
    auto& web = *page->webView();
    const auto read = [&](const std::string& name) {
        evaluate(web, "window.media = 'pending'; fetch('vod-asset://" + name +
                          "', {headers: {Range: 'bytes=0-1'}}).then(function (r) { return r.text(); })"
                          ".then(function (t) { window.media = 'read ' + t.length; }, function () { window.media = 'refused'; })");
        waitForEngine([&] { return evaluate(web, "window.media")->value != "pending"; });
        return evaluate(web, "window.media")->value;
    };
    EXPECT_EQ(read("own.mp4"), "read 2");
    EXPECT_EQ(read("other.mp4"), "refused");
}

// A banner's page plays its video through "vod-asset", from the media cache and the backend.
TEST_F(EngineBannerTest, ABannerPagePlaysItsVideo) {
    std::string why;
    const auto film = filmPath(Film::h264Mp4, &why);
    ASSERT_FALSE(film.empty()) << why;
    std::ifstream in(film, std::ios::binary);
    const std::string movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    api.route("GET", "/media/banner.mp4", BackendAnswer::bytes(movie, "video/mp4").withByteRanges());
    Resource resource;
    resource.url = api.url("/media/banner.mp4").absoluteString();
    resource.fileName = "banner.mp4";
    resource.contentType = "video/mp4";
    resource.endRange = 8191;
    std::atomic<int> cached{0}; // told on the network's thread
    FFCacheManager::shared().loadData(resource, [&](FFCacheResult result) { cached = result.isSuccess() ? 1 : 2; });
    ASSERT_TRUE(waitForEngine([&] { return cached != 0; }));
    auto banner = cachedBanner(77, 0);
    banner["slides"][0]["html"] = filmElement("vod-asset://banner.mp4");
    banner["slides"][0]["resources"] = {{{"slide_index", 0}, {"type", "video"}, {"purpose", "vod"},
                                         {"filename", "banner.mp4"}, {"url", resource.url}}};
    auto page = playCentred({banner, cachedBanner(87, 1)});
    ASSERT_TRUE(page);
    EXPECT_TRUE(filmPlaysPast(*page->webView(), 0.5));
}

// A banner page whose content process ends (a hang the engine ends) loads again and plays; ended
// again soon after, it keeps the refresh overlay.
// A banner page that reloads its own document stays the carousel's: the new document reports
// itself ready and gets its slide again.
TEST_F(EngineBannerTest, ABannerPageThatReloadsItselfGetsItsSlideAgain) {
    auto page = playCentred({cachedBanner(77, 0), cachedBanner(87, 1)});
    ASSERT_TRUE(page);
    auto& web = *page->webView();
    evaluate(web, "window.before = true; setTimeout(function () { location.reload(); }, 0)");
    ASSERT_TRUE(waitForEngine([&] { return evaluate(web, "!window.before && !!window.report")->value == true; }))
        << "the page did not reload";
    ASSERT_TRUE(waitForEngine([&] { return page->slideLoaded(); })) << "the reloaded page did not get its slide";
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());
}

TEST_F(EngineBannerTest, AKilledBannerPageReloadsOnceThenWaitsForTheRefreshButton) {
    auto page = playCentred({cachedBanner(76, 0), cachedBanner(86, 1)});
    ASSERT_TRUE(page);
    auto& web = *page->webView();
    evaluate(web, "window.before = true");
    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] {
        return page->slideLoaded() && evaluate(web, "!window.before && !!window.report")->value == true;
    })) << "the page did not come back";
    EXPECT_FALSE(page->refreshPlaceholder()->isShowing());

    endContentProcess(web);
    ASSERT_TRUE(waitForEngine([&] { return page->refreshPlaceholder()->isShowing(); }))
        << "a second loss soon after did not show the refresh overlay";
}

} // namespace
} // namespace kestrevane::testing
