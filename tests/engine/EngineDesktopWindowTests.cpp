// The desktop window on the display: it draws a frame when something changed the tree and
// none while nothing did; pages are live in it, at their views' places, under the views above
// them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Transform3D.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::DesktopWindow;

class EngineDesktopWindowTest : public EngineTest {
protected:
    // The colour at `x`, `y` (default: the middle) of the picture the window shows now, as
    // 0xRRGGBB.
    std::uint32_t shownColour(const DesktopWindow& desktop, int x = -1, int y = -1) {
        auto pixels = shownPicture(desktop);
        if (!pixels) return 0xffffffffu;
        return pixels->at(x < 0 ? pixels->width / 2 : x, y < 0 ? pixels->height / 2 : y);
    }
    // The picture the window shows now.
    std::optional<Pixels> shownPicture(const DesktopWindow& desktop) {
        const std::string path = platform::FileManager::cachesDirectory() + "/desktop-window-shot.png";
        if (!desktop.writeScreenshot(path)) return std::nullopt;
        std::ifstream file(path, std::ios::binary);
        const Data png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return decodePNG(png);
    }
    // A window of `width` x `height` points whose one subview, its content, fills it in blue.
    static std::shared_ptr<platform::Window> blueWindow(double width, double height) {
        auto window = platform::Window::create(platform::Rect(0, 0, width, height));
        auto content = std::make_shared<platform::View>(platform::Rect(0, 0, width, height));
        content->setBackgroundColor(platform::Color::rgba(0, 0, 1));
        window->addSubview(content);
        return window;
    }
    // Waits until the window shows `colour` at `x`, `y`.
    ::testing::AssertionResult showsSoon(const DesktopWindow& desktop, int x, int y, std::uint32_t colour) {
        std::uint32_t shown = 0;
        if (waitForEngine([&] { return (shown = shownColour(desktop, x, y)) == colour; }, 10))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shows " << std::hex << shown << " at " << std::dec << x << ", " << y;
    }
};

TEST_F(EngineDesktopWindowTest, AnIdleWindowDrawsNothingAndEachChangeDrawsAFrame) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    auto window = blueWindow(120, 160);
    auto content = window->subviews().front();
    auto opened = DesktopWindow::open(window, "Frames");
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto desktop = opened.value();
    ASSERT_TRUE(waitForEngine([&] { return desktop->framesDrawn() > 0; }));
    EXPECT_EQ(shownColour(*desktop), 0x0000ffu);

    // The toolkit's first frames (the window mapped, resized) have settled once nothing is
    // drawn for a while, after the engine's warm-up (whose work on the main queue the window
    // cannot tell from a change to its tree); from then on nothing is.
    auto* process = platform::WebKitProcess::shared();
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForEngine([&] { return !process->isWarmingUp(); })) << "the engine's warm-up never ended";
    std::uint64_t settled = desktop->framesDrawn();
    for (int i = 0; i < 20; ++i) {
        platform::MainQueue::shared().runFor(0.25);
        if (desktop->framesDrawn() == settled) break;
        settled = desktop->framesDrawn();
    }
    platform::MainQueue::shared().runFor(1.5);
    EXPECT_EQ(desktop->framesDrawn(), settled) << "an idle window drew frames";

    // A change made on the main queue shows on the next frame, once.
    platform::MainQueue::shared().async([content] { content->setBackgroundColor(platform::Color::rgba(1, 0, 0)); });
    ASSERT_TRUE(waitForEngine([&] { return desktop->framesDrawn() > settled; }));
    platform::MainQueue::shared().runFor(0.5);
    EXPECT_EQ(desktop->framesDrawn(), settled + 1);
    EXPECT_EQ(shownColour(*desktop), 0xff0000u);

    // A change made outside the queue's work shows once the host asks for it.
    content->setBackgroundColor(platform::Color::rgba(0, 1, 0));
    desktop->setNeedsDisplay();
    ASSERT_TRUE(waitForEngine([&] { return desktop->framesDrawn() > settled + 1; }));
    platform::MainQueue::shared().runFor(0.5);
    EXPECT_EQ(desktop->framesDrawn(), settled + 2);
    EXPECT_EQ(shownColour(*desktop), 0x00ff00u);
}

