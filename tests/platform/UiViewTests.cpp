// Views and layers: geometry, tree hooks, coordinate conversion, safe areas, layout passes,
// and the constraint records with their visual-format reader and resolver.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "testing/platform/foundation/DecimalCommaLocale.h"
#include "testing/platform/ui/UIWarningRecorder.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiView = UiTest;

TEST(UiRect, GeometryHelpers) {
    // Spans x 10 to 110 and y 20 to 70; the expectations below follow from these edges.
    const Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.midY(), 45);
    // The inset applies to both sides, so the width loses 2 × 10 and the height 2 × 5.
    EXPECT_EQ(r.insetBy(10, 5), Rect(20, 25, 80, 40));
    EXPECT_EQ(r.offsetBy(-10, 5), Rect(0, 25, 100, 50));
    EXPECT_TRUE(r.contains(Point{10, 20}));
    EXPECT_FALSE(r.contains(Point{110, 20})) << "max edges are outside";
    EXPECT_TRUE(r.intersects(Rect(100, 60, 20, 20)));
    EXPECT_FALSE(r.intersects(Rect(110, 20, 5, 5))) << "touching edges do not intersect";
    // Disjoint rectangles give the null rectangle, which callers test with isNull.
    EXPECT_TRUE(r.intersection(Rect(200, 200, 1, 1)).isNull());
    EXPECT_EQ(r.unionWith(Rect(0, 0, 1, 1)), Rect(0, 0, 110, 70));
    // A negative size extends back from the origin: 10 - 5 = 5 becomes the new origin and the size
    // turns positive.
    EXPECT_EQ(Rect(10, 10, -5, -5).standardized(), Rect(5, 5, 5, 5));
    EXPECT_TRUE(Rect(0, 0, 0, 10).isEmpty());
    // EdgeInsets lists top, left, bottom, right. The origin moves to (10 + 2, 20 + 1) and the size
    // shrinks to 100 - 6 by 50 - 4.
    EXPECT_EQ(r.inset(EdgeInsets{1, 2, 3, 4}), Rect(12, 21, 94, 46));
    EXPECT_EQ(Color::red().withAlphaComponent(0.5), Color::rgba(1, 0, 0, 0.5));
    EXPECT_EQ(Font::systemFont(20, Font::Weight::bold).withSize(12).pointSize, 12);
}

TEST_F(UiView, FrameBoundsCenterTransformAndAnchorPointStayConsistent) {
    auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    v->setTransform(AffineTransform::makeScale(2, 2));
    // The centre (60, 45) stays put while the size doubles, so the origin is (60 - 100, 45 - 50).
    // The bounds do not take part in the transform.
    EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100)) << "scaled about the centre";
    EXPECT_EQ(v->bounds().size, (Size{100, 50}));
    v->setTransform(AffineTransform::identity());
    // The transform is back to identity first, so the frame below shows the effect of the anchor
    // alone. The position (60, 45) now marks the top-left corner.
    v->layer()->setAnchorPoint({0, 0});
    EXPECT_EQ(v->frame(), Rect(60, 45, 100, 50)) << "moving the anchor keeps the position";
    v->setFrame(Rect(0, 0, 10, 10));
    // center() reports where the anchor point sits. With the anchor at the corner that is the
    // frame's origin, not its middle (5, 5).
    EXPECT_EQ(v->center(), (Point{0, 0}));
    EXPECT_EQ(v->layer()->delegateView(), v);

    // Layer records.
    auto layer = v->layer();
    layer->setCornerRadius(12);
    layer->setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    layer->setShadowPath(BezierPath::withRoundedRect(Rect(0, 0, 10, 10), RectCorner::topLeft | RectCorner::topRight,
                                                     Size{4, 4}));
    Transform3D t = Transform3D::identity();
    // A non-zero m34 adds perspective. Rotating about y by 0.5 afterwards scales it by cos(0.5),
    // which is the value expected below.
    t.m34 = -1.0 / 500;
    layer->setTransform(t.rotatedBy(0.5, 0, 1, 0));
    EXPECT_DOUBLE_EQ(layer->transform().m34, -std::cos(0.5) / 500) << "rotating a perspective transform mixes m34";
    EXPECT_FALSE(layer->transform().isAffine());
    EXPECT_EQ(layer->shadowPath()->corners, RectCorner::topLeft | RectCorner::topRight);
    auto gradient = GradientLayer::create();
    gradient->colors = {Color::red(), Color::blue()};
    gradient->locations = std::vector<double>{0, 1};
    layer->addSublayer(Layer::create());
    // Index 0 is the back of the sublayer list, so the gradient goes behind the layer added just
    // before it.
    layer->insertSublayer(gradient, 0);
    EXPECT_EQ(layer->sublayers().front(), gradient);
    EXPECT_EQ(gradient->superlayer(), layer);
}

