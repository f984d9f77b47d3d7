// Drawing view trees: what each kind of view and layer puts into the picture, probed by colour
// with tolerance at points well inside or outside the shapes (never against stored pictures).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/draw/WebSnapshots.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/media/ImagePixels.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/BezierPath.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/ProgressView.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/draw/PictureProbe.h"
#include "tests/platform/UiTestSupport.h"

namespace {

using namespace kestrevane;
using namespace kestrevane::platform;
using kestrevane::testing::boxOf;
using kestrevane::testing::colorAt;
using kestrevane::testing::colorNear;
using kestrevane::testing::largestDifference;
using kestrevane::testing::shareNear;

constexpr Color kRed = Color::red();
constexpr Color kWhite = Color::white();

// Each test builds a tree, draws it through draw() and probes the resulting picture. Drawing needs
// no window: a plain View can be the root. root() and box() supply the white ground and the
// coloured squares that the probes tell apart.
class DrawViewTree : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A skip raised in SetUp keeps the test body from running, so no test needs to check for
        // itself that drawing is available. TearDown still runs after a skip.
        if (!ViewRenderer::isAvailable()) GTEST_SKIP() << "the library was built without drawing";
    }
    void TearDown() override {
        // The factory is static state, and the web view test sets it to one that makes an engine
        // type local to that test. Clearing it here keeps that engine out of the tests that run
        // later in the same process.
        WebEngine::setFactory({});
        UiTest::TearDown();
    }

    // A failed drawing is recorded as a test failure, but the caller carries on with an empty 0 ×
    // 0 picture. A test that reads pixels by position should therefore assert the width first, as
    // the appearance test does.
    static RenderedImage draw(const View& view, RenderOptions options = {}) {
        auto result = ViewRenderer::render(view, options);
        if (result.isFailure()) {
            ADD_FAILURE() << "render failed: " << result.error().message;
            return RenderedImage(0, 0, {});
        }
        return std::move(result).value();
    }

    // A white 100 × 100 root.
    static std::shared_ptr<View> root() {
        auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
        view->setBackgroundColor(kWhite);
        return view;
    }
    static std::shared_ptr<View> box(const Rect& frame, Color colour) {
        auto view = std::make_shared<View>(frame);
        view->setBackgroundColor(colour);
        return view;
    }
};

// A picture of one colour, as PNG bytes, made by drawing a coloured view.
Data solidPng(double width, double height, Color colour) {
    // The view lives on the stack because nothing needs to share it. Scale 1 makes one point one
    // pixel, so solidPng(40, 20, …) gives a picture 40 pixels wide and 20 high, and having no
    // backdrop leaves the view's colour as the only content.
    View view(Rect(0, 0, width, height));
    view.setBackgroundColor(colour);
    auto drawn = ViewRenderer::render(view, {1, std::nullopt, nullptr});
    // A failure comes back as empty bytes rather than a test failure, because this is a free
    // function outside the fixture. A caller that depends on the picture has to check the image it
    // makes from it.
    if (drawn.isFailure()) return {};
    auto png = drawn.value().pngData();
    return png.isSuccess() ? png.value() : Data{};
}

bool isRed(const Color& c) { return colorNear(c, kRed, 0.1); }
// Ink is dark in all three channels, so the pure red, green and blue used for boxes don't count,
// since each has one channel at 1. The alpha bound leaves out clear pixels, whose colour channels
// may well be 0. Pale edge pixels of a glyph, say a grey of 0.7, don't count either.
bool isInk(const Color& c) { return c.r < 0.6 && c.g < 0.6 && c.b < 0.6 && c.a > 0.5; }

// The point is in the root's own coordinates. The tests draw at scale 1 when they use it, so it is
// also the pixel position.
struct Probe {
    Point at;
    Color expected;
};

// One row of the table: build adds to a fresh white root, and the probes are then read from the
// drawing of that root. A name is kept for the failure trace.
struct AppearanceCase {
    const char* name;
    std::function<void(View& root)> build;
    std::vector<Probe> probes;
};

