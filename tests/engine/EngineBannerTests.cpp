// A banner carousel on the real engine: each banner's page is a test page
// (testing/pages/banner_layout.html) that plays its side of the banner bridge with real script.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/TestPages.h"
#include "testing/slide/PageTestHost.h"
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

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<KSVBannersView> carousel;
};

TEST_F(EngineBannerTest, TheCentredBannerPagePlaysAndItsTapIsTheCarouselsAction) {
    api.route("GET", "/v2/banner/place/engine",
              BackendAnswer::json({{"id", 1}, {"banners", {cachedBanner(71, 0), cachedBanner(72, 1)}}}));
    carousel = KSVBannersView::create("engine", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect{0, 0, 375, 300});
    std::vector<std::string> actions;
    carousel->setOnActionWith([&](const std::string& link) { actions.push_back(link); });
    int started = 0;
    window->addSubview(carousel);
    carousel->create();

    // The centred banner's page loads, shows its slide and plays it (the page is asked what it saw
    // only once the library plays it: a view that never loaded a page answers no script).
    std::shared_ptr<KSVBannerContentView> page;
    ASSERT_TRUE(waitForEngine([&] {
        carousel->layoutIfNeeded();
        auto collection = carousel->bannersCollection();
        if (collection) collection->layoutIfNeeded();
        auto cell = collection ? collection->centredCell() : nullptr;
        page = cell ? cell->bannerContentView() : nullptr;
        if (!page || !page->webView() || page->bannerState != BannerViewState::play) return false;
        auto seen = evaluate(*page->webView(), "window.report ? window.report.calls : null")->value;
        started = seen.is_array() ? static_cast<int>(std::count(seen.begin(), seen.end(), "start")) : 0;
        return started > 0;
    })) << "no banner page started";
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

} // namespace
} // namespace kestrevane::testing