class HookView : public View {
public:
    // The log is held by reference, so it has to outlive the view. The test declares it before the
    // views for that reason.
    HookView(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void willMoveToSuperview(const std::shared_ptr<View>& s) override {
        log_.push_back(name_ + ".willMoveToSuperview(" + (s ? "view" : "nil") + ")");
    }
    void didMoveToSuperview() override { log_.push_back(name_ + ".didMoveToSuperview"); }
    void willMoveToWindow(const std::shared_ptr<Window>& w) override {
        log_.push_back(name_ + ".willMoveToWindow(" + (w ? "window" : "nil") + ")");
    }
    void didMoveToWindow() override { log_.push_back(name_ + ".didMoveToWindow"); }
    void layoutSubviews() override {
        // The entry is written once the base has finished. The test sees P before C, so a child's
        // pass runs after its parent's base call returns, not inside it.
        View::layoutSubviews();
        log_.push_back(name_ + ".layoutSubviews");
    }

private:
    std::string name_;
    Log& log_;
};

TEST_F(UiView, TreeHooksRunInPlatformOrderAndLayoutPassesAreScheduled) {
    Log log;
    auto window = makeWindow();
    window->makeKeyAndVisible();
    auto parent = std::make_shared<HookView>("P", log);
    auto child = std::make_shared<HookView>("C", log);
    parent->addSubview(child);
    EXPECT_EQ(log, (Log{"C.willMoveToSuperview(view)", "C.didMoveToSuperview"})) << "no window, no window hooks";
    log.clear();
    window->addSubview(parent);
    // The window hooks run parent first through the whole subtree, and they are nested between P's
    // two superview hooks. C gets no superview hook because its parent did not change.
    EXPECT_EQ(log, (Log{"P.willMoveToSuperview(view)", "P.willMoveToWindow(window)", "C.willMoveToWindow(window)",
                        "P.didMoveToWindow", "C.didMoveToWindow", "P.didMoveToSuperview"}));
    log.clear();
    // Attaching the views only marks them for layout; the pass itself waits for the main queue to
    // run.
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(log, (Log{"P.layoutSubviews", "C.layoutSubviews"})) << "one layout pass on the main queue";
    log.clear();
    // Two marks before the queue runs still give one pass. C is not marked, so it is not laid out
    // again.
    parent->setNeedsLayout();
    parent->setNeedsLayout();
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(log, (Log{"P.layoutSubviews"})) << "coalesced";
    log.clear();
    parent->removeFromSuperview();
    // The same order as when attaching, with nil for both targets. C stays inside P and still
    // loses its window.
    EXPECT_EQ(log, (Log{"P.willMoveToSuperview(nil)", "P.willMoveToWindow(nil)", "C.willMoveToWindow(nil)",
                        "P.didMoveToWindow", "C.didMoveToWindow", "P.didMoveToSuperview"}));
    EXPECT_EQ(child->window(), nullptr);
}

TEST_F(UiView, ConstructorsMaySetFramesAndAddSubviews) {
    class Composite : public View {
    public:
        // No shared_ptr owns the object while its constructor runs, so shared_from_this is
        // unusable here. The superview link made by addSubview must still resolve once make_shared
        // has returned, which the test checks.
        Composite() : View(Rect(0, 0, 10, 10)) {
            inner = std::make_shared<View>();
            addSubview(inner);
            setFrame(Rect(0, 0, 20, 20));
        }
        std::shared_ptr<View> inner;
    };
    auto composite = std::make_shared<Composite>();
    EXPECT_EQ(composite->inner->superview(), composite);
    auto window = makeWindow();
    window->addSubview(composite);
    EXPECT_EQ(composite->inner->window(), window);
}

TEST_F(UiView, SubviewOrderTagsAndHitTesting) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto b = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto c = std::make_shared<View>(Rect(0, 0, 10, 10));
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back, so c starts behind a and b although it was added last.
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews().back(), c);
    root->sendSubviewToBack(b);
    // The order is now b, a, c from back to front, and the hit tests below depend on it.
    EXPECT_EQ(root->subviews().front(), b);
    a->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), a);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
    // The point lies inside all three subviews, so the frontmost one wins.
    EXPECT_EQ(root->hitTest({5, 5}), c);
    c->setUserInteractionEnabled(false);
    // A view with interaction turned off is passed over and the next one behind it is hit. That is
    // a, because b was sent to the back.
    EXPECT_EQ(root->hitTest({5, 5}), a);
    root->addSubview(root);  // refused: a view cannot contain itself
    a->addSubview(root);     // nor its ancestor
    // Had the second call been accepted, root would now have a as its superview and the tree would
    // contain a cycle.
    EXPECT_EQ(root->superview(), nullptr);
}

