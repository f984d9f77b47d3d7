// Collection views: reuse, batch-update checks, selection, flow and custom layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "testing/platform/ui/ScrollDriver.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

// A cell that counts how often it was prepared for reuse and given layout attributes, so that
// tests can tell a recycled cell from a new one.
class CountingCell : public CollectionViewCell {
public:
    int prepared = 0;
    int applied = 0;
    std::string content;
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        ++prepared;
        // Clearing the text means a recycled cell that the data source failed to fill again would
        // show up as empty, not with its old path.
        content.clear();
    }
    void apply(const CollectionViewLayoutAttributes&) override { ++applied; }
};

// Data source and delegate in one object, so that the callbacks land in a single log in the order
// they came. Tests edit counts directly, and the collection view learns of it through a reload or
// a batch update.
class Source : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // One entry per section, holding that section's number of items.
    std::vector<int> counts{20};
    Log log;
    std::string reuseId = "cell";
    int numberOfSections(CollectionView&) override { return int(counts.size()); }
    int numberOfItems(CollectionView&, int section) override { return counts[std::size_t(section)]; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath p) override {
        // The cast is unchecked, so whatever is registered under reuseId has to be a CountingCell,
        // as SetUp arranges for "cell".
        auto cell = std::static_pointer_cast<CountingCell>(cv.dequeueReusableCell(reuseId, p));
        // The cell remembers the path it was last filled for, for example "{0, 4}", which tests
        // compare with the path it is shown at.
        cell->content = p.description();
        return cell;
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& cv, const std::string& kind,
                                                                       IndexPath p) override {
        // The identifier is fixed, so a test that gives the layout headers must first register a
        // view under "header" for that kind.
        return cv.dequeueReusableSupplementaryView(kind, "header", p);
    }
    bool shouldHighlightItem(CollectionView&, IndexPath p) override {
        log.push_back("shouldHighlight" + p.description());
        return true;
    }
    void didHighlightItem(CollectionView&, IndexPath p) override { log.push_back("didHighlight" + p.description()); }
    void didUnhighlightItem(CollectionView&, IndexPath p) override { log.push_back("didUnhighlight" + p.description()); }
    bool shouldSelectItem(CollectionView&, IndexPath p) override {
        log.push_back("shouldSelect" + p.description());
        // Item 13 refuses selection, which gives the tap test a case where the highlight happens
        // but the selection does not.
        return p.item != 13;
    }
    void didSelectItem(CollectionView&, IndexPath p) override { log.push_back("didSelect" + p.description()); }
    void didDeselectItem(CollectionView&, IndexPath p) override { log.push_back("didDeselect" + p.description()); }
    void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath p) override {
        log.push_back("willDisplay" + p.description());
    }
    void didEndDisplayingCell(CollectionView&, CollectionViewCell&, IndexPath p) override {
        log.push_back("didEndDisplaying" + p.description());
    }
};

