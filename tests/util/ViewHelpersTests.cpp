/*
 * Calls the view helpers on real platform views and images, then reads back the layers,
 * transforms, frames and pixel sizes they leave behind. The geometry and gradient tests need only
 * a view of their own. Tests that depend on the key window, registered services, the log or the
 * main queue derive from UiKitTest, because that state is shared beyond a single view. Services
 * are swapped in through ScopedService, so a fake answers only while its scope lasts. The download
 * tests hold on to completions, call them by hand and then drain the main queue, which fixes the
 * order of events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/CGRect.h"
#include "KestrevaneSDK/util/ImageDownloads.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "KestrevaneSDK/util/LinearGradient.h"
#include "KestrevaneSDK/util/SettingsLanguage.h"
#include "KestrevaneSDK/util/UIImage.h"
#include "KestrevaneSDK/util/UIImageView.h"
#include "KestrevaneSDK/util/ViewHelpers.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::View;

namespace {

using kestrevane::uikittest::UiKitTest;
using kestrevane::testing::ScopedService;

/// The settings language a test chooses.
class FixedLanguage final : public SettingsLanguage {
public:
    explicit FixedLanguage(std::optional<std::string> language) : language_(std::move(language)) {}
    // Gives the same answer on every call; nullopt stands for a service that is present but has no
    // language to report.
    std::optional<std::string> language() override { return language_; }

private:
    std::optional<std::string> language_;
};

/// Image downloads answered by the test.
class ScriptedImages final : public ImageDownloads {
public:
    using Handler = std::function<void(const platform::URL&, Completion)>;
    explicit ScriptedImages(Handler handler) : handler_(std::move(handler)) {}
    // Runs the handler during the call and hands it ownership of the completion, so a test may
    // answer at once, later or not at all.
    void getImage(const platform::URL& url, Completion completion) override { handler_(url, std::move(completion)); }

private:
    Handler handler_;
};

// applyLinearGradient is given a vector of this local type, so it reaches a step only through the
// members color and position; renaming either one breaks the calls. Positions are percentages: 50
// becomes location 0.5.
struct Step {
    std::string color;
    double position;
};

// Returns null when the layer at the index is not a gradient, and at() throws when there is no
// such layer, so callers assert on the result before using it.
std::shared_ptr<platform::GradientLayer> gradientAt(const View& view, std::size_t index) {
    return std::dynamic_pointer_cast<platform::GradientLayer>(view.layer()->sublayers().at(index));
}

// ---- linear gradient ---------------------------------------------------------------------------

struct AngleCase {
    // In degrees, clockwise from upwards. The points below are fractions of the layer's size with
    // y growing downwards, so {0.5, 1} is the middle of the bottom edge.
    float angle;
    Point start;
    Point end;
};

class GradientAngleTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(GradientAngleTest, RunsAsCSSAngles) {
    // The view is deliberately not square: the expected points are the same fractions whatever the
    // aspect ratio, so the angle is taken in the unit square.
    auto view = View::create(Rect(0, 0, 100, 50));
    applyLinearGradient(*view, std::vector<Step>{{"#FF0000", 0}, {"#0000FF", 100}}, GetParam().angle);
    auto gradient = gradientAt(*view, 0);
    ASSERT_NE(gradient, nullptr);
    // Compared with a tolerance because sines and cosines of angles such as 180° leave tiny
    // remainders instead of exact zeros.
    EXPECT_NEAR(gradient->startPoint.x, GetParam().start.x, 1e-6);
    EXPECT_NEAR(gradient->startPoint.y, GetParam().start.y, 1e-6);
    EXPECT_NEAR(gradient->endPoint.x, GetParam().end.x, 1e-6);
    EXPECT_NEAR(gradient->endPoint.y, GetParam().end.y, 1e-6);
}

const double kDiagonal = std::sqrt(0.5) / 2;  // 0.5 × cos 45°

// For 45° the offset from the centre is about 0.354 on both axes, so the line runs from about
// (0.146, 0.854) to (0.854, 0.146).
INSTANTIATE_TEST_SUITE_P(Angles, GradientAngleTest,
                         ::testing::Values(AngleCase{0, {0.5, 1}, {0.5, 0}},      // upwards
                                           AngleCase{90, {0, 0.5}, {1, 0.5}},     // to the right
                                           AngleCase{180, {0.5, 0}, {0.5, 1}},    // downwards
                                           AngleCase{45, {0.5 - kDiagonal, 0.5 + kDiagonal},
                                                     {0.5 + kDiagonal, 0.5 - kDiagonal}}));  // to the top right

TEST(LinearGradientTest, SortsStepsAndReplacesAnEarlierGradientBeneathOtherLayers) {
    auto view = View::create(Rect(0, 0, 80, 40));
    auto other = platform::Layer::create();
    // Added before any gradient, so the gradient can end up at index 0 only if it is inserted
    // beneath existing layers rather than appended.
    view->layer()->addSublayer(other);

    applyLinearGradient(*view, std::vector<Step>{{"#00FF00", 50}, {"#FF0000", 100}, {"#0000FF", 0}}, 180);
    // The second call must remove the first gradient: two sublayers remain, not three. Its steps
    // arrive as 100, 0, 0, so they have to be sorted, and the two at 0 show that the sort is
    // stable.
    applyLinearGradient(*view, std::vector<Step>{{"#FF000080", 100}, {"", 0}, {"#00FF00", 0}}, 90);

    ASSERT_EQ(view->layer()->sublayers().size(), 2u);
    auto gradient = gradientAt(*view, 0);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(view->layer()->sublayers()[1], other);
    EXPECT_EQ(gradient->frame(), Rect(0, 0, 80, 40));
    // Ascending positions; equal positions keep their order; colours by the RGBA rule.
    const std::vector<Color> colors{Color::white(), Color::green(), Color::rgba(1, 0, 0, 128 / 255.0)};
    EXPECT_EQ(gradient->colors, colors);
    ASSERT_TRUE(gradient->locations.has_value());
    EXPECT_EQ(*gradient->locations, (std::vector<double>{0, 0, 1}));
}

TEST(LinearGradientTest, LocationsAreSinglePrecisionFractions) {
    auto view = View::create(Rect(0, 0, 10, 10));
    applyLinearGradient(*view, std::vector<Step>{{"#000000", 33.3}}, 0);
    // Exact equality is intended. 33.3 percent becomes 0.333 rounded to float and widened again,
    // which differs from the double 0.333, so doing the arithmetic in double throughout would fail
    // here.
    EXPECT_EQ(gradientAt(*view, 0)->locations->at(0), static_cast<double>(static_cast<float>(0.333)));
}

// ---- transform and corners -----------------------------------------------------------------

TEST(ApplyTransformTest, ScalesAboutTheAnchorAndKeepsTheViewInPlaceAtScaleOne) {
    auto view = View::create(Rect(10, 20, 100, 60));
    // Moving the anchor alone would shift the view, so the helper has to compensate. With anchor
    // {0, 1} the fixed point is x = 10 + 0 × 100 = 10 and y = 20 + 1 × 60 = 80, and the frame
    // stays as it was.
    applyTransform(*view, 1.0, {0, 1});
    EXPECT_EQ(view->layer()->anchorPoint(), (Point{0, 1}));
    EXPECT_EQ(view->frame(), Rect(10, 20, 100, 60));

    auto centred = View::create(Rect(0, 0, 100, 60));
    applyTransform(*centred, 0.95, {0.5, 0.5});
    EXPECT_EQ(centred->transform(), platform::AffineTransform::makeScale(0.95, 0.95));

    // Scaled about its bottom-left corner the view keeps that corner.
    applyTransform(*view, 0.5, {0, 1});
    // Halving 100 × 60 about (10, 80) gives a frame from (10, 50) to (60, 80): the left and bottom
    // edges hold while the width drops to 50.
    EXPECT_NEAR(view->frame().minX(), 10, 1e-9);
    EXPECT_NEAR(view->frame().maxY(), 80, 1e-9);
    EXPECT_NEAR(view->frame().width(), 50, 1e-9);
}

TEST(ApplyTransformTest, ScaleZeroAndEmptyViewsStayFinite) {
    // Covers two ways to divide by zero: a scale of 0 on a view with a size, and a view whose own
    // width and height are 0.
    for (Rect frame : {Rect(0, 0, 300, 200), Rect(0, 0, 0, 0)}) {
        auto view = View::create(frame);
        applyTransform(*view, 0, {0, 1});
        const auto t = view->transform();
        for (double value : {t.a, t.b, t.c, t.d, t.tx, t.ty}) EXPECT_TRUE(std::isfinite(value));
        const Rect shown = view->frame();
        for (double value : {shown.origin.x, shown.origin.y, shown.size.width, shown.size.height}) {
            EXPECT_TRUE(std::isfinite(value));
        }
    }
}

TEST(CornerTest, RoundsAllOrTheTopCorners) {
    auto view = View::create(Rect(0, 0, 100, 50));
    roundAllCorners(*view, 12);
    EXPECT_EQ(view->layer()->cornerRadius(), 12);
    EXPECT_TRUE(view->layer()->masksToBounds());

    roundTopCorners(*view, 8);
    auto mask = std::dynamic_pointer_cast<platform::ShapeLayer>(view->layer()->mask());
    ASSERT_NE(mask, nullptr);
    ASSERT_TRUE(mask->path.has_value());
    // The mask path is built from the view's size at the time of the call, and the bottom corners
    // are left out of its corner set.
    EXPECT_EQ(mask->path->rect, Rect(0, 0, 100, 50));
    EXPECT_EQ(mask->path->corners, platform::RectCorner::topLeft | platform::RectCorner::topRight);
    EXPECT_EQ(mask->path->cornerRadii, (Size{8, 8}));
}

TEST(RectAreaTest, IsWidthTimesHeight) {
    EXPECT_EQ(area(Rect(5, 5, 4, 3)), 12);
    EXPECT_EQ(area(Rect::zero()), 0);
}

// ---- safe area -----------------------------------------------------------------------------

class SafeAreaTest : public UiKitTest {};

TEST_F(SafeAreaTest, ReadsTheKeyWindowsRootViewOrFallsBackToTheScreen) {
    // The probe is never put in a window, so the results below come from the key window or the
    // screen and not from the view passed in.
    auto probe = View::create();
    EXPECT_EQ(safeSize(*probe), (Size{375, 812}));
    EXPECT_EQ(safeY(*probe), 0);

    auto window = platform::Window::create(platform::Screen::main().bounds());
    window->makeKeyAndVisible();
    EXPECT_EQ(safeSize(*probe), (Size{375, 812}));  // no root controller yet
    window->setRootViewController(std::make_shared<platform::ViewController>());
    window->setSafeAreaInsets({44, 0, 34, 0});
    // The top and bottom insets both reduce the height, 812 − 44 − 34 = 734, while safeY reports
    // the top inset alone.
    EXPECT_EQ(safeSize(*probe), (Size{375, 812 - 44 - 34}));
    EXPECT_EQ(safeY(*probe), 44);
}

// ---- layout direction ------------------------------------------------------------------------

class LayoutDirectionTest : public UiKitTest {};

TEST_F(LayoutDirectionTest, FollowsTheSettingsLanguage) {
    auto view = View::create();
    struct Case {
        std::optional<std::string> language;
        platform::SemanticContentAttribute expected;
    };
    using platform::SemanticContentAttribute;
    // The he_IL case shows that a region suffix does not hide a right-to-left language.
    for (const Case& c : {Case{std::nullopt, SemanticContentAttribute::unspecified},
                          Case{"", SemanticContentAttribute::unspecified},
                          Case{"en", SemanticContentAttribute::forceLeftToRight},
                          Case{"ar", SemanticContentAttribute::forceRightToLeft},
                          Case{"he_IL", SemanticContentAttribute::forceRightToLeft}}) {
        // Registered afresh in each round and withdrawn at the end of it, so no case sees the
        // language of the one before.
        ScopedService<SettingsLanguage> language{std::make_shared<FixedLanguage>(c.language)};
        EXPECT_EQ(sdkSemanticContentAttribute(*view), c.expected) << c.language.value_or("(none)");
    }
    ScopedService<SettingsLanguage> none{nullptr};
    EXPECT_EQ(sdkSemanticContentAttribute(*view), SemanticContentAttribute::unspecified);
    // Comparing the whole log proves two things: a missing service is reported once, and the
    // rounds above, where the service existed, logged nothing.
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Settings language is not available"}));
}

TEST_F(LayoutDirectionTest, TheHandlerAppliesTheDirectionToTheWholeTree) {
    auto root = View::create(Rect(0, 0, 100, 100));
    auto child = View::create();
    auto grandchild = View::create();
    root->addSubview(child);
    child->addSubview(grandchild);

    ScopedService<SettingsLanguage> language{std::make_shared<FixedLanguage>("fa")};
    auto& center = platform::NotificationCenter::defaultCenter();
    // The lambda holds a shared pointer to root, so the observer keeps the tree alive until it is
    // removed. Removing it also stops later posts to the shared center from reaching this test's
    // views.
    auto token = center.addObserver("LayoutDirectionDidChangeNotification",
                                    [root](const platform::Notification& n) { handleLayoutDirectionChange(*root, n); });
    center.post("LayoutDirectionDidChangeNotification");
    center.removeObserver(token);

    // Checked straight after the post without running the main queue, so the handler must have set
    // the direction and finished the layout before post returned.
    for (const auto& view : {root, child, grandchild}) {
        EXPECT_EQ(view->semanticContentAttribute(), platform::SemanticContentAttribute::forceRightToLeft);
        EXPECT_FALSE(view->needsLayout());
    }
}

/// A view that counts its own layouts.
class CountingView final : public View {
public:
    using View::View;
    void layoutSubviews() override {
        // Counts every pass that reaches this view; the base call that follows keeps the normal
        // layout behaviour, so counting does not alter the result being tested.
        ++layouts;
        View::layoutSubviews();
    }
    int layouts = 0;
};

TEST_F(LayoutDirectionTest, LaysTheTreeOutOnceEachViewTakingItsPlaceFromTheNewDirection) {
    // A chain of views, each inset in its parent by 10 at its leading side and 20 at its
    // trailing side, all still unplaced: one layout of the tree places them all, each once.
    constexpr int kDepth = 6;
    std::vector<std::shared_ptr<CountingView>> chain{std::make_shared<CountingView>(Rect(0, 0, 390, 844))};
    for (int i = 1; i < kDepth; ++i) {
        auto view = std::make_shared<CountingView>(Rect());
        // Otherwise the empty starting frame would be turned into constraints of its own, which
        // would conflict with the four edge constraints below.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The view must be in its parent before the constraints are activated, because a
        // constraint between two views needs a common ancestor.
        chain.back()->addSubview(view);
        auto parent = chain.back();
        platform::LayoutConstraint::activate({
            view->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), 10),
            view->trailingAnchor().constraintEqualTo(parent->trailingAnchor(), -20),
            view->topAnchor().constraintEqualTo(parent->topAnchor(), 5),
            view->bottomAnchor().constraintEqualTo(parent->bottomAnchor(), -5),
        });
        chain.push_back(view);
    }
    struct Case {
        platform::SemanticContentAttribute attribute;
        // Leading is the right edge in right-to-left, so the trailing inset of 20 falls on the
        // left; in left-to-right the leading inset of 10 does.
        double leftInset;  // from each parent's left edge
    };
    for (const Case& c : {Case{platform::SemanticContentAttribute::forceRightToLeft, 20},
                          Case{platform::SemanticContentAttribute::forceLeftToRight, 10}}) {
        // Cleared before each direction so that the count covers this one call and not the set-up
        // or the previous round.
        for (const auto& view : chain) view->layouts = 0;
        applySemanticContentAttributeRecursively(*chain.front(), c.attribute);
        for (int i = 0; i < kDepth; ++i) {
            SCOPED_TRACE("depth " + std::to_string(i));
            const auto& view = chain[static_cast<std::size_t>(i)];
            EXPECT_EQ(view->semanticContentAttribute(), c.attribute);
            // Exactly one layout per view: a recursion that laid out the subtree again at each
            // level would count more for the deeper views.
            EXPECT_EQ(view->layouts, 1);
            EXPECT_FALSE(view->needsLayout());
            if (i > 0) {
                // Each level loses 10 + 20 in width and 5 + 5 in height. At depth 1 the size is
                // 360 × 834, at depth 5 it is 240 × 794, while the origin in the parent stays the
                // same.
                EXPECT_EQ(view->frame(), Rect(c.leftInset, 5, 390 - 30.0 * i, 844 - 10.0 * i));
            }
        }
    }
}

// ---- images ----------------------------------------------------------------------------------

class ImageHelpersTest : public UiKitTest {};

TEST_F(ImageHelpersTest, ColourImageRotationAndResizing) {
    auto plain = UIImage::imageWithColor(Color::red(), {10, 20});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size(), (platform::ImageSize{10, 20}));
    EXPECT_EQ(plain->scale(), platform::Screen::main().scale());
    // A size without a positive width and height yields no image at all, unlike resizeImage, which
    // hands back its input.
    EXPECT_EQ(UIImage::imageWithColor(Color::red(), {0, 20}), nullptr);
    EXPECT_EQ(UIImage::imageWithColor(Color::red(), {-1, 20}), nullptr);

    auto picture = platform::Image::rendered({200, 100}, 2);
    // The smaller ratio wins, so the picture fits inside the target and keeps its shape:
    // min(100/200, 100/100) = 0.5 gives 100 × 50. For {400, 50} it is min(2, 0.5), with the same
    // result.
    auto resized = resizeImage(picture, {100, 100});
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->size(), (platform::ImageSize{100, 50}));
    EXPECT_EQ(resized->scale(), 1);
    EXPECT_EQ(resizeImage(picture, {400, 50})->size(), (platform::ImageSize{100, 50}));
    // Nothing to draw into: the image comes back as it was, never NaN or infinite sizes.
    EXPECT_EQ(resizeImage(picture, {0, 0}), picture);
    EXPECT_EQ(resizeImage(picture, {-5, 10}), picture);

    // A quarter turn swaps the sides. The float angle is not exactly π/2, so its cosine is not
    // quite zero, and that remainder must not enlarge the size. The scale of 2 is kept, whereas
    // resizing gives scale 1.
    auto quarter = rotate(picture, static_cast<float>(M_PI / 2));
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->size(), (platform::ImageSize{100, 200}));
    EXPECT_EQ(quarter->scale(), 2);
    // The bounding box of the turned picture is (200 + 100) × cos 45° ≈ 212.13 on both sides, and
    // the fraction is dropped.
    EXPECT_EQ(rotate(picture, static_cast<float>(M_PI / 4))->size(), (platform::ImageSize{212, 212}));
    EXPECT_EQ(rotate(nullptr, 1), nullptr);
}

TEST_F(ImageHelpersTest, ImageViewLoaderSetsTheImageOnlyWhileTheTagMatches) {
    // Both vectors are declared before the service because its handler refers to them and must not
    // outlive them.
    std::vector<std::string> requested;
    std::vector<std::function<void(platform::Image::Pointer)>> pending;
    ScopedService<ImageDownloads> images{
        std::make_shared<ScriptedImages>([&](const platform::URL& url, ImageDownloads::Completion done) {
            requested.push_back(url.absoluteString());
            pending.push_back(std::move(done));
        })};
    auto image = platform::Image::rendered({4, 4});

    auto kept = std::make_shared<platform::ImageView>();
    kept->setTag(7);
    downloadedFrom(kept, "https://cdn.example.com/a.png", platform::ContentMode::scaleAspectFill, 7);
    // The content mode is set at the call, before any image has arrived.
    EXPECT_EQ(kept->contentMode(), platform::ContentMode::scaleAspectFill);

    auto reused = std::make_shared<platform::ImageView>();
    reused->setTag(1);
    downloadedFrom(reused, *platform::URL::make("https://cdn.example.com/b.png"), platform::ContentMode::center, 1);

    auto failed = std::make_shared<platform::ImageView>();
    downloadedFrom(failed, "https://cdn.example.com/c.png", platform::ContentMode::center, 0);

    auto invalid = std::make_shared<platform::ImageView>();
    downloadedFrom(invalid, "not a link", platform::ContentMode::center, 0);
    // An unusable link leaves the view untouched, content mode included, and the list of requests
    // below shows that no download was started.
    EXPECT_EQ(invalid->contentMode(), platform::ContentMode::scaleToFill);

    ASSERT_EQ(requested, (std::vector<std::string>{"https://cdn.example.com/a.png", "https://cdn.example.com/b.png",
                                                   "https://cdn.example.com/c.png"}));
    // The tag changes between request and answer, so the completion for b.png finds 2 where it
    // expects 1 and must leave the view alone.
    reused->setTag(2);  // the cell shows other content now
    pending[0](image);
    pending[1](image);
    // A null image reports a failed download; this view's tag still matches, so only the missing
    // image keeps it empty.
    pending[2](nullptr);
    EXPECT_EQ(kept->image(), nullptr);  // set on a later turn of the main queue
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(kept->image(), image);
    EXPECT_EQ(reused->image(), nullptr);
    EXPECT_EQ(failed->image(), nullptr);
}

TEST_F(ImageHelpersTest, ImageViewLoaderDoesNotKeepTheViewAlive) {
    std::function<void(platform::Image::Pointer)> pending;
    ScopedService<ImageDownloads> images{std::make_shared<ScriptedImages>(
        [&](const platform::URL&, ImageDownloads::Completion done) { pending = std::move(done); })};
    auto view = std::make_shared<platform::ImageView>();
    std::weak_ptr<platform::ImageView> weak = view;
    downloadedFrom(view, "https://cdn.example.com/a.png", platform::ContentMode::center, 0);
    view.reset();
    // The completion is still held in pending here, so the view can only be gone if the completion
    // does not own it.
    EXPECT_TRUE(weak.expired());
    // Answers with a real image after the view is gone, so the completion has to cope with an
    // expired view both when called and when the main queue runs.
    pending(platform::Image::rendered({1, 1}));
    platform::MainQueue::shared().runUntilIdle();  // nothing to set, nothing to crash
}

} // namespace