TEST_F(UiView, ConvertsBetweenViewsThroughTransformsAndScrollOffsets) {
    auto window = makeWindow();
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 375, 300));
    scroll->setContentSize({375, 2000});
    window->addSubview(scroll);
    auto content = std::make_shared<View>(Rect(20, 500, 100, 100));
    scroll->addSubview(content);
    scroll->setContentOffset({0, 450});
    // A null target means window coordinates: y is 500 in the content, less the offset 450, plus
    // the scroll view's own 100, giving 150.
    EXPECT_EQ(content->convert(content->bounds(), nullptr), Rect(20, 150, 100, 100));
    // In the scroll view's own coordinates the offset does not count, because scrolling moves its
    // bounds and not its subviews' frames.
    EXPECT_EQ(content->convert(Point{0, 0}, scroll.get()), (Point{20, 500}));
    // This and the next line are the inverse of the conversion above, one from each side.
    EXPECT_EQ(window->convert(Point{20, 150}, content.get()), (Point{0, 0}));
    EXPECT_EQ(content->convertFrom(Point{20, 150}, nullptr), (Point{0, 0}));
    content->setTransform(AffineTransform::makeScale(0.5, 0.5));
    // Halved about its centre, which is at (70, 200) in the window: 70 - 25 = 45 and 200 - 25 =
    // 175.
    EXPECT_EQ(content->convert(content->bounds(), nullptr), Rect(45, 175, 50, 50));

    // Safe areas: the window's insets, clipped to each view.
    window->setSafeAreaInsets({44, 0, 34, 0});
    auto top = std::make_shared<View>(Rect(0, 0, 375, 100));
    window->addSubview(top);
    // The view covers y 0 to 100, so the top inset reaches into it and the bottom one does not.
    EXPECT_EQ(top->safeAreaInsets(), (EdgeInsets{44, 0, 0, 0}));
    // The guide's frame is in the view's own coordinates, and its height is what the inset leaves,
    // 100 - 44.
    EXPECT_EQ(top->safeAreaLayoutGuide()->layoutFrame(), Rect(0, 44, 375, 56));
}

// ---- constraints --------------------------------------------------------------------------

struct VflCase {
    std::string format;
    // first attr, relation, second ("" for none, "super", or a view name), second attr, constant, priority
    std::vector<std::tuple<std::string, LayoutAttribute, LayoutRelation, std::string, LayoutAttribute, double, float>>
        expected;
};

class UiVisualFormat : public UiTest, public ::testing::WithParamInterface<VflCase> {};