// A page is the engine's own widget in the window: it shows at its view's frame, cut by the
// clipping view around it, under a view drawn above it, follows its view when it moves or
// hides, and runs its own script (its colour changes with no change to the tree).
TEST_F(EngineDesktopWindowTest, APageIsLiveAtItsViewsPlaceUnderTheViewsAboveIt) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    const std::size_t viewsBefore = platform::WebKitPage::liveEngineViews();
    auto window = blueWindow(200, 300);
    auto content = window->subviews().front();
    // The clip ends at y = 160; the page would reach y = 280.
    auto clip = std::make_shared<platform::View>(platform::Rect(20, 40, 160, 120));
    clip->setClipsToBounds(true);
    content->addSubview(clip);
    auto posted = std::make_shared<PostedMessages>();
    platform::WebViewConfiguration configuration;
    configuration.userContentController()->add(posted, "turned");
    auto web = platform::WebView::create(platform::Rect(0, 0, 160, 240), configuration);
    clip->addSubview(web);
    auto above = std::make_shared<platform::View>(platform::Rect(30, 50, 20, 20));
    above->setBackgroundColor(platform::Color::rgba(1, 0, 0));
    content->addSubview(above);
    // A second page, drawn after all the rest, over a corner of the window.
    auto last = platform::WebView::create(platform::Rect(150, 250, 40, 40), configuration);
    content->addSubview(last);
    last->loadHTMLString("<html><body style='background:#00ffff'></body></html>", std::nullopt);
    web->loadHTMLString("<html><body style='margin:0;background:#00ff00'><script>"
                        "window.turn = function () { setTimeout(function () {"
                        "  document.body.style.background = '#ff00ff';"
                        "  window.webkit.messageHandlers.turned.postMessage(true); }, 50); };"
                        "</script></body></html>",
                        std::nullopt);

    std::shared_ptr<DesktopWindow> desktop;
    {
        auto opened = DesktopWindow::open(window, "Pages");
        ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
        desktop = opened.value();
    }
    ASSERT_TRUE(showsSoon(*desktop, 100, 100, 0x00ff00u)) << "the page is not shown at its view's place";
    auto page = std::dynamic_pointer_cast<platform::WebKitPage>(web->engine());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isWidgetLent()) << "the window shows a picture of the page, not the engine's widget";
    EXPECT_EQ(shownColour(*desktop, 40, 60), 0xff0000u) << "the view above the page is not above it";
    EXPECT_EQ(shownColour(*desktop, 100, 200), 0x0000ffu) << "the page shows outside its clip";
    EXPECT_EQ(shownColour(*desktop, 10, 100), 0x0000ffu);
    EXPECT_TRUE(showsSoon(*desktop, 170, 270, 0x00ffffu)) << "the second page is not shown";

    // The page's own script changes it; the tree does not change.
    const std::uint64_t frames = desktop->framesDrawn();
    evaluate(*web, "window.turn(); true", false);
    ASSERT_TRUE(posted->waitFor("turned").has_value());
    EXPECT_TRUE(showsSoon(*desktop, 100, 100, 0xff00ffu)) << "the page is not live";
    EXPECT_EQ(shownColour(*desktop, 40, 60), 0xff0000u);

    // It follows its view: moved, hidden, shown again.
    platform::MainQueue::shared().async([clip] { clip->setFrame(platform::Rect(20, 140, 160, 120)); });
    EXPECT_TRUE(showsSoon(*desktop, 100, 200, 0xff00ffu)) << "the page did not move with its view";
    EXPECT_EQ(shownColour(*desktop, 100, 100), 0x0000ffu);
    EXPECT_GT(desktop->framesDrawn(), frames);
    platform::MainQueue::shared().async([web] { web->setHidden(true); });
    EXPECT_TRUE(showsSoon(*desktop, 100, 200, 0x0000ffu)) << "a hidden page is still shown";
    platform::MainQueue::shared().async([web] { web->setHidden(false); });
    EXPECT_TRUE(showsSoon(*desktop, 100, 200, 0xff00ffu)) << "the page did not show again";

    // Taken out of the tree, it goes back to its own window and still runs; put back, it
    // shows again.
    platform::MainQueue::shared().async([web] { web->removeFromSuperview(); });
    EXPECT_TRUE(showsSoon(*desktop, 100, 200, 0x0000ffu));
    EXPECT_FALSE(page->isWidgetLent());
    evaluate(*web, "document.body.style.background = '#ffff00'; true");
    platform::MainQueue::shared().async([clip, web] { clip->addSubview(web); });
    EXPECT_TRUE(showsSoon(*desktop, 100, 200, 0xffff00u)) << "the page did not come back";

    // Once the window closes and the host lets its views go, every engine widget the test
    // made is let go too (a reference a window kept to a widget lent to it, or lent back,
    // would keep the widget and its content process alive for good).
    desktop.reset();
    page.reset();
    web.reset();
    last.reset();
    window.reset();
    content.reset();
    clip.reset();
    above.reset();
    EXPECT_TRUE(waitForEngine([&] { return platform::WebKitPage::liveEngineViews() == viewsBefore; }, 10))
        << platform::WebKitPage::liveEngineViews() - viewsBefore << " engine widgets still alive";
}