// Fixture with a 320 by 230 view and 100-point items spaced 10 apart. The numbers expected in the
// tests are worked out from these sizes.
class UiCollectionView : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The platform's own default (the installed library makes flow layouts mirror).
        flipsByDefault = CollectionViewFlowLayout::flipsHorizontallyByDefault();
        // The default is class-wide, so the old value is saved first and put back in TearDown;
        // otherwise it would leak into later tests.
        CollectionViewFlowLayout::setFlipsHorizontallyByDefault(false);
        layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setItemSize({100, 100});
        layout->setMinimumLineSpacing(10);
        layout->setMinimumInteritemSpacing(10);
        cv = std::make_shared<CollectionView>(Rect(0, 0, 320, 230), layout);
        cv->registerCellClass<CountingCell>("cell");
        cv->setDataSource(source);
        cv->setDelegate(source);
    }
    void TearDown() override {
        CollectionViewFlowLayout::setFlipsHorizontallyByDefault(flipsByDefault);
        UiTest::TearDown();
    }
    bool flipsByDefault = false;
    std::shared_ptr<CollectionViewFlowLayout> layout;
    std::shared_ptr<CollectionView> cv;
    std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(UiCollectionView, FlowLayoutPlacesItemsAndScrollingRecyclesCellsThroughPrepareForReuse) {
    cv->layoutIfNeeded();
    // Three 100-point items per 320-point row with 10-point gaps; 7 rows.
    EXPECT_EQ(cv->contentSize(), (Size{320, 7 * 100 + 6 * 10}));
    // Item 4 is the second item of the second row, so both coordinates are 100 + 10 = 110.
    EXPECT_EQ(cv->layoutAttributesForItem({0, 4})->frame, Rect(110, 110, 100, 100));
    // Rows start at 0, 110, 220 and 330. The third still begins inside the 230-point height and
    // the fourth does not, which gives 3 rows of 3.
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 9u) << "rows 0-2 meet the 230-point bounds";
    EXPECT_EQ(std::static_pointer_cast<CountingCell>(cv->cellForItem({0, 4}))->content, "{0, 4}");
    EXPECT_EQ(cv->indexPathForCell(*cv->cellForItem({0, 4})), (IndexPath{0, 4}));

    // Clearing the log drops the entries of the first layout, so the count at the end covers the
    // scroll alone.
    source->log.clear();
    // The bounds now span 220 to 450. Row 2 (220 to 320) stays, rows 3 and 4 (from 330 and 440)
    // come in, and rows 0 and 1 leave.
    cv->setContentOffset({0, 220});  // rows 2-4 now
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 9u) << "updated on the next layout pass";
    cv->layoutIfNeeded();
    const auto visible = cv->indexPathsForVisibleItems();
    EXPECT_EQ(visible.front(), (IndexPath{0, 6}));
    EXPECT_EQ(visible.back(), (IndexPath{0, 14}));
    // Items 6 to 8 keep their cells and add nothing. Items 9 to 14 each take a cell that was
    // prepared once, so the sum is 6.
    int reused = 0;
    for (const auto& cell : cv->visibleCells()) {
        auto c = std::static_pointer_cast<CountingCell>(cell);
        reused += c->prepared;
        EXPECT_EQ(c->content, cv->indexPathForCell(*c)->description()) << "reused cells were prepared, then filled";
        EXPECT_GE(c->applied, 1);
    }
    EXPECT_EQ(reused, 6) << "six cells left and six came back from the pool";
    // A search with rfind at position 0 is a starts-with test. It counts the entries for items 0
    // to 5, which scrolled out.
    EXPECT_EQ(std::count_if(source->log.begin(), source->log.end(),
                            [](const std::string& s) { return s.rfind("didEndDisplaying", 0) == 0; }),
              6);
}

TEST_F(UiCollectionView, UnregisteredIdentifiersAndUndequeuedCellsFailLoudly) {
    // Nothing is registered under this identifier, so the dequeue made from cellForItem throws,
    // and the error comes out of layoutIfNeeded.
    source->reuseId = "missing";
    try {
        cv->layoutIfNeeded();
        FAIL() << "expected an InconsistencyError";
    } catch (const InconsistencyError& e) {
        // The message is searched for a fragment, so text around it does not matter.
        EXPECT_NE(std::string(e.what()).find("could not dequeue a view of kind: UICollectionElementKindCell with "
                                             "identifier missing"),
                  std::string::npos);
    }
    // This source builds its own cell instead of dequeuing one, which the collection view must
    // reject even though the cell has the right type.
    class Lazy : public Source {
    public:
        std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath) override {
            return std::make_shared<CountingCell>();
        }
    };
    auto lazy = std::make_shared<Lazy>();
    cv->setDataSource(lazy);
    EXPECT_THROW(cv->layoutIfNeeded(), InconsistencyError);
    // The section has 20 items, so item 99 is out of range.
    EXPECT_THROW(cv->scrollToItem({0, 99}, CollectionViewScrollPosition::top, false), InconsistencyError);
}

