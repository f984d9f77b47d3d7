// Nibs and nib-registered cells, the vertical content alignment of controls, and a container
// pinned to its own subview while its size comes from its siblings.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Nib.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

/// A view that notes, when it wakes, who woke before it and what its outlet holds.
class WakingView : public View {
public:
    WakingView(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void awakeFromNib() override {
        // The base class runs first, as in the cell below.
        View::awakeFromNib();
        // An outlet that is unset or already gone logs the bare name, so the text in brackets
        // shows that the outlet was connected before waking.
        auto linked = outlet.lock();
        log_.push_back(name_ + (linked ? "(outlet " + linked->accessibilityIdentifier() + ")" : ""));
    }
    // Weak, because the view hierarchy owns the linked view; the outlet only points at it.
    std::weak_ptr<View> outlet;

private:
    std::string name_;
    // The log is borrowed and must outlive the view.
    Log& log_;
};

class NibCell : public CollectionViewCell {
public:
    void awakeFromNib() override {
        CollectionViewCell::awakeFromNib();
        ++woken;
    }
    // Goes up on each waking, which tells a cell woken once and reused from one woken again.
    int woken = 0;
};

class NibSource : public CollectionViewDataSource {
public:
    // Must match the identifier the nib is registered under, or dequeuing finds nothing to build
    // from.
    std::string identifier = "nibCell";
    int numberOfItems(CollectionView&, int) override { return 3; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath p) override {
        return cv.dequeueReusableCell(identifier, p);
    }
};

using NibTest = UiTest;

TEST_F(NibTest, InstantiatingBuildsFreshTreesAndWakesEveryViewAfterItsOutletsAreSet) {
    Log log;
    int builds = 0;
    // The builder runs on every instantiate call, so each call must return new views. Here it
    // gives two top-level views with a null between them, to show that nulls are skipped.
    auto nib = Nib::make("Card", [&]() -> std::vector<std::shared_ptr<View>> {
        ++builds;
        auto root = std::make_shared<WakingView>("root", log);
        auto label = std::make_shared<WakingView>("label", log);
        label->setAccessibilityIdentifier("title");
        auto inner = std::make_shared<WakingView>("inner", log);
        label->addSubview(inner);
        root->addSubview(label);
        root->outlet = label;
        auto second = std::make_shared<WakingView>("second", log);
        return {root, nullptr, second};
    });
    ASSERT_TRUE(nib);
    EXPECT_EQ(nib->name(), "Card");
    // Without a builder there is no nib: make returns null instead of an object that fails later.
    EXPECT_EQ(Nib::make("Empty", nullptr), nullptr);

    auto first = nib->instantiate();
    ASSERT_EQ(first.size(), 2u) << "empty entries are dropped";
    // Views wake from the inside out: inner, then label, then root, and after that tree the next
    // top-level view. The root can therefore rely on its subviews being awake already.
    EXPECT_EQ(log, (Log{"inner", "label", "root(outlet title)", "second"}));
    auto again = nib->instantiate();
    EXPECT_EQ(builds, 2);
    EXPECT_NE(again[0], first[0]);
    // Four views wake per copy, so two copies make 8 entries; waking any view twice would raise
    // the count.
    EXPECT_EQ(log.size(), 8u) << "each copy wakes once";
}

TEST_F(NibTest, CellsOfARegisteredNibAreBuiltOnceAndReused) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    auto cv = std::make_shared<CollectionView>(Rect(0, 0, 320, 50), layout);
    auto source = std::make_shared<NibSource>();
    cv->setDataSource(source);
    int built = 0;
    cv->registerNib(Nib::make("NibCell", [&]() -> std::vector<std::shared_ptr<View>> {
                        ++built;
                        return {std::make_shared<NibCell>()};
                    }),
                    "nibCell");
    // Layout is what asks the data source for cells. The pool is still empty, so each of the three
    // items has one built from the nib.
    cv->layoutIfNeeded();
    ASSERT_EQ(cv->visibleCells().size(), 3u);
    // The unchecked cast is valid because this nib builds nothing but NibCell.
    for (const auto& cell : cv->visibleCells()) EXPECT_EQ(std::static_pointer_cast<NibCell>(cell)->woken, 1);
    EXPECT_EQ(built, 3);
    // The reload gives the shown cells back to the pool, and the layout pass after it takes them
    // out again, so the builder is not called.
    cv->reloadData();
    cv->layoutIfNeeded();
    EXPECT_EQ(built, 3) << "reloaded items take pooled cells";