// A page that loaded and painted in its own window before the desktop window showed it (as on a
// busy machine, where the window comes up after the page, or as a message rendered out of sight
// first) is shown live once lent: the engine, which lets go of the widget's picture when the
// widget moves, is asked to paint it again (the page itself changing nothing).
TEST_F(EngineDesktopWindowTest, APageThatPaintedBeforeTheWindowShowedItIsShownLive) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    auto window = blueWindow(200, 300);
    auto content = window->subviews().front();
    auto posted = std::make_shared<PostedMessages>();
    platform::WebViewConfiguration configuration;
    configuration.userContentController()->add(posted, "painted");
    auto web = platform::WebView::create(platform::Rect(20, 40, 160, 240), configuration);
    content->addSubview(web);
    // The page tells once a frame with its colour has been painted in its own window.
    web->loadHTMLString("<html><body style='margin:0;background:#00ff00'><script>"
                        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                        "  window.webkit.messageHandlers.painted.postMessage(true); }); });"
                        "</script></body></html>",
                        std::nullopt);
    ASSERT_TRUE(posted->waitFor("painted").has_value()) << "the page did not paint in its own window";
    // The page at rest: no frame of it is on its way when it is lent.
    platform::MainQueue::shared().runFor(1.0);
    auto opened = DesktopWindow::open(window, "Painted");
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto desktop = opened.value();
    EXPECT_TRUE(showsSoon(*desktop, 100, 100, 0x00ff00u)) << "the page that painted before it was lent shows nothing";
    desktop.reset();
}

// A picture of the window with a live page is made whenever it is asked for, also between a
// change to the page (a new picture of it, which the engine delivers whenever the page draws)
// and the toolkit's next paint, when the toolkit has no drawing of the window's widgets: it
// shows what the window shows until that paint.
TEST_F(EngineDesktopWindowTest, APictureWithALivePageIsMadeBeforeTheNextPaintToo) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    auto window = blueWindow(200, 300);
    auto web = platform::WebView::create(platform::Rect(20, 40, 160, 240), platform::WebViewConfiguration());
    window->subviews().front()->addSubview(web);
    web->loadHTMLString("<html><body style='margin:0;background:#00ff00'></body></html>", std::nullopt);
    auto opened = DesktopWindow::open(window, "Pictures");
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto desktop = opened.value();
    ASSERT_TRUE(showsSoon(*desktop, 100, 100, 0x00ff00u)) << "the page is not shown";
    auto page = std::dynamic_pointer_cast<platform::WebKitPage>(web->engine());
    ASSERT_TRUE(page && page->isWidgetLent());
    for (int round = 0; round < 3; ++round) {
        // As the engine does when a new picture of the page arrives.
        gtk_widget_queue_draw(GTK_WIDGET(page->engineView()));
        EXPECT_EQ(shownColour(*desktop, 100, 100), 0x00ff00u) << "round " << round;
        EXPECT_EQ(shownColour(*desktop, 10, 10), 0x0000ffu) << "round " << round;
        platform::MainQueue::shared().runFor(0.1); // the toolkit paints again
    }
    desktop.reset();
}

