// The reader's page transitions: cube faces and their turning edge, the zoom-out matrix and
// its fade as a page is left, and anchor moves that keep a page where it is on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/reader/PageTransitions.h"

namespace kestrevane {
namespace {

constexpr double kReaderWidth = 390;

TEST(ReaderCube, FacesTurnByOffsetAndLieFlatBeyondOneFace) {
    struct Case {
        double offset;
        int page;
        double degrees;  // 0: flat
        double anchorX;
    };
    const double w = kReaderWidth;
    const Case cases[] = {
        {0, 0, 0, 0},        // the first page at rest turns about its left edge
        {0, 1, 0, 0},        // −60°: one face away lies flat until the scroll starts
        {0, 2, 0, 0},
        {w / 2, 0, 30, 1},   // left of the scroll position: turns about its right edge
        {w / 2, 1, -30, 0},
        {w / 2, 2, 0, 0},    // −90°
        {w, 0, 0, 1},        // +60°: flat again
        {w, 1, 0, 0},        // the page in view, square on
        {w, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " page " + std::to_string(c.page));
        auto face = cubeFace(c.offset, w, w, c.page);
        ASSERT_TRUE(face);
        EXPECT_NEAR(face->rotation, c.degrees * std::numbers::pi / 180, 1e-12);
        EXPECT_EQ(face->anchorPoint, (platform::Point{c.anchorX, 0.5}));
    }
    EXPECT_FALSE(cubeFace(100, 0, w, 0)) << "a reader not laid out has no faces yet";
    EXPECT_FALSE(cubeFace(100, w, 0, 0));
}

TEST(ReaderCube, PerspectiveIsPositiveAndAppliedAfterTheTurn) {
    const auto flat = cubeTransform(0);
    platform::Transform3D expected;
    expected.m34 = 0.002;
    EXPECT_EQ(flat, expected);

    const double angle = 30 * std::numbers::pi / 180;
    const auto turned = cubeTransform(angle);
    EXPECT_NEAR(turned.m11, std::cos(angle), 1e-12);
    EXPECT_NEAR(turned.m34, std::cos(angle) * 0.002, 1e-12) << "the rotation comes first, then the perspective";
    EXPECT_NEAR(std::fabs(turned.m14), std::sin(angle) * 0.002, 1e-12);
}

TEST(ReaderZoomOut, MatrixFollowsTheOffsetWithinAPage) {
    // Half-way to the second page, the first page (frame still full width) is at 95 %.
    auto step = zoomOutStep(195, kReaderWidth, 0, kReaderWidth);
    ASSERT_TRUE(step);
    EXPECT_NEAR(step->transform.a, 0.95, 1e-12);
    EXPECT_NEAR(step->transform.d, 0.95, 1e-12);
    EXPECT_EQ(step->transform.b, 0);
    EXPECT_EQ(step->transform.c, 0);
    EXPECT_NEAR(step->transform.tx, 0.95 * 195, 1e-9);
    EXPECT_EQ(step->transform.ty, 0);

    // On the third page, half-way on, with a page already shrunk to 95 %.
    step = zoomOutStep(2 * kReaderWidth + 195, kReaderWidth, 2, 0.95 * kReaderWidth);
    ASSERT_TRUE(step);
    const double m = (kReaderWidth - 0.95 * kReaderWidth) / 2;
    EXPECT_NEAR(step->transform.a, 0.95, 1e-12);
    EXPECT_NEAR(step->transform.tx, 0.95 * (195 - m), 1e-9);

    EXPECT_FALSE(zoomOutStep(195, 0, 0, 0)) << "no transform before the reader is laid out";
}

TEST(ReaderZoomOut, PageMeasuresInSinglePrecision) {
    struct Case {
        double offset;
        int page;
    };
    const Case cases[] = {{0, 0}, {389, 0}, {390, 1}, {-1, -1}, {3 * kReaderWidth - 1e-9, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(zoomOutPage(c.offset, kReaderWidth), c.page);
    }
    EXPECT_FALSE(zoomOutPage(10, 0));
}

// The fade reads the page's frame as the previous scroll event left it: played through a
// whole page of scroll events, a 390-point page fades to about 0.51 before the next settles.
TEST(ReaderZoomOut, FadingPageReachesAboutHalfJustBeforeTheNextSettles) {
    double frameWidth = kReaderWidth;
    double alpha = 1;
    for (double offset = 0; offset < kReaderWidth; offset += 1) {
        auto step = zoomOutStep(offset, kReaderWidth, 0, frameWidth);
        ASSERT_TRUE(step);
        alpha = step->alpha;
        frameWidth = kReaderWidth * step->transform.a;
    }
    EXPECT_NEAR(alpha, 0.51, 0.01);
}

TEST(ReaderAnchor, MovingTheAnchorKeepsThePageOnScreen) {
    struct Case {
        const char* name;
        platform::AffineTransform transform;
    };
    const Case cases[] = {{"untransformed", platform::AffineTransform::identity()},
                          {"shrunk", platform::AffineTransform::makeScale(0.9, 0.9)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<platform::View>(platform::Rect(390, 0, 390, 844));
        page->setTransform(c.transform);
        const platform::Rect before = page->frame();
        setAnchorPoint(*page, {1, 0.5});
        EXPECT_EQ(page->layer()->anchorPoint(), (platform::Point{1, 0.5}));
        EXPECT_NEAR(page->frame().minX(), before.minX(), 1e-9);
        EXPECT_NEAR(page->frame().minY(), before.minY(), 1e-9);
        setAnchorPoint(*page, {0, 0.5});
        EXPECT_NEAR(page->frame().minX(), before.minX(), 1e-9);
    }
}

} // namespace
} // namespace kestrevane