    // A nib that is not one cell is refused when a cell is needed; a null nib unregisters.
    struct Case {
        const char* name;
        Nib::Builder builder;
    };
    const std::vector<Case> bad = {
        {"a plain view", [] { return std::vector<std::shared_ptr<View>>{std::make_shared<View>()}; }},
        {"two cells",
         [] {
             return std::vector<std::shared_ptr<View>>{std::make_shared<NibCell>(), std::make_shared<NibCell>()};
         }},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Registering succeeds even for a bad nib, since its contents are examined only when a
        // cell is dequeued. Each pass replaces the previous registration of the same identifier.
        cv->registerNib(Nib::make("Bad", c.builder), "bad");
        // Caught by hand and not with EXPECT_THROW, because the message is checked too: it has to
        // name the identifier.
        try {
            cv->dequeueReusableCell("bad", IndexPath::make(0, 0));
            // Reached only when dequeuing did not throw.
            ADD_FAILURE() << "no error";
        } catch (const InconsistencyError& error) {
            EXPECT_NE(std::string(error.what()).find("invalid nib registered for identifier (bad)"), std::string::npos);
        }
    }
    cv->registerNib(nullptr, "nibCell");
    EXPECT_THROW(cv->dequeueReusableCell("nibCell", IndexPath::make(0, 0)), InconsistencyError);
}

TEST_F(NibTest, ControlsCenterTheirContentUnlessToldOtherwise) {
    auto control = std::make_shared<Control>();
    EXPECT_EQ(control->contentVerticalAlignment(), ContentVerticalAlignment::center);
    // Clears the layout a new control may still owe, so that needsLayout below can only come from
    // the change of alignment.
    control->layoutIfNeeded();
    control->setContentVerticalAlignment(ContentVerticalAlignment::top);
    EXPECT_EQ(control->contentVerticalAlignment(), ContentVerticalAlignment::top);
    EXPECT_TRUE(control->needsLayout());
}

// A container whose subview is pinned to all its edges takes its place from its own
// constraints and siblings; the subview then fills it.
TEST_F(NibTest, AContainerIsNotPlacedByTheSubviewItHolds) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 600));
    auto container = std::make_shared<View>();
    auto bar = std::make_shared<View>();
    auto inner = std::make_shared<View>();
    // Without this, constraints made from each view's frame would compete with the ones activated
    // below.
    for (const auto& view : {container, bar, inner}) view->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(container);
    root->addSubview(bar);
    container->addSubview(inner);
    // The bars in a format string stand for the superview of the named view, here the container.
    // These two lines tie the inner view to the container's edges but say nothing about where the
    // container is or how large.
    LayoutConstraint::activate(LayoutConstraint::constraints("H:|-(0)-[inner]-(0)-|", {}, {{"inner", inner}}));
    LayoutConstraint::activate(LayoutConstraint::constraints("V:|-(0)-[inner]-(0)-|", {}, {{"inner", inner}}));
    LayoutConstraint::activate(LayoutConstraint::constraints("H:|-(0)-[container]-(0)-|", {}, {{"container", container}}));
    LayoutConstraint::activate(LayoutConstraint::constraints("H:|-(0)-[bar]-(0)-|", {}, {{"bar", bar}}));
    // In a root 600 high, a bar of 50 kept 10 above the bottom starts at 600 - 10 - 50 = 540.
    LayoutConstraint::activate(LayoutConstraint::constraints("V:[bar(50)]-(10)-|", {}, {{"bar", bar}}));
    // The container ends where the bar starts, at 540, and is 120 high, so it starts at 420.
    LayoutConstraint::activate({container->heightAnchor().constraintEqualToConstant(120),
                                container->bottomAnchor().constraintEqualTo(bar->topAnchor())});
    root->layoutIfNeeded();
    EXPECT_EQ(bar->frame(), Rect(0, 540, 300, 50));
    EXPECT_EQ(container->frame(), Rect(0, 420, 300, 120));
    // The frame is in the container's coordinates, so it starts at zero although the container
    // itself sits at 420.
    EXPECT_EQ(inner->frame(), Rect(0, 0, 300, 120));
}

} // namespace
} // namespace kestrevane::platform::uitest