TEST_P(UiVisualFormat, ParsesIntoThePlatformsRecords) {
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto v = std::make_shared<View>();
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    // The "|" in a format stands for the superview of the views it names, so they must be in a
    // parent before parsing.
    for (auto& x : {v, a, b}) parent->addSubview(x);
    std::map<std::string, std::shared_ptr<View>> views{{"v", v}, {"a", a}, {"b", b}};
    // Turns an item back into its name in the format, so a mismatch prints readable text. "?"
    // marks an item that is neither the parent nor a named view.
    auto name = [&](const std::shared_ptr<LayoutItem>& item) -> std::string {
        if (!item) return "";
        if (item == std::static_pointer_cast<LayoutItem>(parent)) return "super";
        for (auto& [n, view] : views)
            if (item == std::static_pointer_cast<LayoutItem>(view)) return n;
        return "?";
    };
    // The metrics give formats their named numbers: "pad" reads as 12 and "h" as 44.
    const auto constraints = LayoutConstraint::constraints(GetParam().format, {{"pad", 12}, {"h", 44}}, views);
    // Stops the test on a mismatch, since the loop below indexes the expected list by the parsed
    // one's size.
    ASSERT_EQ(constraints.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        const auto& c = constraints[i];
        const auto& [first, a1, rel, second, a2, constant, priority] = GetParam().expected[i];
        SCOPED_TRACE("constraint " + std::to_string(i));
        EXPECT_EQ(name(c->firstItem()), first);
        EXPECT_EQ(c->firstAttribute(), a1);
        EXPECT_EQ(c->relation(), rel);
        EXPECT_EQ(name(c->secondItem()), second);
        EXPECT_EQ(c->secondAttribute(), a2);
        EXPECT_EQ(c->constant(), constant);
        EXPECT_EQ(c->priority(), priority);
        EXPECT_EQ(c->multiplier(), 1);
        // Parsing only builds the records. They take part in layout once activated, as the
        // resolver tests do.
        EXPECT_FALSE(c->isActive());
    }
}

using A = LayoutAttribute;
using R = LayoutRelation;
// The priority a constraint gets when the format names none.
constexpr float kReq = 1000;

// Each gap is stored with a positive constant by putting the later edge first. The right margin of
// 16 therefore reads super.trailing = v.trailing + 16, with the superview as first item. A fixed
// size has no second item and uses notAnAttribute. A format without "H:" or "V:" is horizontal. A
// bare "-" means 20 next to the superview and 8 between siblings. In "(<=pad@250)" the metric
// gives the constant 12 and 250 the priority.
INSTANTIATE_TEST_SUITE_P(
    Formats, UiVisualFormat,
    ::testing::Values(
        VflCase{"H:|-(16)-[v]-(16)-|",
                {{"v", A::leading, R::equal, "super", A::leading, 16, kReq},
                 {"super", A::trailing, R::equal, "v", A::trailing, 16, kReq}}},
        VflCase{"V:|-(8)-[v(44)]",
                {{"v", A::top, R::equal, "super", A::top, 8, kReq},
                 {"v", A::height, R::equal, "", A::notAnAttribute, 44, kReq}}},
        VflCase{"H:[v(100@750)]", {{"v", A::width, R::equal, "", A::notAnAttribute, 100, 750}}},
        VflCase{"H:|-(>=20)-[v]", {{"v", A::leading, R::greaterThanOrEqual, "super", A::leading, 20, kReq}}},
        VflCase{"H:[a]-(10)-[b]", {{"b", A::leading, R::equal, "a", A::trailing, 10, kReq}}},
        VflCase{"|[v]|",
                {{"v", A::leading, R::equal, "super", A::leading, 0, kReq},
                 {"super", A::trailing, R::equal, "v", A::trailing, 0, kReq}}},
        VflCase{"V:|-pad-[v(h)]-(<=pad@250)-|",
                {{"v", A::top, R::equal, "super", A::top, 12, kReq},
                 {"v", A::height, R::equal, "", A::notAnAttribute, 44, kReq},
                 {"super", A::bottom, R::lessThanOrEqual, "v", A::bottom, 12, 250}}},
        VflCase{"H:[a(>=50,<=100)][b(==a)]",
                {{"a", A::width, R::greaterThanOrEqual, "", A::notAnAttribute, 50, kReq},
                 {"a", A::width, R::lessThanOrEqual, "", A::notAnAttribute, 100, kReq},
                 {"b", A::leading, R::equal, "a", A::trailing, 0, kReq},
                 {"b", A::width, R::equal, "a", A::width, 0, kReq}}},
        VflCase{"H:|-[v]-[a]", {{"v", A::leading, R::equal, "super", A::leading, 20, kReq},
                                {"a", A::leading, R::equal, "v", A::trailing, 8, kReq}}}));