// A page under a view with rounded corners that clip is cut by those corners, and a page under
// a view turned about y with perspective (a cube's face) is drawn in perspective: its near edge
// is taller than its far edge, as the view's own drawing would be.
TEST_F(EngineDesktopWindowTest, APageIsCutByRoundedCornersAndTurnsInPerspectiveWithItsView) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    auto window = blueWindow(200, 300);
    auto content = window->subviews().front();
    auto rounded = std::make_shared<platform::View>(platform::Rect(20, 10, 160, 120));
    rounded->setClipsToBounds(true);
    rounded->layer()->setCornerRadius(30);
    content->addSubview(rounded);
    auto inCorners = platform::WebView::create(platform::Rect(0, 0, 160, 120), platform::WebViewConfiguration());
    rounded->addSubview(inCorners);
    inCorners->loadHTMLString("<html><body style='background:#00ff00'></body></html>", std::nullopt);
    // A face of 160 × 120 about its centre (100, 220), turned about y with perspective.
    auto face = std::make_shared<platform::View>(platform::Rect(20, 160, 160, 120));
    platform::Transform3D perspective;
    perspective.m34 = -1.0 / 500;
    const platform::Transform3D turned = perspective.rotatedBy(0.6, 0, 1, 0);
    face->layer()->setTransform(turned);
    content->addSubview(face);
    auto onFace = platform::WebView::create(platform::Rect(0, 0, 160, 120), platform::WebViewConfiguration());
    face->addSubview(onFace);
    onFace->loadHTMLString("<html><body style='background:#ff00ff'></body></html>", std::nullopt);

    std::shared_ptr<DesktopWindow> desktop;
    {
        auto opened = DesktopWindow::open(window, "Shapes");
        ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
        desktop = opened.value();
    }
    ASSERT_TRUE(showsSoon(*desktop, 100, 70, 0x00ff00u)) << "the page in rounded corners is not shown";
    ASSERT_TRUE(showsSoon(*desktop, 100, 220, 0xff00ffu)) << "the page on the turned face is not shown";
    const auto picture = shownPicture(*desktop);
    ASSERT_TRUE(picture);

    // Inside the bounding rectangle, outside the rounded corners: what is behind shows.
    struct Probe {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    const std::vector<Probe> probes = {
        {"top left corner", 22, 12, 0x0000ffu},   {"top right corner", 177, 12, 0x0000ffu},
        {"bottom left corner", 22, 127, 0x0000ffu}, {"bottom right corner", 177, 127, 0x0000ffu},
        {"inside the curve", 35, 25, 0x00ff00u},  {"an edge's middle", 100, 12, 0x00ff00u},
    };
    for (const auto& probe : probes) {
        EXPECT_EQ(picture->at(probe.x, probe.y), probe.colour) << probe.name;
    }

    // Where the face's corners land: the page's left and right edges, and their heights.
    auto project = [&](double x, double y) {
        const double ax = x - 80, ay = y - 60;
        const double w = ax * turned.m14 + ay * turned.m24 + turned.m44;
        return platform::Point{(ax * turned.m11 + ay * turned.m21 + turned.m41) / w + 100,
                               (ax * turned.m12 + ay * turned.m22 + turned.m42) / w + 220};
    };
    const auto topLeft = project(0, 0), bottomLeft = project(0, 120);
    const auto topRight = project(160, 0), bottomRight = project(160, 120);
    auto isFace = [](std::uint32_t colour) {
        return (colour >> 16) > 0xc0 && ((colour >> 8) & 0xff) < 0x40 && (colour & 0xff) > 0xc0;
    };
    // The face's height in the picture's column `x`.
    auto heightAt = [&](double x) {
        int height = 0;
        for (int y = 0; y < picture->height; ++y) height += isFace(picture->at(static_cast<int>(x), y)) ? 1 : 0;
        return height;
    };
    const double leftX = topLeft.x + 3, rightX = topRight.x - 3;
    const double expectedLeft = bottomLeft.y - topLeft.y, expectedRight = bottomRight.y - topRight.y;
    ASSERT_GT(std::abs(expectedLeft - expectedRight), 15) << "the case needs edges of clearly different heights";
    EXPECT_NEAR(heightAt(leftX), expectedLeft, 4) << "the page's left edge is not where the face's is";
    EXPECT_NEAR(heightAt(rightX), expectedRight, 4) << "the page's right edge is not where the face's is";
}

} // namespace
} // namespace kestrevane::testing