// Every row is built, drawn and probed the same way. Probes are placed where a plausible wrong
// result would have another colour, so most rows pair a point that must be covered with one that
// must not.
TEST_F(DrawViewTree, EachAppearanceShowsWhereItShould) {
    const std::vector<AppearanceCase> cases = {
        {"background colour",
         [](View& r) { r.addSubview(box(Rect(10, 10, 50, 50), kRed)); },
         {{{35, 35}, kRed}, {{80, 80}, kWhite}}},
        {"half alpha blends with what lies behind",
         [](View& r) {
             // Half red over white gives 0.5 · (1, 0, 0) + 0.5 · (1, 1, 1) = (1, 0.5, 0.5).
             auto v = box(Rect(10, 10, 50, 50), kRed);
             v->setAlpha(0.5);
             r.addSubview(v);
         },
         {{{35, 35}, Color::rgba(1, 0.5, 0.5)}}},
        {"alpha of a container applies to the group once",
         [](View& r) {
             auto group = std::make_shared<View>(Rect(10, 10, 50, 50));
             // The red child hides the blue one inside the group, and the finished group is then
             // blended once, giving (1, 0.5, 0.5). Were the alpha applied to each child instead,
             // blue would show through: (0.5, 0.5, 1) after the first and (0.75, 0.25, 0.5) after
             // the second.
             group->setAlpha(0.5);
             group->addSubview(box(Rect(0, 0, 50, 50), Color::blue()));
             group->addSubview(box(Rect(0, 0, 50, 50), kRed));
             r.addSubview(group);
         },
         {{{35, 35}, Color::rgba(1, 0.5, 0.5)}}},
        {"corner radius rounds the background",
         [](View& r) {
             auto v = box(Rect(10, 10, 50, 50), kRed);
             // A radius of half the side turns the square into a circle about (35, 35). The point
             // (12, 12) is about 32.5 from that centre, so outside it, while (35, 12) is 23 away
             // and still inside.
             v->layer()->setCornerRadius(25);
             r.addSubview(v);
         },
         {{{12, 12}, kWhite}, {{35, 35}, kRed}, {{35, 12}, kRed}}},
        {"masked corners round only the top",
         [](View& r) {
             auto v = box(Rect(10, 10, 50, 50), kRed);
             v->layer()->setCornerRadius(20);
             // Both points lie the same distance from their nearest corner, about 25.5 from the
             // centre of an arc of radius 20. The top one is cut away, and the bottom one stays
             // red because its corner isn't in the mask.
             v->layer()->setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
             r.addSubview(v);
         },
         {{{12, 12}, kWhite}, {{12, 58}, kRed}}},
        {"border inside the bounds, over the background",
         [](View& r) {
             auto v = box(Rect(10, 10, 50, 50), Color::blue());
             // The border takes x from 10 to 16, so 13 is the middle of it. The white probe at x =
             // 7 would turn green if the border grew outwards from the edge.
             v->layer()->setBorderWidth(6);
             v->layer()->setBorderColor(Color::green());
             r.addSubview(v);
         },
         {{{13, 35}, Color::green()}, {{35, 35}, Color::blue()}, {{7, 35}, kWhite}}},
        {"clipping cuts what lies outside the bounds",
         [](View& r) {
             auto parent = std::make_shared<View>(Rect(10, 10, 40, 40));
             // The child covers 20 to 80 in the root and the parent 10 to 50. The point (40, 40)
             // lies in both, while (70, 70) lies in the child alone and must be cut.
             parent->setClipsToBounds(true);
             parent->addSubview(box(Rect(10, 10, 60, 60), kRed));
             r.addSubview(parent);
         },
         {{{40, 40}, kRed}, {{70, 70}, kWhite}}},
        {"without clipping a subview shows outside its superview",
         [](View& r) {
             auto parent = std::make_shared<View>(Rect(10, 10, 40, 40));
             // The geometry matches the clipping row, so the same point (70, 70) changes from
             // white to red by the clipping flag alone.
             parent->addSubview(box(Rect(10, 10, 60, 60), kRed));
             r.addSubview(parent);
         },
         {{{70, 70}, kRed}}},
        {"a scale transform grows the view about its centre",
         [](View& r) {
             auto v = box(Rect(40, 40, 20, 20), kRed);
             // The square from 40 to 60 doubles about its centre at 50 and covers 30 to 70. Probes
             // on both sides, at 33 and 67, show that it grew evenly and not from its top left
             // corner.
             v->setTransform(AffineTransform::makeScale(2, 2));
             r.addSubview(v);
         },
         {{{67, 50}, kRed}, {{33, 50}, kRed}, {{75, 50}, kWhite}}},
        {"a quarter turn stands a bar upright",
         [](View& r) {
             auto v = box(Rect(30, 47, 40, 6), kRed);
             // The bar covers x 30 to 70 before the turn, and x 47 to 53 with y 30 to 70 after it.
             // The point (65, 50) was inside the unturned bar, so white there shows that it really
             // turned.
             v->setTransform(AffineTransform::makeRotation(M_PI / 2));
             r.addSubview(v);
         },
         {{{50, 65}, kRed}, {{65, 50}, kWhite}}},
        {"the bounds origin scrolls the content",
         [](View& r) {
             auto scroller = std::make_shared<View>(Rect(0, 0, 100, 100));
             // With a bounds origin of y = 50, content at y 50 to 70 shows at 0 to 20. The white
             // probe at y = 60 is where the box would be had the origin been ignored.
             scroller->setBounds(Rect(0, 50, 100, 100));
             scroller->addSubview(box(Rect(0, 50, 100, 20), kRed));
             r.addSubview(scroller);
         },
         {{{50, 10}, kRed}, {{50, 60}, kWhite}}},
        {"a gradient runs from its start to its end",
         [](View& r) {
             auto gradient = GradientLayer::create();
             gradient->setFrame(Rect(0, 0, 100, 100));
             // No start or end point is set, so the row also fixes the default direction, top to
             // bottom. Half way down, the colour is the even mix of both ends, (0.5, 0, 0.5).
             gradient->colors = {kRed, Color::blue()};
             r.layer()->addSublayer(gradient);
         },
         {{{50, 1}, kRed}, {{50, 99}, Color::blue()}, {{50, 50}, Color::rgba(0.5, 0, 0.5)}}},
        {"a shape mask cuts the view to an oval",
         [](View& r) {
             auto v = box(Rect(20, 20, 60, 60), kRed);
             auto oval = ShapeLayer::create();
             // The path is in the coordinates of the masked view, hence the origin at 0, 0 and not
             // at 20, 20. In the root the oval is a circle of radius 30 about (50, 50): (22, 22)
             // is about 39.6 away and cut, (50, 22) is 28 away and kept.
             oval->path = BezierPath::withOvalIn(Rect(0, 0, 60, 60));
             v->layer()->setMask(oval);
             r.addSubview(v);
         },
         {{{22, 22}, kWhite}, {{50, 50}, kRed}, {{50, 22}, kRed}}},
        {"a shape layer fills and strokes its path",
         [](View& r) {
             auto shape = ShapeLayer::create();
             shape->path = BezierPath::withRect(Rect(20, 20, 60, 60));
             shape->fillColor = Color::blue();
             shape->strokeColor = kRed;
             // A stroke lies half on either side of its path, so 6 points along the edge at x = 20
             // cover 17 to 23. The probe sits on the edge itself, where the fill would show if the
             // stroke were drawn first or left out.
             shape->lineWidth = 6;
             r.layer()->addSublayer(shape);
         },
         {{{50, 50}, Color::blue()}, {{20, 50}, kRed}, {{10, 50}, kWhite}}},
        {"a hard shadow falls beside its view",
         [](View& r) {
             auto v = box(Rect(20, 20, 40, 40), kRed);
             v->layer()->setShadowOpacity(1);
             // Without blur the shadow has the view's exact shape, moved by the offset to cover 28
             // to 68. The point (64, 64) is past the view's end at 60 but within the shadow. No
             // shadow colour is set, so black is the expected default.
             v->layer()->setShadowRadius(0);
             v->layer()->setShadowOffset({8, 8});
             r.addSubview(v);
         },
         {{{64, 64}, Color::black()}, {{40, 40}, kRed}, {{15, 15}, kWhite}}},
        {"a later subview covers an earlier one, whatever the order of insertion",
         [](View& r) {
             auto top = box(Rect(20, 20, 40, 40), kRed);
             r.addSubview(top);
             // Index 0 puts blue beneath red although it is added later: the position in the
             // subview list decides what covers what, not the time of the call.
             r.insertSubview(box(Rect(20, 20, 40, 40), Color::blue()), 0);
         },
         {{{40, 40}, kRed}}},
        {"a free layer stands between the subviews it was inserted between",
         [](View& r) {
             r.addSubview(box(Rect(10, 10, 40, 40), Color::blue()));
             auto gradient = GradientLayer::create();
             gradient->setFrame(Rect(20, 20, 40, 40));
             gradient->colors = {kRed, kRed};
             // The layer joins the same order as the subviews' layers: blue, gradient, green. At
             // (30, 30) and (45, 25) it covers blue, and at (55, 55) green covers it.
             r.layer()->addSublayer(gradient);
             r.addSubview(box(Rect(40, 40, 40, 40), Color::green()));
         },
         {{{15, 15}, Color::blue()}, {{30, 30}, kRed}, {{55, 55}, Color::green()}, {{45, 25}, kRed}}},
        {"a higher z position draws over later siblings, equal ones keep their order",
         [](View& r) {
             auto raised = box(Rect(10, 10, 50, 50), kRed);
             // Red is added first but raised, so it covers blue where they overlap at (40, 40).
             // Blue and green keep z = 0, and at (70, 70), where both lie, the later green wins.
             raised->layer()->setZPosition(1);
             r.addSubview(raised);
             r.addSubview(box(Rect(30, 30, 50, 50), Color::blue()));
             r.addSubview(box(Rect(50, 50, 40, 40), Color::green()));
             auto gradient = GradientLayer::create();
             gradient->setFrame(Rect(0, 70, 20, 20));
             gradient->colors = {Color::black(), Color::black()};
             // A negative position puts the black layer beneath its siblings, yet still above the
             // root's own background, so (2, 72) is black and not white. The red box over it shows
             // at (10, 80).
             gradient->setZPosition(-1);
             r.layer()->addSublayer(gradient);
             r.addSubview(box(Rect(5, 75, 10, 10), kRed));
         },
         {{{40, 40}, kRed}, {{70, 40}, Color::blue()}, {{70, 70}, Color::green()}, {{2, 72}, Color::black()},
          {{10, 80}, kRed}}},
        {"a button draws its title and image once, not again as its subviews",
         [](View& r) {
             auto button = std::make_shared<Button>(Rect(0, 0, 100, 100), ButtonType::custom);
             button->setTitle("Go", ControlState::normal);
             button->setTitleColor(Color::black(), ControlState::normal);
             button->setImage(Image::fromData(solidPng(20, 20, kRed)), ControlState::normal);
             // Layout runs before the frames are changed below, so that a layout still due doesn't
             // put the title and image back in their places.
             button->layoutIfNeeded();
             // Moved away from where the button draws them: a second drawing would show here.
             button->titleLabel()->setFrame(Rect(0, 70, 100, 30));
             // The blue backgrounds make a second drawing visible even where the moved label or
             // image view has no ink: the probes at (10, 85) and (5, 5) would be blue instead of
             // white.
             button->titleLabel()->setBackgroundColor(Color::blue());
             button->imageView()->setFrame(Rect(0, 0, 30, 30));
             button->imageView()->setBackgroundColor(Color::blue());
             r.addSubview(button);
         },
         {{{10, 85}, kWhite}, {{5, 5}, kWhite}}},
        {"a progress bar fills its share",
         [](View& r) {
             auto bar = std::make_shared<ProgressView>(ProgressViewStyle::bar);
             bar->setFrame(Rect(0, 40, 100, 20));
             // Half of the 100 point bar ends at x = 50, and the probes at 25 and 75 stand in the
             // middle of each part, away from any rounding at the ends or the join.
             bar->setProgress(0.5);
             bar->setProgressTintColor(kRed);
             bar->setTrackTintColor(Color::blue());
             r.addSubview(bar);
         },
         {{{25, 50}, kRed}, {{75, 50}, Color::blue()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, so nothing that one case adds can cover the probes of the
        // next.
        auto r = root();
        c.build(*r);
        const auto picture = draw(*r);
        // The default options draw at scale 1, so 100 points give 100 pixels. After a failed
        // drawing the width is 0, and this assertion ends the test before any probe reads outside
        // the picture.
        ASSERT_EQ(picture.width(), 100);
        for (const auto& probe : c.probes) {
            const Color got = colorAt(picture, probe.at.x, probe.at.y);
            EXPECT_TRUE(colorNear(got, probe.expected, 0.06))
                << "at (" << probe.at.x << ", " << probe.at.y << "): " << got.r << " " << got.g << " " << got.b << " "
                << got.a;
        }
    }
}

TEST_F(DrawViewTree, AHiddenViewLeavesNoPixel) {
    struct HiddenCase {
        const char* name;
        // The function is given both the target and its container, so a case can hide the view
        // itself or what contains it. Each case uses just one of them.
        std::function<void(View& target, View& container)> hide;
    };
    const std::vector<HiddenCase> cases = {
        {"the view is hidden", [](View& target, View&) { target.setHidden(true); }},
        {"its superview is hidden", [](View&, View& container) { container.setHidden(true); }},
        {"it is fully transparent", [](View& target, View&) { target.setAlpha(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = root();
        auto container = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto target = box(Rect(10, 10, 80, 80), kRed);
        // Border, shadow and text are each drawn in a step of their own and could escape the
        // hiding separately. With all of them present, any that is still drawn leaves a pixel that
        // isn't white.
        target->layer()->setBorderWidth(2);
        target->layer()->setBorderColor(kRed);
        target->layer()->setShadowOpacity(1);
        target->layer()->setShadowColor(kRed);
        auto label = std::make_shared<Label>(Rect(5, 5, 70, 30));
        label->setText("hidden text");
        label->setTextColor(kRed);
        target->addSubview(label);
        container->addSubview(target);
        r->addSubview(container);
        c.hide(*target, *container);
        const auto picture = draw(*r);
        // boxOf gives a null rectangle when no pixel matches. The narrow tolerance of 0.01 lets
        // even a faint trace of shadow or text count as a pixel left behind.
        EXPECT_TRUE(boxOf(picture, [](const Color& p) { return !colorNear(p, kWhite, 0.01); }).isNull());
    }
}

// The screen mixes text that truncates and wraps, a system button with an image, a clipped picture
// and a bordered field, so that anything varying between two drawings of the same tree has a
// chance to show.
TEST_F(DrawViewTree, AKnownScreenDrawnTwiceGivesTheSamePicture) {
    auto window = Window::create(Rect(0, 0, 200, 300));
    window->setBackgroundColor(Color::white(0.95));
    auto title = std::make_shared<Label>(Rect(10, 10, 180, 40));
    title->setText("A story about drawing, long enough to be truncated at its end");
    title->setFont(Font::boldSystemFont(17));
    auto body = std::make_shared<Label>(Rect(10, 60, 180, 80));
    body->setNumberOfLines(0);
    body->setText("Several lines of text wrap inside this label, with words long and short alike.");
    auto button = std::make_shared<Button>(Rect(10, 150, 180, 44), ButtonType::system);
    button->setTitle("Open", ControlState::normal);
    button->setImage(Image::named("share"), ControlState::normal);
    auto cover = std::make_shared<ImageView>(Rect(10, 200, 80, 80));
    cover->setImage(Image::fromData(solidPng(40, 40, Color::green())));
    cover->layer()->setCornerRadius(12);
    cover->setClipsToBounds(true);
    auto field = std::make_shared<TextField>(Rect(100, 200, 90, 30));
    field->setPlaceholder("Name");
    field->setBorderStyle(TextBorderStyle::roundedRect);
    for (const auto& v : std::vector<std::shared_ptr<View>>{title, body, button, cover, field}) window->addSubview(v);

    // Scale 2 turns the 200 × 300 points of the window into 400 × 600 pixels, while the rectangles
    // given to the probes below stay in points.
    const auto first = draw(*window, {2, Color::white(), nullptr});
    const auto second = draw(*window, {2, Color::white(), nullptr});
    ASSERT_EQ(first.width(), 400);
    ASSERT_EQ(first.height(), 600);
    // One step of an 8-bit channel is allowed between the two drawings and nothing more.
    EXPECT_LE(largestDifference(first, second), 1.0 / 255);
    // The screen drew something of each part.
    EXPECT_GT(shareNear(first, Rect(20, 210, 60, 60), Color::green()), 0.95);
    EXPECT_FALSE(boxOf(first, isInk).isNull());
}

// An image of `size` drawn in a 60 × 60 image view at (20, 20): where its pixels land.
struct ContentModeCase {
    const char* name;
    ContentMode mode;
    Size imageSize;
    bool clips;
    // The rectangle is in the root's points and may reach past the root. The test cuts it to the
    // root before comparing.
    Rect expected;
};

TEST_F(DrawViewTree, ImagesFollowTheirContentMode) {
    // The figures follow from a 40 × 20 image in a 60 × 60 view. Fit scales by the smaller ratio,
    // 60/40 = 1.5, to 60 × 30, centred at y = 20 + 15 = 35. Fill scales by the larger, 60/20 = 3,
    // to 120 × 60, centred at x = 50 - 60 = -10. Bottom right keeps the size and starts at 80 - 40
    // = 40 and 80 - 20 = 60.
    const std::vector<ContentModeCase> cases = {
        {"scale to fill", ContentMode::scaleToFill, {40, 20}, false, Rect(20, 20, 60, 60)},
        {"aspect fit", ContentMode::scaleAspectFit, {40, 20}, false, Rect(20, 35, 60, 30)},
        {"aspect fill spills without clipping", ContentMode::scaleAspectFill, {40, 20}, false, Rect(-10, 20, 120, 60)},
        {"aspect fill clipped to the view", ContentMode::scaleAspectFill, {40, 20}, true, Rect(20, 20, 60, 60)},
        {"centre at its own size", ContentMode::center, {40, 20}, false, Rect(30, 40, 40, 20)},
        {"top left at its own size", ContentMode::topLeft, {40, 20}, false, Rect(20, 20, 40, 20)},
        {"bottom right at its own size", ContentMode::bottomRight, {40, 20}, false, Rect(40, 60, 40, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = root();
        auto imageView = std::make_shared<ImageView>(Rect(20, 20, 60, 60));
        imageView->setImage(Image::fromData(solidPng(c.imageSize.width, c.imageSize.height, kRed)));
        // solidPng returns empty bytes when it fails, so this tells a picture that couldn't be
        // made from one that was drawn in the wrong place.
        ASSERT_TRUE(imageView->image());
        imageView->setContentMode(c.mode);
        imageView->setClipsToBounds(c.clips);
        r->addSubview(imageView);
        const auto picture = draw(*r);
        // Pixels exist only within the root, so the spilled picture from -10 to 110 can be seen
        // from 0 to 100 and is compared with that.
        const Rect visible = c.expected.intersection(Rect(0, 0, 100, 100));
        const Rect red = boxOf(picture, isRed);
        EXPECT_NEAR(red.minX(), visible.minX(), 1);
        EXPECT_NEAR(red.minY(), visible.minY(), 1);
        EXPECT_NEAR(red.maxX(), visible.maxX(), 1);
        EXPECT_NEAR(red.maxY(), visible.maxY(), 1);
        // The four edges alone would also fit a hollow or broken picture, so the share of red
        // inside is checked too. The inset of one point leaves out edge pixels that may be
        // blended.
        EXPECT_GT(shareNear(picture, visible.insetBy(1, 1), kRed), 0.98);
    }
}

// A picture drawn again is drawn from a copy scaled the first time: each drawing still shows
// the picture at its own size and place, and two pictures drawn at the same size each show
// their own pixels, plain or tinted.
TEST_F(DrawViewTree, PicturesDrawnAgainShowAtTheirOwnSizeAndAsThemselves) {
    // Both pictures are 30 × 30, so their size can't tell them apart. A scaled copy looked up by
    // size alone would show red where blue is expected.
    const auto red = Image::fromData(solidPng(30, 30, kRed));
    const auto blue = Image::fromData(solidPng(30, 30, Color::blue()));
    // The order of the rows matters, because each is drawn after the ones before it in the same
    // process. The second repeats the first exactly, and the later ones change one thing or
    // another: the size and place, the picture, the tint, or the position by half a point.
    const struct {
        const char* name;
        Image::Pointer image;
        Rect frame;
        std::optional<Color> tint;
        Color expected;
    } cases[] = {
        {"red, smaller than its pixels", red, Rect(10, 10, 20, 20), std::nullopt, kRed},
        {"red again at that size", red, Rect(10, 10, 20, 20), std::nullopt, kRed},
        {"red at another size and place", red, Rect(40, 30, 50, 40), std::nullopt, kRed},
        {"blue at red's first size", blue, Rect(10, 10, 20, 20), std::nullopt, Color::blue()},
        {"red as a template at that size", red, Rect(10, 10, 20, 20), Color::green(), Color::green()},
        {"red at half a point off the grid", red, Rect(10.5, 10, 20, 20), std::nullopt, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = root();
        auto imageView = std::make_shared<ImageView>(c.frame);
        auto image = c.image;
        // The template keeps the red picture's shape but takes its colour from the tint. Green is
        // expected here, and red would mean that the plain copy drawn earlier was used again.
        if (c.tint) {
            image = image->withRenderingMode(Image::RenderingMode::alwaysTemplate);
            imageView->setTintColor(*c.tint);
        }
        imageView->setImage(image);
        // Scaling to fill makes the picture take exactly the view's frame, even when the 30 × 30
        // picture goes into 50 × 40, so the frame itself serves as the expected rectangle.
        imageView->setContentMode(ContentMode::scaleToFill);
        r->addSubview(imageView);
        const auto picture = draw(*r);
        const Rect drawn = boxOf(picture, [&](const Color& colour) { return colorNear(colour, c.expected, 0.1); });
        // One point of tolerance also covers the row that starts at 10.5, where the first and last
        // columns are half covered and may not count as the expected colour.
        EXPECT_NEAR(drawn.minX(), c.frame.minX(), 1);
        EXPECT_NEAR(drawn.minY(), c.frame.minY(), 1);
        EXPECT_NEAR(drawn.maxX(), c.frame.maxX(), 1);
        EXPECT_NEAR(drawn.maxY(), c.frame.maxY(), 1);
        EXPECT_GT(shareNear(picture, c.frame.insetBy(1, 1), c.expected), 0.98);
    }
}

TEST_F(DrawViewTree, TemplateImagesTakeTheTintAndImagesWithoutPixelsAPlaceholderInTheirBox) {
    auto r = root();
    auto tinted = std::make_shared<ImageView>(Rect(0, 0, 40, 40));
    // The picture's own pixels are black, so blue in the drawing can come from the tint alone.
    tinted->setImage(Image::fromData(solidPng(40, 40, Color::black()))->withRenderingMode(Image::RenderingMode::alwaysTemplate));
    tinted->setTintColor(Color::blue());
    auto drawn = std::make_shared<ImageView>(Rect(50, 50, 40, 40));
    drawn->setImage(Image::rendered({40, 40}));
    r->addSubview(tinted);
    r->addSubview(drawn);
    const auto picture = draw(*r);
    EXPECT_GT(shareNear(picture, Rect(2, 2, 36, 36), Color::blue()), 0.98);
    // White ground and the tinted image are left out of the search, and what remains is the
    // placeholder. Its view covers 50 to 90, and one point on each side is allowed for its edges.
    const Rect placeholder =
        boxOf(picture, [](const Color& c) { return !colorNear(c, kWhite, 0.02) && !colorNear(c, Color::blue(), 0.1); });
    EXPECT_GE(placeholder.minX(), 49);
    EXPECT_GE(placeholder.minY(), 49);
    EXPECT_LE(placeholder.maxX(), 91);
    EXPECT_LE(placeholder.maxY(), 91);
}

struct TextCase {
    const char* name;
    std::string text;
    TextAlignment alignment;
    // The largest number of lines the label may use, where 0 sets no limit and leaves it to the
    // label's height.
    int lines;
    LineBreakMode mode;
};

TEST_F(DrawViewTree, LabelTextStaysInsideItsLabelAsItsSettingsSay) {
    const Rect frame(10, 20, 160, 60);
    const std::string longText = "A sentence far too long for one line of this label, so it must break or end early";
    const std::vector<TextCase> cases = {
        {"short, left", "Short", TextAlignment::left, 1, LineBreakMode::byTruncatingTail},
        {"short, centred", "Short", TextAlignment::center, 1, LineBreakMode::byTruncatingTail},
        {"short, right", "Short", TextAlignment::right, 1, LineBreakMode::byTruncatingTail},
        {"long, truncated tail", longText, TextAlignment::left, 1, LineBreakMode::byTruncatingTail},
        {"long, truncated head", longText, TextAlignment::left, 1, LineBreakMode::byTruncatingHead},
        {"long, clipped", longText, TextAlignment::left, 1, LineBreakMode::byClipping},
        {"long, wrapped into as many lines as fit", longText, TextAlignment::left, 0, LineBreakMode::byWordWrapping},
        {"long, two lines then truncated", longText, TextAlignment::center, 2, LineBreakMode::byTruncatingTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The root is larger than the label on every side, 180 × 100 around a frame from (10, 20)
        // to (170, 80), so text that ran out of the label would still land in the picture and be
        // found.
        auto r = std::make_shared<View>(Rect(0, 0, 180, 100));
        r->setBackgroundColor(kWhite);
        auto label = std::make_shared<Label>(frame);
        label->setText(c.text);
        label->setFont(Font::systemFont(14));
        label->setTextAlignment(c.alignment);
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        r->addSubview(label);
        const auto picture = draw(*r);
        const Rect ink = boxOf(picture, isInk);
        ASSERT_FALSE(ink.isNull());
        EXPECT_GE(ink.minX(), frame.minX() - 1);
        EXPECT_LE(ink.maxX(), frame.maxX() + 1);
        EXPECT_GE(ink.minY(), frame.minY() - 1);
        EXPECT_LE(ink.maxY(), frame.maxY() + 1);
        // The expected line height is 1.2 times the font size, 14 · 1.2 = 16.8 points.
        const double lineHeight = 14 * 1.2;
        // Ink is shorter than its lines, since it runs from the top of the highest glyph to the
        // bottom of the lowest. The 0.3 makes up for that before rounding: ink of 13 points gives
        // 0.77 + 0.3, so 1 line, and a second line adds 16.8 to reach 1.77 + 0.3, so 2.
        const int shownLines = static_cast<int>(std::round(ink.height() / lineHeight + 0.3));
        // 60 points hold three lines of 16.8 when the label takes as many as fit.
        const int expectedLines = c.lines == 0 ? 3 : c.lines;
        EXPECT_EQ(shownLines, expectedLines);
        if (c.text == "Short") {
            // For left and right the expected middle is half the ink's width in from that edge,
            // which in effect checks that the ink touches the edge. Centred text is compared with
            // the frame's own middle, x = 90.
            const double expectedMid = c.alignment == TextAlignment::left     ? frame.minX() + ink.width() / 2
                                       : c.alignment == TextAlignment::center ? frame.midX()
                                                                              : frame.maxX() - ink.width() / 2;
            EXPECT_NEAR(ink.midX(), expectedMid, 3);
            EXPECT_NEAR(ink.midY(), frame.midY(), 4);  // centred vertically
        } else if (c.lines == 1) {
            // Truncated or clipped text should use nearly the whole line: more than 148 of the 160
            // points. The 12 points left over allow for a character that no longer fits.
            EXPECT_GT(ink.width(), frame.width() - 12);  // it fills the line up to the cut
        }
    }
}

TEST_F(DrawViewTree, TextTakesItsColourAndAButtonCentresItsTitle) {
    auto r = std::make_shared<View>(Rect(0, 0, 200, 100));
    r->setBackgroundColor(kWhite);
    auto button = std::make_shared<Button>(Rect(20, 20, 160, 60), ButtonType::custom);
    button->setBackgroundColor(Color::blue());
    button->setTitle("Go", ControlState::normal);
    button->setTitleColor(Color::yellow(), ControlState::normal);
    r->addSubview(button);
    const auto picture = draw(*r);
    // Yellow on blue is found by colour and not by darkness. Glyph edges blend into the blue and
    // are left out, which narrows the box a little but evenly around the middle.
    const Rect title = boxOf(picture, [](const Color& c) { return colorNear(c, Color::yellow(), 0.15); });
    ASSERT_FALSE(title.isNull());
    // The middle of the button is at 20 + 160 / 2 = 100 and 20 + 60 / 2 = 50. The bound on the
    // width below shows that the title wasn't stretched across the button.
    EXPECT_NEAR(title.midX(), 100, 3);
    EXPECT_NEAR(title.midY(), 50, 4);
    EXPECT_LT(title.width(), 40);
}

TEST_F(DrawViewTree, WebViewsShowTheirPagePictureOrAPlaceholder) {
    // An engine that answers every snapshot with a green picture of the view's size.
    struct PictureEngine : WebEngine {
        // The completion is called before this function returns, the earliest an engine can
        // answer. The check that no call has arrived right after take() shows that the result is
        // still held back for a later turn.
        void takeSnapshot(WebView& view, SnapshotCompletion completion) override {
            completion(solidPng(view.bounds().width(), view.bounds().height(), Color::green()), std::nullopt);
        }
    };
    // The factory is set before the web views are created, so they get this engine whether they
    // ask for one at creation or at the first snapshot.
    WebEngine::setFactory([] { return std::make_shared<PictureEngine>(); });
    auto r = root();
    auto shown = WebView::create(Rect(0, 0, 100, 50), WebViewConfiguration());
    auto other = WebView::create(Rect(0, 50, 100, 50), WebViewConfiguration());
    // This view is in the tree but hidden, and no picture is taken of it, which is why the count
    // below is 2 and not 3.
    auto hidden = WebView::create(Rect(0, 0, 10, 10), WebViewConfiguration());
    hidden->setHidden(true);
    r->addSubview(shown);
    r->addSubview(other);
    r->addSubview(hidden);

    std::shared_ptr<const WebSnapshots> pages;
    int calls = 0;
    // The callback writes to locals of this test by reference. They are still alive when it runs,
    // because the main queue is run until idle further down in the same function.
    WebSnapshots::take(r, [&](std::shared_ptr<const WebSnapshots> taken) {
        ++calls;
        pages = std::move(taken);
    });
    EXPECT_EQ(calls, 0);  // on a later turn
    MainQueue::shared().runUntilIdle();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count(), 2u);

    // Only the page given a picture shows it; the other shows the placeholder.
    auto onlyFirst = std::make_shared<WebSnapshots>();
    onlyFirst->add(shown, *pages->png(*shown));
    // The pages travel in the options as the third value, next to the scale and the backdrop. A
    // web view whose picture isn't in the set gets the placeholder instead of failing the drawing.
    const auto picture = draw(*r, {1, kWhite, onlyFirst});
    EXPECT_GT(shareNear(picture, Rect(0, 0, 100, 50), Color::green()), 0.99);
    EXPECT_EQ(shareNear(picture, Rect(0, 50, 100, 50), Color::green()), 0);
    // The placeholder's ground is a light grey of 0.92, told from the white root by the narrow
    // tolerance. A share of 0.8 leaves room for the text on it.
    EXPECT_GT(shareNear(picture, Rect(0, 50, 100, 50), Color::white(0.92), 0.02), 0.8);
    EXPECT_FALSE(boxOf(picture, isInk).isNull());  // the placeholder names its page
}

// Pages shown live by something else (a desktop window) split the drawing: each layer holds
// what is drawn between one live page and the next, and the pages are placed where they show.
TEST_F(DrawViewTree, LivePagesSplitTheDrawingInLayersAndArePlacedWhereTheyShow) {
    // The order of the tree decides the layers: the red box, then the first page with a black box
    // on it, the blue box, the second page, and last the green box. The page pictures themselves
    // belong to no layer.
    auto r = root();
    r->addSubview(box(Rect(0, 0, 20, 20), kRed));
    auto clip = std::make_shared<View>(Rect(10, 30, 60, 40));
    clip->setClipsToBounds(true);
    r->addSubview(clip);
    // In the root the page covers x 15 to 95 and y 35 to 55, while its clipping parent ends at x =
    // 70. The page is wider than what can be seen, so its placement and its clip have to be
    // reported separately.
    auto first = WebView::create(Rect(5, 5, 80, 20), WebViewConfiguration());
    clip->addSubview(first);
    // A subview of the page is drawn above it, so this box belongs to the layer after the first
    // page. In the root it covers (15, 35) to (20, 40), where the probe at (17, 37) looks.
    first->addSubview(box(Rect(0, 0, 5, 5), Color::black()));
    r->addSubview(box(Rect(40, 0, 20, 20), Color::blue()));
    auto second = WebView::create(Rect(0, 80, 50, 20), WebViewConfiguration());
    second->setAlpha(0.5);
    r->addSubview(second);
    auto hidden = WebView::create(Rect(60, 80, 10, 10), WebViewConfiguration());
    hidden->setHidden(true);
    r->addSubview(hidden);
    r->addSubview(box(Rect(80, 80, 20, 20), Color::green()));

    RenderOptions options;
    // The placements checked below are in points although the scale is 2: the first page starts at
    // x = 15, not 30.
    options.scale = 2;
    // These are plain pointers that own nothing, and the shared pointers above keep the views
    // alive. The hidden page is listed on purpose, to show that being listed isn't enough to be
    // placed.
    const std::vector<const View*> live{first.get(), second.get(), hidden.get()};
    const auto placed = ViewRenderer::placeLivePages(*r, options, live);
    ASSERT_EQ(placed.size(), 2u) << "a hidden page is not met";
    EXPECT_EQ(placed[0].view, first.get());
    EXPECT_EQ(placed[0].clip, Rect(10, 30, 60, 40));
    EXPECT_DOUBLE_EQ(placed[0].xx, 1);
    EXPECT_DOUBLE_EQ(placed[0].yy, 1);
    // The origins add up: the clip at (10, 30) plus the page at (5, 5) in it gives (15, 35).
    EXPECT_DOUBLE_EQ(placed[0].x0, 15);
    EXPECT_DOUBLE_EQ(placed[0].y0, 35);
    EXPECT_DOUBLE_EQ(placed[0].opacity, 1);
    EXPECT_EQ(placed[1].view, second.get());
    // No ancestor of the second page clips, so its clip is the whole drawing.
    EXPECT_EQ(placed[1].clip, Rect(0, 0, 100, 100));
    EXPECT_DOUBLE_EQ(placed[1].y0, 80);
    EXPECT_DOUBLE_EQ(placed[1].opacity, 0.5);

    // A moved and scaled ancestor moves and scales its page.
    clip->setTransform(AffineTransform::makeScale(2, 2));
    const auto scaled = ViewRenderer::placeLivePages(*r, options, live);
    ASSERT_EQ(scaled.size(), 2u);
    EXPECT_DOUBLE_EQ(scaled[0].xx, 2);
    EXPECT_DOUBLE_EQ(scaled[0].x0, -20 + 10);  // the clip's centre (40, 50) stays; its origin goes to -20, 10
    // The page's offset of 5 within the clip doubles to 10 and is added to the clip's new origin,
    // giving (-10, 20) in all.
    EXPECT_DOUBLE_EQ(scaled[0].y0, 10 + 10);
    EXPECT_FALSE(scaled[0].projection) << "a flat transform needs no perspective";
    clip->setTransform(AffineTransform::identity());

    // Rounded corners that clip: the innermost rounded clip around the page, in the drawing's
    // points, while it stays an upright rectangle there. A mask that is a rounded rectangle
    // (a sheet rounding its top corners) cuts by its corners too.
    struct RoundedCase {
        const char* name;
        AffineTransform transform;
        double radius;
        CornerMask corners;
        double ownRadius; // the page's own rounded corners, clipping
        std::optional<PlacedPage::RoundedClip> expected;
        std::optional<BezierPath> mask = std::nullopt; // the clip's mask, a shape layer's path
    };
    const auto top = CornerMask::minXMinY | CornerMask::maxXMinY;
    // The clip is 60 × 40 at (10, 30). Its radius can't pass half the short side, so 50 becomes 40
    // / 2 = 20. A scale of 2 doubles the radii as well as the rectangle: 8 becomes 16, and the
    // mask's 12 becomes 24. The page's own corners give the page's rectangle, 80 wide, not cut to
    // the clip around it.
    const std::vector<RoundedCase> roundedCases = {
        {"square corners", AffineTransform::identity(), 0, CornerMask::all, 0, std::nullopt},
        {"rounded", AffineTransform::identity(), 8, CornerMask::all, 0,
         PlacedPage::RoundedClip{Rect(10, 30, 60, 40), 8, 8, 8, 8}},
        {"top corners only", AffineTransform::identity(), 8, top, 0,
         PlacedPage::RoundedClip{Rect(10, 30, 60, 40), 8, 8, 0, 0}},
        {"radius past half the short side", AffineTransform::identity(), 50, CornerMask::all, 0,
         PlacedPage::RoundedClip{Rect(10, 30, 60, 40), 20, 20, 20, 20}},
        {"scaled", AffineTransform::makeScale(2, 2), 8, CornerMask::all, 0,
         PlacedPage::RoundedClip{Rect(-20, 10, 120, 80), 16, 16, 16, 16}},
        {"turned: its bounding rectangle only", AffineTransform::makeRotation(0.3), 8, CornerMask::all, 0,
         std::nullopt},
        {"the page's own corners are the innermost", AffineTransform::identity(), 8, CornerMask::all, 4,
         PlacedPage::RoundedClip{Rect(15, 35, 80, 20), 4, 4, 4, 4}},
        {"a mask rounding the top corners", AffineTransform::identity(), 0, CornerMask::all, 0,
         PlacedPage::RoundedClip{Rect(10, 30, 60, 40), 12, 12, 0, 0},
         BezierPath::withRoundedRect(Rect(0, 0, 60, 40), RectCorner::topLeft | RectCorner::topRight, {12, 12})},
        {"a scaled mask", AffineTransform::makeScale(2, 2), 0, CornerMask::all, 0,
         PlacedPage::RoundedClip{Rect(-20, 10, 120, 80), 24, 24, 0, 0},
         BezierPath::withRoundedRect(Rect(0, 0, 60, 40), RectCorner::topLeft | RectCorner::topRight, {12, 12})},
        {"a mask of another shape: its bounding rectangle only", AffineTransform::identity(), 0, CornerMask::all, 0,
         std::nullopt, BezierPath::withOvalIn(Rect(0, 0, 60, 40))},
    };
    for (const auto& each : roundedCases) {
        SCOPED_TRACE(each.name);
        // Every property that a case can vary is set again in each round, the mask included, so no
        // case inherits a setting from the one before.
        clip->setTransform(each.transform);
        clip->layer()->setCornerRadius(each.radius);
        clip->layer()->setMaskedCorners(each.corners);
        first->layer()->setCornerRadius(each.ownRadius);
        // The page's corners count as a clip only when the page clips to its bounds, so the flag
        // goes on together with a radius above 0.
        first->setClipsToBounds(each.ownRadius > 0);
        // The pointer stays null for a case without a mask, and setting it on the layer then
        // removes the mask of the previous case.
        std::shared_ptr<ShapeLayer> mask;
        if (each.mask) {
            mask = ShapeLayer::create();
            mask->path = *each.mask;
        }
        clip->layer()->setMask(mask);
        const auto placedRounded = ViewRenderer::placeLivePages(*r, options, live);
        ASSERT_EQ(placedRounded.size(), 2u);
        EXPECT_EQ(placedRounded[0].roundedClip, each.expected);
        EXPECT_FALSE(placedRounded[1].roundedClip) << "a page outside the rounded view is cut by it";
    }
    // The clip and the page go back to square, unmasked and flat, so that the 3-D transform below
    // is the only thing that shapes the page.
    clip->setTransform(AffineTransform::identity());
    clip->layer()->setCornerRadius(0);
    clip->layer()->setMask(nullptr);
    first->layer()->setCornerRadius(0);
    first->setClipsToBounds(false);

    // Turned about y with perspective (a cube's face): the page's map keeps the perspective,
    // so its corners land where the 3-D transform puts them and its near edge is the longer.
    Transform3D perspective;
    // An m34 of -1/d puts the eye d points in front of the plane, here 200, so parts turned
    // towards the viewer grow and parts turned away shrink.
    perspective.m34 = -1.0 / 200;
    const Transform3D turned = perspective.rotatedBy(0.5, 0, 1, 0);
    clip->layer()->setTransform(turned);
    const auto inDepth = ViewRenderer::placeLivePages(*r, options, live);
    ASSERT_EQ(inDepth.size(), 2u);
    // This is an assertion and not an expectation because the next line reads the projection.
    ASSERT_TRUE(inDepth[0].projection);
    const PlaneProjection& p = *inDepth[0].projection;
    // A corner of the page (its point x, y) where the transform puts it: about the clip's
    // centre (40, 50), the page at 5, 5 in the clip.
    auto expected = [&](double x, double y) {
        // The transform acts about the clip's centre, which is (30, 20) in the clip's own 60 × 40,
        // and the page starts at (5, 5). The page's corner (0, 0) thus becomes (-25, -15).
        const double ax = 5 + x - 30, ay = 5 + y - 20;
        // Points are row vectors multiplied from the left, and z is 0 in the page's plane, so the
        // matrix's third row drops out. Dividing by w is what makes the perspective, and the
        // centre (40, 50) is added back after the division.
        const double w = ax * turned.m14 + ay * turned.m24 + turned.m44;
        return Point{(ax * turned.m11 + ay * turned.m21 + turned.m41) / w + 40,
                     (ax * turned.m12 + ay * turned.m22 + turned.m42) / w + 50};
    };
    auto mapped = [&](double x, double y) {
        // The page's map already takes the page's own points to the drawing's points, with offsets
        // and centre folded in, so nothing is added after the division here.
        const double w = p.wx * x + p.wy * y + p.w0;
        return Point{(p.xx * x + p.xy * y + p.x0) / w, (p.yx * x + p.yy * y + p.y0) / w};
    };
    // Four corners, no three on one line, fix a perspective map of a plane completely. Agreement
    // at three would still allow a flat map.
    for (const Point corner : {Point{0, 0}, Point{80, 0}, Point{0, 20}, Point{80, 20}}) {
        EXPECT_NEAR(mapped(corner.x, corner.y).x, expected(corner.x, corner.y).x, 1e-9);
        EXPECT_NEAR(mapped(corner.x, corner.y).y, expected(corner.x, corner.y).y, 1e-9);
    }
    // A flat map keeps opposite edges equally long, so a difference of more than one point between
    // the left and right edges can come only from the perspective.
    const double leftEdge = mapped(0, 20).y - mapped(0, 0).y;
    const double rightEdge = mapped(80, 20).y - mapped(80, 0).y;
    EXPECT_GT(std::abs(leftEdge - rightEdge), 1) << "drawn as a parallelogram";
    // The flat map stays the drawing's approximation (it places three corners of the turned
    // view), near the exact one.
    EXPECT_NEAR(inDepth[0].x0, mapped(0, 0).x, 2);
    EXPECT_NEAR(inDepth[0].y0, mapped(0, 0).y, 2);
    // The second page lies outside the turned view and stays flat.
    EXPECT_FALSE(inDepth[1].projection);
    clip->layer()->setTransform(Transform3D::identity());

    // Layers by colour at a point of each view; a layer is clear where it draws nothing.
    struct Probe {
        const char* name;
        // The first and last layer to draw, both included: {1, 2} draws from the first page to the
        // end. Without a value, everything but the pages is drawn in one picture.
        std::optional<LivePages::Layers> layers;
        Color red, blackOverTheFirstPage, blue, underThePages, green;
    };
    const Color clear = Color::clear();
    // The root's white background is drawn before the first page, so it belongs to layer 0. That
    // is why pictures with layer 0 are white where nothing else lies, and pictures without it are
    // clear.
    const std::vector<Probe> probes = {
        {"below the first page", LivePages::Layers{0, 0}, kRed, kWhite, kWhite, kWhite, kWhite},
        {"between the pages", LivePages::Layers{1, 1}, clear, Color::black(), Color::blue(), clear, clear},
        {"above the last page", LivePages::Layers{2, 2}, clear, clear, clear, clear, Color::green()},
        {"from the first page on", LivePages::Layers{1, 2}, clear, Color::black(), Color::blue(), clear,
         Color::green()},
        {"all but the pages", std::nullopt, kRed, Color::black(), Color::blue(), kWhite, Color::green()},
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(probe.name);
        RenderOptions layer;
        // Without a backdrop, pixels that a layer doesn't draw stay clear. A backdrop would fill
        // them and hide the difference between drawn and not drawn.
        layer.backdrop.reset();
        auto drawn = ViewRenderer::render(*r, layer, LivePages{live, probe.layers});
        ASSERT_TRUE(drawn.isSuccess());
        const auto& picture = drawn.value();
        EXPECT_TRUE(colorNear(colorAt(picture, 5, 5), probe.red));
        EXPECT_TRUE(colorNear(colorAt(picture, 17, 37), probe.blackOverTheFirstPage));
        EXPECT_TRUE(colorNear(colorAt(picture, 50, 10), probe.blue));
        EXPECT_TRUE(colorNear(colorAt(picture, 40, 50), probe.underThePages)) << "a live page is not drawn";
        EXPECT_TRUE(colorNear(colorAt(picture, 90, 90), probe.green));
    }
}

TEST_F(DrawViewTree, WithoutWebViewsThePagesAreTakenAtOnceOnTheNextTurn) {
    auto r = root();
    int calls = 0;
    // Even with no page to wait for, the callback must not run inside take(), so callers see the
    // same order of events with and without web views.
    WebSnapshots::take(r, [&](std::shared_ptr<const WebSnapshots> pages) {
        ++calls;
        EXPECT_EQ(pages->count(), 0u);
    });
    EXPECT_EQ(calls, 0);
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(DrawViewTree, PerspectiveIsDrawnFlatWithANoteAndABackFaceIsLeftOut) {
    auto r = root();
    auto tilted = box(Rect(20, 20, 60, 60), kRed);
    Transform3D perspective;
    perspective.m34 = -1.0 / 200;
    // At 0.6 radians, about 34 degrees, the front still faces the viewer. The view is drawn, and
    // one note in the picture says that its perspective was not kept.
    tilted->layer()->setTransform(perspective.rotatedBy(0.6, 0, 1, 0));
    r->addSubview(tilted);
    auto picture = draw(*r);
    EXPECT_FALSE(boxOf(picture, isRed).isNull());
    ASSERT_EQ(picture.notes().size(), 1u);
    EXPECT_NE(picture.notes()[0].find("drawn flat"), std::string::npos);

    // At 0.9 π, 162 degrees, the turn has passed 90 and the back faces the viewer. A layer that
    // isn't double sided then draws nothing, so no red may remain.
    tilted->layer()->setTransform(perspective.rotatedBy(M_PI * 0.9, 0, 1, 0));
    tilted->layer()->setDoubleSided(false);
    picture = draw(*r);
    EXPECT_TRUE(boxOf(picture, isRed).isNull());
}

TEST_F(DrawViewTree, BadSizesAndScalesAreRefused) {
    struct BadCase {
        const char* name;
        Rect frame;
        double scale;
    };
    // Each row breaks one limit alone. A scale of 9 on 10 × 10 points would be a mere 90 × 90
    // pixels, so it is refused for the scale itself, while 20000 × 20000 has a valid scale but 400
    // million pixels.
    const std::vector<BadCase> cases = {
        {"no area", Rect(0, 0, 0, 50), 1},
        {"zero scale", Rect(0, 0, 10, 10), 0},
        {"scale not a number", Rect(0, 0, 10, 10), std::nan("")},
        {"scale too large", Rect(0, 0, 10, 10), 9},
        {"over the pixel limit", Rect(0, 0, 20000, 20000), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View view(c.frame);
        auto result = ViewRenderer::render(view, {c.scale, kWhite, nullptr});
        // This has to be an assertion, since a result that succeeded has no error to read on the
        // next line.
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().kind, DrawError::Kind::badSize);
    }
}

TEST_F(DrawViewTree, PicturesDrawnOneAfterAnotherKeepTheirOwnPixels) {
    auto red = root();
    red->addSubview(box(Rect(0, 0, 100, 100), kRed));
    auto blue = root();
    blue->addSubview(box(Rect(0, 0, 100, 100), Color::blue()));
    auto empty = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto halfGreen = std::make_shared<View>(Rect(0, 0, 100, 100));
    // Half-clear green covers the left half and the right half draws nothing, so red left over
    // from an earlier picture would show in both: mixed into the green, and plain beside it.
    halfGreen->addSubview(box(Rect(0, 0, 50, 100), Color::rgba(0, 1, 0, 0.5)));

    // A picture still held is never drawn over.
    const auto first = draw(*red);
    const auto copy = first;
    // The blue drawing is made while the red picture is still held. The checks on both come after
    // it, so pixels shared between them would show the red picture as blue.
    const auto second = draw(*blue);
    EXPECT_GT(shareNear(first, Rect(0, 0, 100, 100), kRed), 0.99);
    EXPECT_GT(shareNear(second, Rect(0, 0, 100, 100), Color::blue()), 0.99);
    EXPECT_EQ(copy.rgba(), first.rgba());

    // A picture drawn after one was let go shows nothing of it, whatever lies behind.
    struct BackdropCase {
        const char* name;
        std::optional<Color> backdrop;
        Color left, right;
    };
    // For the see-through backdrop, half green over half white has alpha 0.5 + 0.5 · 0.5 = 0.75,
    // and red and blue are 0.25 / 0.75 = 1/3 while green is full. The colours are thus expected
    // without alpha multiplied in. Over opaque black the same green gives (0, 0.5, 0, 1).
    const std::vector<BackdropCase> cases = {
        {"no backdrop", std::nullopt, Color::rgba(0, 1, 0, 0.5), Color::clear()},
        {"a see-through backdrop", Color::white(1, 0.5), Color::rgba(1.0 / 3, 1, 1.0 / 3, 0.75), Color::white(1, 0.5)},
        {"an opaque backdrop", Color::black(), Color::rgba(0, 0.5, 0, 1), Color::black()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draw(*red); // drawn and let go at once
        const auto picture = draw(*halfGreen, {1, c.backdrop, nullptr});
        EXPECT_GT(shareNear(picture, Rect(0, 0, 50, 100), c.left), 0.99);
        EXPECT_GT(shareNear(picture, Rect(50, 0, 50, 100), c.right), 0.99);
        // The plain bytes agree with the pixels read one at a time.
        const auto& rgba = picture.rgba();
        const Color corner = picture.pixel(99, 99);
        // The bytes run row by row, four to a pixel with red first and alpha last, and no padding
        // between rows. The last pixel of the 100 × 100 picture starts at (99 · 100 + 99) · 4 =
        // 39996, where a wrong row length would show.
        EXPECT_NEAR(rgba[(99 * 100 + 99) * 4 + 3] / 255.0, corner.a, 1e-9);
        EXPECT_NEAR(rgba[(99 * 100 + 99) * 4 + 0] / 255.0, corner.r, 1e-9);
    }
}

TEST_F(DrawViewTree, APictureWrittenAsPngReadsBackTheSame) {
    auto r = root();
    // A half-clear box and a spinner, drawn without a backdrop, put partly transparent pixels into
    // the picture. Those are the ones that would change if alpha were lost or multiplied in on the
    // way through PNG.
    r->addSubview(box(Rect(10, 10, 30, 30), Color::rgba(1, 0, 0, 0.5)));
    auto spinner = std::make_shared<ActivityIndicatorView>();
    spinner->setFrame(Rect(60, 60, 20, 20));
    spinner->startAnimating();
    r->addSubview(spinner);
    const auto picture = draw(*r, {1, std::nullopt, nullptr});
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::string folder = FileManager::temporaryDirectory() + "/draw-png-" + std::to_string(::getpid());
    ASSERT_TRUE(FileManager::defaultManager().createDirectory(folder, true));
    const std::string path = folder + "/picture.png";
    auto written = picture.writePNG(path);
    ASSERT_TRUE(written.isSuccess()) << written.error().message;
    auto bytes = FileManager::defaultManager().contents(path);
    ASSERT_TRUE(bytes.isSuccess());
    auto pixels = ImagePixels::decode(bytes.value());
    ASSERT_TRUE(pixels.isSuccess());
    EXPECT_EQ(pixels.value().width, 100);
    // The comparison is exact, byte for byte, because PNG loses nothing: any difference comes from
    // the writing or the reading.
    EXPECT_EQ(pixels.value().rgba, picture.rgba());

    // The folder "missing" was never created, so the write must fail with an error of its own kind
    // and not create the folder.
    auto refused = picture.writePNG(folder + "/missing/picture.png");
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.error().kind, DrawError::Kind::writeFailed);
    FileManager::defaultManager().removeItem(folder);
}

} // namespace
