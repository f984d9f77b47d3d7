// The reader's container and pager: pages laid side by side, the pager kept at its parent's
// origin except while swiped down, the pad's centred container, and the right-to-left mirror.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/reader/ReaderCreator.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane {
namespace {

using platform::Rect;

// Runs every test on freshly reset UI state with a new shared Kestrevane. The pagers and
// containers are built directly, without a reader, so the tests check geometry alone: frames,
// content size, offset and transform after a layout pass.
class ReaderPager : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetUIForTesting();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
    }
    // The main queue is drained first, so blocks a test left queued run against the shared
    // instance and UI state they were queued under instead of leaking into the next test.
    void TearDown() override {
        platform::MainQueue::shared().runUntilIdle();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        platform::resetUIForTesting();
    }
    std::shared_ptr<platform::Window> keyWindow(Rect frame) {
        auto window = platform::Window::create(frame);
        window->makeKeyAndVisible();
        return window;
    }
};

TEST_F(ReaderPager, PagesLieSideBySideAndThePagerMovesToTheGivenPage) {
    auto pager = std::make_shared<ReaderScrollView>(Rect(0, 0, 390, 844));
    for (int i = 0; i < 3; ++i) pager->addSubview(std::make_shared<platform::View>(Rect(0, 0, 10, 10)));
    // Page i is given the pager's own size at x = i * width, whatever frame it had before, so the
    // 10 by 10 frames above are overwritten. With three pages 390 wide, the content is 1170 wide
    // and page 2 starts at offset 780.
    ReaderCreator::layoutPages(*pager, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pager->subviews()[std::size_t(i)]->frame(), Rect(390.0 * i, 0, 390, 844));
    EXPECT_EQ(pager->contentSize(), (platform::Size{1170, 844}));
    EXPECT_EQ(pager->contentOffset(), (platform::Point{780, 0}));
}

TEST_F(ReaderPager, LayoutReturnsThePagerToItsOriginUnlessSwipedDown) {
    auto pager = std::make_shared<ReaderScrollView>(Rect(0, 0, 390, 844));
    pager->setFrame(Rect(0, 120, 390, 844));
    pager->isSwipedDown = true;
    pager->layoutSubviews();
    EXPECT_EQ(pager->frame(), Rect(0, 120, 390, 844)) << "the swipe moves it";
    pager->isSwipedDown = false;
    pager->layoutSubviews();
    EXPECT_EQ(pager->frame(), Rect(0, 0, 390, 844));
}

TEST_F(ReaderPager, ContainerFillsAPhoneAndIsCentredAndCappedOnAPad) {
    struct Case {
        const char* name;
        bool pad;
        Rect window;
        Rect expected;
    };
    // On a pad the container is at most 435 by 625 and centred: in 1024 by 1366 it starts at
    // (294.5, 370.5). A 320-wide window is under the width cap, so x is 0 and only the height is
    // capped.
    const Case cases[] = {
        {"phone", false, Rect(0, 0, 390, 844), Rect(0, 0, 390, 844)},
        {"pad", true, Rect(0, 0, 1024, 1366), Rect((1024 - 435) / 2.0, (1366 - 625) / 2.0, 435, 625)},
        {"narrow pad window", true, Rect(0, 0, 320, 1366), Rect(0, (1366 - 625) / 2.0, 320, 625)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pad idiom and model are set on the shared device, so each case starts again from
        // reset UI state.
        platform::resetUIForTesting();
        if (c.pad) {
            platform::Device::current().setUserInterfaceIdiom(platform::UserInterfaceIdiom::pad);
            platform::Device::current().setModel("iPad");
        }
        auto window = keyWindow(c.window);
        auto root = std::make_shared<platform::View>(c.window);
        window->addSubview(root);
        int updates = 0;
        auto container = ReaderCreator::container(root);
        // The callback is attached before the layout pass, so that pass is counted. At least one
        // call is required, not an exact number.
        container->onFrameUpdated = [&](ReaderContainer&) { ++updates; };
        root->layoutIfNeeded();
        EXPECT_EQ(container->frame(), c.expected);
        EXPECT_GE(updates, 1) << "the container reports its layout";
    }
}

TEST_F(ReaderPager, RightToLeftPagerIsMirroredAndFilledByItsParent) {
    auto parent = std::make_shared<platform::View>(Rect(0, 0, 390, 844));
    auto plain = ReaderCreator::scrollView(parent);
    parent->layoutIfNeeded();
    EXPECT_EQ(plain->frame(), Rect(0, 0, 390, 844));
    EXPECT_TRUE(plain->isPagingEnabled());
    EXPECT_FALSE(plain->bounces());
    EXPECT_TRUE(plain->transform().isIdentity());

    // The direction is switched before the second pager is made; the first was created, and
    // checked for an identity transform, under the default one.
    platform::Application::shared().setUserInterfaceLayoutDirection(platform::UserInterfaceLayoutDirection::rightToLeft);
    auto mirrored = ReaderCreator::scrollView(parent);
    EXPECT_EQ(mirrored->transform(), platform::AffineTransform::makeScale(-1, 1));
    // Story 0 is the right-most page on screen.
    for (int i = 0; i < 2; ++i) mirrored->addSubview(std::make_shared<platform::View>(Rect()));
    parent->layoutIfNeeded();
    ReaderCreator::layoutPages(*mirrored, 0);
    // Converting to a null view carries the rectangle through the pager's mirror. Flipped about
    // the centre of the 390-wide pager, page 0 still covers 0 to 390, while page 1, laid out at
    // 390 to 780, lands at -390 to 0.
    const auto first = mirrored->subviews()[0]->convert(Rect(0, 0, 390, 844), static_cast<const platform::View*>(nullptr));
    const auto second = mirrored->subviews()[1]->convert(Rect(0, 0, 390, 844), static_cast<const platform::View*>(nullptr));
    EXPECT_GT(first.minX(), second.minX());
}

} // namespace
} // namespace kestrevane