TEST_F(UiCollectionView, InconsistentBatchUpdatesThrowThePlatformMessageAndChangeNothing) {
    cv->layoutIfNeeded();
    // The cell is kept so that it can be compared by identity after the failed update.
    auto cellBefore = cv->cellForItem({0, 1});
    // The source says 21 while the update deletes one item from 20, which would give 19.
    source->counts = {21};
    try {
        cv->performBatchUpdates([&] { cv->deleteItems({{0, 0}}); });
        FAIL() << "expected an InconsistencyError";
    } catch (const InconsistencyError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid update: invalid number of items in section 0. The number of items contained in an "
                  "existing section after the update (21) must be equal to the number of items contained in that "
                  "section before the update (20), plus or minus the number of items inserted or deleted from that "
                  "section (0 inserted, 1 deleted) and plus or minus the number of items moved into or out of that "
                  "section (0 moved in, 0 moved out).");
    }
    // After the throw the view still reports the 20 items it had loaded, although the source
    // already answers 21, and it still shows the same cell object.
    EXPECT_EQ(cv->numberOfItems(0), 20);
    EXPECT_EQ(cv->cellForItem({0, 1}), cellBefore);
    // Here the counts do agree, 20 + 1 = 21, so it is the path that must be rejected: a section of
    // 21 items ends at item 19 + 1 = 20.
    EXPECT_THROW(cv->insertItems({{0, 30}}), InconsistencyError);
    // Section 0 is back at its loaded 20 items, so the mismatch left is the second section that no
    // update announced.
    source->counts = {20, 3};
    EXPECT_THROW(cv->performBatchUpdates([] {}), InconsistencyError) << "a new section must be inserted";
}

TEST_F(UiCollectionView, ConsistentBatchUpdatesKeepCellsOfSurvivingItemsUnderTheirNewPaths) {
    cv->layoutIfNeeded();
    auto c2 = cv->cellForItem({0, 2});
    auto c3 = cv->cellForItem({0, 3});
    // The selection is made under the old path, so that the checks below can follow it to the new
    // one.
    cv->selectItem(IndexPath{0, 3}, false, CollectionViewScrollPosition::none);
    // One delete and one insert cancel out, and a move within the section changes nothing: 20 - 1
    // + 1 = 20.
    source->counts = {20};
    bool completed = false;
    cv->performBatchUpdates(
        [&] {
            // Deletes and the start of a move use the paths from before the batch; inserts and the
            // end of a move use those from after it. The new order is therefore old 2, old 1, old
            // 3, old 4, old 5, the inserted item, then old 6 onwards.
            cv->deleteItems({{0, 0}});
            cv->insertItems({{0, 5}});
            cv->moveItem({0, 2}, {0, 0});
            cv->reloadItems({{0, 1}});
        },
        [&](bool finished) { completed = finished; });
    EXPECT_EQ(cv->cellForItem({0, 0}), c2) << "moved";
    EXPECT_EQ(cv->cellForItem({0, 2}), c3) << "shifted by the delete";
    EXPECT_GE(std::static_pointer_cast<CountingCell>(cv->cellForItem({0, 1}))->prepared, 1)
        << "a reloaded item's cell goes back through the pool and the data source";
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 2}})) << "selection follows the item";
    EXPECT_TRUE(cv->cellForItem({0, 2})->isSelected());
    // The new paths are in force as soon as the call returns, but the completion waits for the
    // animation time to pass.
    EXPECT_FALSE(completed);
    advance(CollectionView::batchUpdateAnimationDuration + 0.01);
    EXPECT_TRUE(completed);
}

