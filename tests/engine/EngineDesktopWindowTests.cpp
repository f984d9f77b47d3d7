// The desktop window on the display: it draws a frame when something changed the tree and
// none while nothing did.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::DesktopWindow;

class EngineDesktopWindowTest : public EngineTest {
protected:
    // The colour at the middle of the picture the window shows now, as 0xRRGGBB.
    std::uint32_t shownColour(const DesktopWindow& desktop) {
        const std::string path = platform::FileManager::cachesDirectory() + "/desktop-window-shot.png";
        if (!desktop.writeScreenshot(path)) return 0xffffffffu;
        std::ifstream file(path, std::ios::binary);
        const Data png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        auto pixels = decodePNG(png);
        return pixels ? pixels->at(pixels->width / 2, pixels->height / 2) : 0xffffffffu;
    }
};

TEST_F(EngineDesktopWindowTest, AnIdleWindowDrawsNothingAndEachChangeDrawsAFrame) {
    if (std::string(DesktopWindow::backend()) != "gtk") GTEST_SKIP() << "built without desktop windows";
    auto window = platform::Window::create(platform::Rect(0, 0, 120, 160));
    auto content = std::make_shared<platform::View>(platform::Rect(0, 0, 120, 160));
    content->setBackgroundColor(platform::Color::rgba(0, 0, 1));
    window->addSubview(content);
    auto opened = DesktopWindow::open(window, "Frames");
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto desktop = opened.value();
    ASSERT_TRUE(waitForEngine([&] { return desktop->framesDrawn() > 0; }));
    EXPECT_EQ(shownColour(*desktop), 0x0000ffu);

    // The toolkit's first frames (the window mapped, resized) have settled once nothing is
    // drawn for a while; from then on nothing is.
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

} // namespace
} // namespace kestrevane::testing