TEST_F(UiView, MalformedVisualFormatsFailLoudly) {
    auto parent = std::make_shared<View>();
    auto v = std::make_shared<View>();
    parent->addSubview(v);
    auto orphan = std::make_shared<View>();
    // Among the faults are an unclosed parenthesis, an unknown view, an unknown metric, a missing
    // number, text after the end and a priority above 1000.
    for (const char* bad : {"H:|-(16-[v]", "H:[w]", "H:|-x-[v]", "H:[v(@)]", "", "H:[v]junk", "V:[v(10@2000)]"})
        EXPECT_THROW(LayoutConstraint::constraints(bad, {}, {{"v", v}}), VisualFormatError) << bad;
    // The view exists but has no superview, so "|" has nothing to refer to.
    EXPECT_THROW(LayoutConstraint::constraints("|[o]", {}, {{"o", orphan}}), VisualFormatError);
    try {
        LayoutConstraint::constraints("H:[nope]", {}, {{"v", v}});
    } catch (const VisualFormatError& e) {
        // rfind from position 0 returning 0 means the message starts with this prefix; the rest of
        // the text is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to parse constraint format: ", 0), 0u);
    }
}

// Numbers in a format are written with a point; the process's locale does not change that.
TEST_F(UiView, VisualFormatNumbersReadTheSameInEveryLocale) {
    auto parent = std::make_shared<View>();
    auto v = std::make_shared<View>();
    parent->addSubview(v);
    // Returns the constants in the order the format states them, so they can be compared as a
    // list.
    const auto read = [&](const char* format) {
        std::vector<double> constants;
        for (const auto& c : LayoutConstraint::constraints(format, {}, {{"v", v}})) constants.push_back(c->constant());
        return constants;
    };
    // Covers a value needing full double precision, explicit plus and minus signs, and a fraction
    // without a leading zero. The comparison is exact, so a rounding parser would fail.
    const std::vector<std::pair<const char*, std::vector<double>>> cases = {
        {"V:|-(47.333333333333336)-[v]-(+34.5)-|", {47.333333333333336, 34.5}},
        {"H:|-(-8)-[v(.5)]", {-8, 0.5}},
    };
    for (bool comma : {false, true}) {
        // Filled only on the second round and destroyed at the end of it, so the first round runs
        // under the locale the process already has.
        std::optional<kestrevane::testing::DecimalCommaLocale> locale;
        if (comma) locale.emplace();
        // The skip comes after the first round, so the plain case is checked even where no such
        // locale is installed.
        if (locale && !locale->active()) GTEST_SKIP() << "no decimal-comma locale can be had here";
        for (const auto& [format, constants] : cases) {
            SCOPED_TRACE(std::string(format) + (comma ? " (decimal comma)" : ""));
            EXPECT_EQ(read(format), constants);
        }
        // A parser that followed the locale would read one number, 4.5, in the second round. Here
        // "4,5" must stay two predicates, 4 and 5.
        EXPECT_EQ(read("V:|-(4,5)-[v]"), (std::vector<double>{4, 5})) << "a comma separates predicates";
    }
}