// A reload inside the updates makes the batch a reload: whatever the counts became, and
// whatever else the updates asked for, nothing is checked, the new counts are read and the
// completion still runs on the clock.
TEST_F(UiCollectionView, AReloadInsideABatchReloadsWithoutACountCheck) {
    // One way for the data to change under a batch: a label for failure output, the counts the
    // source reports afterwards, and what the updates ask for besides the reload.
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::function<void(CollectionView&)> alsoAsked;
    };
    const Case cases[] = {
        {"more items", {25}, [](CollectionView&) {}},
        {"no items", {0}, [](CollectionView&) {}},
        {"another section", {20, 3}, [](CollectionView&) {}},
        {"and a delete the new counts contradict", {25}, [](CollectionView& view) { view.deleteItems({{0, 0}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins again from 20 loaded items, so no case depends on the one before.
        source->counts = {20};
        cv->reloadData();
        cv->layoutIfNeeded();
        ASSERT_EQ(cv->numberOfItems(0), 20) << "the counts before the batch are loaded";
        source->counts = c.counts;
        bool completed = false;
        EXPECT_NO_THROW(cv->performBatchUpdates(
            [&] {
                // In the last case the delete would leave 20 - 1 = 19 items against the source's
                // 25. Without the reload this would throw.
                cv->reloadData();
                c.alsoAsked(*cv);
            },
            [&](bool finished) { completed = finished; }));
        EXPECT_EQ(cv->numberOfSections(), int(c.counts.size()));
        EXPECT_EQ(cv->numberOfItems(0), c.counts[0]);
        cv->layoutIfNeeded();
        // At most 9 items fit the bounds from the top, so 25 and 20 items both show 9, and an
        // empty section shows none.
        EXPECT_EQ(cv->indexPathsForVisibleItems().size(), std::size_t(std::min(c.counts[0], 9)));
        advance(CollectionView::batchUpdateAnimationDuration + 0.01);
        EXPECT_TRUE(completed);
    }
    // The next batch checks again.
    source->counts = {21};
    // The last case left 25 items loaded and the source now says 21, so an empty batch is enough
    // to fail the check.
    EXPECT_THROW(cv->performBatchUpdates([] {}), InconsistencyError);
}

TEST_F(UiCollectionView, ATapHighlightsThenSelectsInThePlatformOrder) {
    cv->layoutIfNeeded();
    // The first layout logged its willDisplay entries, which would otherwise come before the
    // tap's.
    source->log.clear();
    EXPECT_TRUE(cv->simulateTap({0, 2}));
    EXPECT_TRUE(cv->simulateTap({0, 4}));
    // Item 13 lies in row 4, below the visible bounds, yet the delegate is still asked about it.
    // The tap returns false because shouldSelectItem refuses.
    EXPECT_FALSE(cv->simulateTap({0, 13}));
    // The highlight ends before selection is asked about. The old item is deselected after the new
    // one is approved and before it is selected, so the refused tap on item 13 leaves item 4
    // selected.
    EXPECT_EQ(source->log, (Log{"shouldHighlight{0, 2}", "didHighlight{0, 2}", "didUnhighlight{0, 2}",
                                "shouldSelect{0, 2}", "didSelect{0, 2}", "shouldHighlight{0, 4}",
                                "didHighlight{0, 4}", "didUnhighlight{0, 4}", "shouldSelect{0, 4}",
                                "didDeselect{0, 2}", "didSelect{0, 4}", "shouldHighlight{0, 13}",
                                "didHighlight{0, 13}", "didUnhighlight{0, 13}", "shouldSelect{0, 13}"}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
    EXPECT_TRUE(cv->cellForItem({0, 4})->isSelected());
    EXPECT_FALSE(cv->cellForItem({0, 2})->isSelected());
}

TEST_F(UiCollectionView, HorizontalFlowWithHeadersMirrorsRightToLeftWhenAsked) {
    layout->setScrollDirection(ScrollDirection::horizontal);
    layout->setSectionInset({0, 16, 0, 16});
    layout->setHeaderReferenceSize({40, 40});
    // The header must be registered before the layout pass, because Source dequeues it under this
    // identifier as soon as the layout asks for one.
    cv->registerSupplementaryView(kCollectionElementKindSectionHeader, "header",
                                  [] { return std::make_shared<CollectionReusableView>(); });
    source->counts = {4};
    cv->reloadData();
    cv->layoutIfNeeded();
    // One column of two 100-point items fits the 230-point height.
    EXPECT_EQ(cv->contentSize(), (Size{40 + 16 + 100 + 10 + 100 + 16, 230}));
    // Item 2 starts the second column: past the header (40), the left inset (16), and one item
    // with its gap (110), so x is 166.
    EXPECT_EQ(cv->layoutAttributesForItem({0, 2})->frame, Rect(40 + 16 + 110, 0, 100, 100));
    EXPECT_EQ(cv->visibleSupplementaryViews(kCollectionElementKindSectionHeader).size(), 1u);

    cv->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    EXPECT_EQ(cv->layoutAttributesForItem({0, 0})->frame.minX(), 56) << "no flip unless the layout asks";
    // The content is 282 points wide and the bounds 320, so the mirror runs across 320 and gives
    // 320 - 56 - 100 = 164; across the content it would give 126.
    layout->setFlipsHorizontallyInOppositeLayoutDirection(true);
    // Mirrored across the wider of content and bounds, so a short row hugs the right edge.
    EXPECT_EQ(cv->layoutAttributesForItem({0, 0})->frame, Rect(320 - 56 - 100, 0, 100, 100));
    // The layout's attributes already answer with the new frame, but the cell on screen is checked
    // after a layout pass has applied it.
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->cellForItem({0, 0})->frame().minX(), 164);
}

// A custom layout: one full-width page per item, snapping released drags to the nearest page.
class PagesLayout : public CollectionViewLayout {
public:
    // Filled by prepare and read by the size and attribute queries, so prepare has to run first.
    // The index is the item number in section 0, the one section laid out here.
    std::vector<CollectionViewLayoutAttributes> cache;
    void prepare() override {
        // Without this a second prepare would add its pages after the old ones and double the
        // content width.
        cache.clear();
        auto cv = collectionView();
        const int n = cv->numberOfItems(0);
        const double w = cv->bounds().width();
        for (int i = 0; i < n; ++i)
            cache.push_back(CollectionViewLayoutAttributes::forCell({0, i}, Rect(i * w, 0, w, cv->bounds().height())));
    }
    Size collectionViewContentSize() const override {
        auto cv = collectionView();
        // The width follows the cache: 5 pages of 320 points make 1600, and before the first
        // prepare it is 0.
        return {cache.size() * cv->bounds().width(), cv->bounds().height()};
    }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElements(const Rect& rect) const override {
        std::vector<CollectionViewLayoutAttributes> r;
        for (const auto& a : cache)
            if (a.frame.intersects(rect)) r.push_back(a);
        return r;
    }
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath p) const override {
        // An item outside the cache gets no attributes. The section of the path is not looked at.
        if (p.item < 0 || p.item >= int(cache.size())) return std::nullopt;
        return cache[std::size_t(p.item)];
    }
    Point targetContentOffset(Point proposed, Point velocity) const override {
        const double w = collectionView()->bounds().width();
        // The nearest page to the current offset is moved one further in the direction of the
        // release. At offset 60 the quotient 60 / 320 rounds to 0, and a positive velocity makes
        // it page 1, so the target is 320. With zero velocity the nearest page stands.
        const double page = std::round(collectionView()->contentOffset().x / w) + (velocity.x > 0 ? 1 : velocity.x < 0 ? -1 : 0);
        ++asked;
        return {page * w, proposed.y};
    }
    // Mutable because the const targetContentOffset counts its calls here.
    mutable int asked = 0;
};

TEST_F(UiCollectionView, CustomLayoutsDecideWhereDragsComeToRest) {
    auto pages = std::make_shared<PagesLayout>();
    cv->setCollectionViewLayout(pages);
    source->counts = {5};
    cv->reloadData();
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->contentSize(), (Size{1600, 230}));
    EXPECT_EQ(cv->indexPathsForVisibleItems(), (std::vector<IndexPath>{{0, 0}}));
    // A drag of -60 moves the content offset to +60, which alone would snap back to page 0. The
    // positive velocity is what carries it on to page 1.
    ScrollDriver::drag(*cv, {-60, 0}, {0.5, 0});
    EXPECT_EQ(pages->asked, 1);
    // The clock must run for the scroll to settle at the target before the offset is read.
    advance(3);
    EXPECT_EQ(cv->contentOffset(), (Point{320, 0}));
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->indexPathsForVisibleItems(), (std::vector<IndexPath>{{0, 1}}));
    // A page is as wide as the bounds, so centring page 3 puts the offset at its left edge, 3 *
    // 320 = 960.
    cv->scrollToItem({0, 3}, CollectionViewScrollPosition::centeredHorizontally, false);
    EXPECT_EQ(cv->contentOffset(), (Point{960, 0}));
    EXPECT_GE(pages->prepareCount(), 1);
}

} // namespace
} // namespace kestrevane::platform::uitest
