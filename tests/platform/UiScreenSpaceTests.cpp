// Screen coordinates of views, and the process-wide mirroring default of flow layouts.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {
namespace {

// View rects are converted to the screen through scrolling, a transform and the window's position,
// and flow layouts are shown to read the shared mirroring default when they are made.
TEST(UiScreenSpace, RectsReachTheScreenThroughScrollOffsetsTransformsAndTheWindowFrame) {
    auto window = Window::create(Rect(0, 40, 375, 700));  // a window below a status area
    auto scroll = std::make_shared<ScrollView>(Rect(10, 100, 300, 200));
    auto child = std::make_shared<View>(Rect(50, 20, 100, 100));
    window->addSubview(scroll);
    scroll->addSubview(child);
    scroll->setContentSize({1000, 200});
    scroll->setContentOffset({30, 0});
    // The child's origin (50, 20) less the scroll offset gives (20, 20), the scroll view adds (10,
    // 100) and the window (0, 40), which makes (30, 160).
    EXPECT_EQ(child->convert(child->bounds(), toScreen), Rect(30, 160, 100, 100));
    // The window's own space leaves its frame out.
    EXPECT_EQ(child->convert(child->bounds(), nullptr), Rect(30, 120, 100, 100));
    child->setTransform(AffineTransform::makeScale(0.5, 0.5));
    // Scaling works about the centre, which stays at (80, 210) on the screen, so a 50 by 50 rect
    // starts at (55, 185).
    EXPECT_EQ(child->convert(child->bounds(), toScreen), Rect(55, 185, 50, 50));

    // Outside a window: the root's superview space.
    auto loose = std::make_shared<View>(Rect(5, 6, 10, 10));
    EXPECT_EQ(loose->convert(loose->bounds(), toScreen), Rect(5, 6, 10, 10));
}

TEST(UiScreenSpace, FlowLayoutsTakeTheMirroringDefaultWhenMade) {
    // The default is shared by the whole process, so it is saved here and put back at the end to
    // keep other tests unaffected.
    const bool before = CollectionViewFlowLayout::flipsHorizontallyByDefault();
    CollectionViewFlowLayout::setFlipsHorizontallyByDefault(false);
    auto plain = std::make_shared<CollectionViewFlowLayout>();
    CollectionViewFlowLayout::setFlipsHorizontallyByDefault(true);
    auto mirrored = std::make_shared<CollectionViewFlowLayout>();
    // Still false although the default has since changed: a layout keeps the value it was made
    // with.
    EXPECT_FALSE(plain->flipsHorizontallyInOppositeLayoutDirection());
    EXPECT_TRUE(mirrored->flipsHorizontallyInOppositeLayoutDirection());
    mirrored->setFlipsHorizontallyInOppositeLayoutDirection(false);
    EXPECT_FALSE(mirrored->flipsHorizontallyInOppositeLayoutDirection());
    CollectionViewFlowLayout::setFlipsHorizontallyByDefault(before);
}

} // namespace
} // namespace kestrevane::platform