TEST_F(UiView, ResolverAppliesPinnedEdgesCentringSizesAndDirection) {
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto pinned = std::make_shared<View>();
    auto centred = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    label->setText("abcd");  // 4 × 8.5 wide, 20.4 tall at 17 pt
    for (auto& v : std::vector<std::shared_ptr<View>>{pinned, centred, label}) {
        // Otherwise each view's frame would be turned into constraints of its own, competing with
        // the ones under test.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(v);
    }
    // The width comes from the two margins: 300 - 10 - 20 = 270.
    LayoutConstraint::activate(LayoutConstraint::constraints("H:|-(10)-[p]-(20)-|", {}, {{"p", pinned}}));
    LayoutConstraint::activate(LayoutConstraint::constraints("V:|-(5)-[p(40)]", {}, {{"p", pinned}}));
    // Kept in a variable because its constant is changed later in the test. For now it gives 0.5 ×
    // 300 = 150.
    auto width = centred->widthAnchor().constraintEqualTo(parent->widthAnchor(), Multiplier{0.5});
    LayoutConstraint::activate({width, centred->heightAnchor().constraintEqualToConstant(30),
                                centred->centerXAnchor().constraintEqualTo(parent->centerXAnchor()),
                                centred->topAnchor().constraintEqualTo(pinned->bottomAnchor(), 8),
                                label->leadingAnchor().constraintEqualTo(parent->leadingAnchor(), 4),
                                label->bottomAnchor().constraintEqualTo(parent->bottomAnchor(), -4)});
    parent->layoutIfNeeded();
    EXPECT_EQ(pinned->frame(), Rect(10, 5, 270, 40));
    // Centred at 150, so x is 150 - 75. The top is pinned's bottom edge, 5 + 40, plus 8.
    EXPECT_EQ(centred->frame(), Rect(75, 53, 150, 30));
    EXPECT_EQ(label->frame(), Rect(4, 200 - 4 - 20.4, 34, 20.4)) << "intrinsic size fills what is not pinned";
    // Three come from pinned's edges, three from centred's width, centre and top, and two from the
    // label. The relation between centred and pinned counts here too, as parent is their nearest
    // shared ancestor.
    EXPECT_EQ(parent->constraints().size(), 8u) << "relations on the common ancestor, constant sizes on the view";
    EXPECT_EQ(pinned->constraints().size(), 1u);

    // Lower-priority size loses to two required edges; constants update on the next pass.
    auto soft = pinned->widthAnchor().constraintEqualToConstant(50);
    // Below required, so the two margins of pinned win and its width stays 270 instead of 50.
    soft->setPriority(LayoutPriority::defaultHigh);
    soft->setActive(true);
    // Changes a constraint that is already active: 150 - 50 gives the 100 expected after the next
    // pass.
    width->setConstant(-50);
    parent->layoutIfNeeded();
    EXPECT_EQ(pinned->frame().size.width, 270);
    EXPECT_EQ(centred->frame().size.width, 100);

    // Right to left, leading is the right edge.
    parent->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    parent->layoutIfNeeded();
    // The leading margin of 10 is now on the right and the trailing 20 on the left, so x becomes
    // 20 with the width unchanged.
    EXPECT_EQ(pinned->frame(), Rect(20, 5, 270, 40));
    EXPECT_EQ(label->frame().maxX(), 296);

    // Deactivation and removal from the tree drop constraints.
    soft->setActive(false);
    EXPECT_FALSE(soft->isActive());
    label->removeFromSuperview();
    // The label took its two constraints with it, 8 - 2. The soft width never counted here,
    // because a constant size sits on the view itself.
    EXPECT_EQ(parent->constraints().size(), 6u);
}

// A bar placed by its superview and a sibling keeps that place when its own content is pinned
// to its edges ("V:|-[content]-|" relates the bar to what lies inside it); a box with nothing
// but its content to go by still takes its size from it.
TEST_F(UiView, ResolverPlacesAViewByWhatIsOutsideItBeforeWhatIsInside) {
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto above = std::make_shared<View>();
    auto bar = std::make_shared<View>();
    auto content = std::make_shared<View>();
    for (auto& v : {above, bar, content}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(above);
    parent->addSubview(bar);
    bar->addSubview(content);
    // Places the upper view from y 10 to 200 - 50 = 150.
    LayoutConstraint::activate(LayoutConstraint::constraints("V:|-(10)-[a]-(50)-|", {}, {{"a", above}}));
    LayoutConstraint::activate(LayoutConstraint::constraints("V:[b]-(10)-|", {}, {{"b", bar}}));
    // With the bottom margin of 10 this fixes the bar from 150 to 190, a height of 40 that owes
    // nothing to its content.
    LayoutConstraint::activate({bar->topAnchor().constraintEqualTo(above->bottomAnchor())});
    // Here "|" is the bar. These constraints mention the bar's edges too, and must not be used to
    // size it when its outer constraints already do.
    LayoutConstraint::activate(LayoutConstraint::constraints("V:|-(0)-[c]-(0)-|", {}, {{"c", content}}));
    // The outer pass comes first because the content takes its height from the bar's resolved
    // frame.
    parent->layoutIfNeeded();
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->frame().minY(), 150);
    EXPECT_EQ(bar->frame().height(), 40);
    EXPECT_EQ(content->frame().height(), 40);

    auto box = std::make_shared<View>();
    auto inner = std::make_shared<View>();
    for (auto& v : {box, inner}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(box);
    box->addSubview(inner);
    // A plain frame without constraints; it is the one source for the box's bottom edge.
    inner->setFrame(Rect(0, 0, 0, 25));
    LayoutConstraint::activate({box->topAnchor().constraintEqualTo(parent->topAnchor(), 5),
                                box->bottomAnchor().constraintEqualTo(inner->bottomAnchor())});
    parent->layoutIfNeeded();
    EXPECT_EQ(box->frame().minY(), 5);
}

// A view placed by a view elsewhere in the tree takes that view's frame as the superview it is
// laid out in sees it: moved by the views between them, and scaled or rotated by their
// transforms (the root's own place does not matter).
TEST_F(UiView, ResolverReadsOtherViewsThroughTheTreeBetweenThem) {
    struct Case {
        const char* what;
        // Where the view the target follows sits: 0 beside the target, 1 in a moved holder
        // beside it, 2 in that holder scaled, 3 beside the target's superview, 4 beside it with
        // the superview rotated.
        int place;
        // In the coordinates of the target's superview, as the target's own frame is.
        Rect expected;
    };
    // The sums read top + height + the gap of 5. In the scaled holder, (10, 35) lands at (70, 70)
    // and the 50 × 40 size doubles to 100 × 80. Beside the superview, its origin (10, 20) is
    // subtracted from (320, 10), so the top is -10.
    const std::vector<Case> cases = {
        {"sibling", 0, Rect(20, 30 + 40 + 5, 50, 10)},
        {"in a moved holder", 1, Rect(110, 60 + 40 + 5, 50, 10)},
        {"in a scaled holder", 2, Rect(70, 70 + 80 + 5, 100, 10)},
        {"beside the superview", 3, Rect(310, -10 + 30 + 5, 30, 10)},
        {"beside the rotated superview", 4, Rect()},  // as the general conversion says
    };
    for (const auto& c : cases) {
        auto root = std::make_shared<View>(Rect(0, 0, 600, 600));
        auto parent = std::make_shared<View>(Rect(10, 20, 300, 300));
        auto target = std::make_shared<View>();
        auto followed = std::make_shared<View>(Rect(20, 30, 50, 40));
        target->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(parent);
        parent->addSubview(target);
        // Created in every round but added to the tree only in the two cases that use it.
        auto holder = std::make_shared<View>(Rect(100, 50, 100, 100));
        switch (c.place) {
        case 0: parent->addSubview(followed); break;
        case 1:
        case 2:
            followed->setFrame(Rect(10, 10, 50, 40));
            parent->addSubview(holder);
            holder->addSubview(followed);
            if (c.place == 2) {
                // Centred at (150, 100) and twice as large: a point p of the holder lands at 2p + (50, 0).
                holder->setTransform(AffineTransform::makeScale(2, 2));
                followed->setFrame(Rect(10, 35, 50, 40));
            }
            break;
        case 3:
        case 4:
            followed->setFrame(Rect(320, 10, 30, 30));
            root->addSubview(followed);
            // Turns the target's superview and not the followed view. Seen from inside, the 30 ×
            // 30 square becomes its bounding box, about 42.4 on a side.
            if (c.place == 4) parent->setTransform(AffineTransform::makeRotation(M_PI / 4));
            break;
        }
        // Takes the leading edge, bottom and width from the followed view but fixes the height at
        // 10, so a scaled or rotated width shows up in the result.
        LayoutConstraint::activate({target->leadingAnchor().constraintEqualTo(followed->leadingAnchor()),
                                    target->topAnchor().constraintEqualTo(followed->bottomAnchor(), 5),
                                    target->widthAnchor().constraintEqualTo(followed->widthAnchor()),
                                    target->heightAnchor().constraintEqualToConstant(10)});
        root->layoutIfNeeded();
        // What the general conversion says, through the whole tree.
        const Rect seen = followed->convert(followed->bounds(), parent.get());
        // Applies the same three relations and the fixed height by hand to the converted
        // rectangle.
        const Rect fromSeen(seen.minX(), seen.maxY() + 5, seen.width(), 10);
        // The rotated case has no hand-written rectangle, so it is held against the conversion.
        // The others are held against their literals, and the check below confirms that the
        // conversion agrees.
        EXPECT_EQ(target->frame(), c.place == 4 ? fromSeen : c.expected) << c.what;
        if (c.place != 4) {
            EXPECT_EQ(fromSeen, c.expected) << c.what;
        }
    }
}

// An inequality only limits a view that has a size of its own: two stacks of buttons at the
// ends of a bar ("H:|[left]-(>=8)-[right]|") keep their widths, and a label centred between
// "|-(>=10)-" margins keeps its width until it would cross them.
TEST_F(UiView, ResolverKeepsIntrinsicSizesWithinInequalities) {
    struct Case {
        const char* what;
        const char* format;
        std::string leftText;
        std::string rightText;
        bool centred;
        Rect left;
        Rect right;
    };
    // A label of n characters at 17 pt is n × 8.5 wide and 20.4 tall.
    const Case cases[] = {
        {"two ends of a bar", "H:|-(0)-[l]-(>=8)-[r]-(0)-|", "abcd", "ab", false, Rect(0, 0, 34, 20.4),
         Rect(300 - 17, 0, 17, 20.4)},
        {"centred, narrower than its margins", "H:|-(>=10)-[l]-(>=10)-|", "abcd", "", true,
         Rect(150 - 17, 0, 34, 20.4), {}},
        {"centred, wider than its margins", "H:|-(>=10)-[l]-(>=10)-|", std::string(40, 'x'), "", true,
         Rect(10, 0, 280, 20.4), {}},
    };
    // Case one leaves a gap of 283 - 34 = 249, well over 8, so neither label stretches. Case two
    // fits and stays 34 wide around 150. In case three 40 characters want 340, but the margins
    // leave 300 - 20 = 280, so the label is cut to that width from x 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
        auto left = std::make_shared<Label>();
        auto right = std::make_shared<Label>();
        left->setText(c.leftText);
        right->setText(c.rightText);
        LayoutConstraint::Views views{{"l", left}};
        // Without a text for it, the right label is neither added to the parent nor named in the
        // format.
        if (!c.rightText.empty()) views["r"] = right;
        for (const auto& [name, view] : views) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            parent->addSubview(view);
            // Fixes y at 0 and leaves the height to the label's intrinsic size. The view is added
            // to the parent first so that the two share an ancestor.
            LayoutConstraint::activate({view->topAnchor().constraintEqualTo(parent->topAnchor())});
        }
        // Runs after the loop because the format can name both labels and "|" needs them in the
        // parent.
        LayoutConstraint::activate(LayoutConstraint::constraints(c.format, {}, views));
        if (c.centred) LayoutConstraint::activate({left->centerXAnchor().constraintEqualTo(parent->centerXAnchor())});
        parent->layoutIfNeeded();
        EXPECT_EQ(left->frame(), c.left);
        if (!c.rightText.empty()) {
            EXPECT_EQ(right->frame(), c.right);
        }
    }
}

TEST_F(UiView, ConstraintsBetweenUnrelatedViewsWarn) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    // Neither view is in a tree, so there is no view that could hold the constraint. Activation
    // reports this as a recorded warning and not as an exception.
    a->leadingAnchor().constraintEqualTo(b->leadingAnchor())->setActive(true);
    EXPECT_TRUE(UIWarningRecorder::shared().contains("no common ancestor"));
}

} // namespace
} // namespace kestrevane::platform::uitest
