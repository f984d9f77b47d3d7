// The carousel layout: item geometry, where the row starts, where released drags rest, and
// the programmatic moves with their lock.
#include <gtest/gtest.h>

#include <cmath>

#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/CollectionViewDataSource.h"

namespace kestrevane {
namespace {

using platform::Point;
using platform::Rect;

// Stands in for the banner data. make() fills in count before the view reloads, and each cell is
// dequeued under "banner", so that identifier has to be registered on the view first.
class CarouselItems : public platform::CollectionViewDataSource {
public:
    int count = 0;
    int numberOfItems(platform::CollectionView&, int) override { return count; }
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& view,
                                                              platform::IndexPath indexPath) override {
        return view.dequeueReusableCell("banner", indexPath);
    }
};

// Keeps only the entries that carry a warning, so a test can count refusals without other log
// traffic getting in. It reports level all and ignores setLevel, so the level it reports stays the
// same.
class CarouselWarningLog : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        if (object.warning) warnings.push_back(*object.warning);
    }
    std::vector<std::string> warnings;
};

class InfiniteCenteredLayoutTest : public ::testing::Test {
protected:
    // The shared instance is replaced both before and after each test, so a logger installed by
    // one test does not stay behind for the next.
    void SetUp() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }
    void TearDown() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }

    // W 375, s 16, g 8: w 335, p 343.
    void make(bool loop, int banners, std::vector<double> ratios = {}, double width = 375) {
        layout = std::make_shared<InfiniteCenteredLayout>();
        // Appearance, ratios and banner count go in before the view exists, because the first
        // layout pass below already uses them to size the items and choose the starting offset.
        layout->appearance = KSVBannersAppearance{loop, 16, 8, 16};
        layout->ratios = std::move(ratios);
        layout->originalDataCount = banners;
        items = std::make_shared<CarouselItems>();
        // The loop is a long row of 10000 items whatever the number of banners; item i shows
        // banner i % banners. Without the loop there is one item per banner.
        items->count = loop ? 10000 : banners;
        view = std::make_shared<platform::CollectionView>(Rect(0, 0, width, 200), layout);
        view->registerCellClass<platform::CollectionViewCell>("banner");
        view->setDataSource(items);
        view->reloadData();
        // Forces the layout pass now, so tests can read item sizes and the starting offset as soon
        // as make() returns.
        view->layoutIfNeeded();
    }
    // The offset that centres `item`.
    static double centring(int item) { return 16 + item * 343.0 + 335.0 / 2 - 375.0 / 2; }
    // Plays a drag released at offset: the view is moved there first, then the layout is asked
    // where to rest. Only x is returned, and the view itself stays at the release point. The call
    // also updates lastIndex, so consecutive snaps depend on each other.
    double snap(double offset, double velocity) {
        view->setContentOffset(Point{offset, 0});
        return layout->targetContentOffset(Point{offset, 7}, Point{velocity, 0}).x;
    }

    // Each make() replaces all three, so an index or offset read earlier belongs to the previous
    // row.
    std::shared_ptr<InfiniteCenteredLayout> layout;
    std::shared_ptr<CarouselItems> items;
    std::shared_ptr<platform::CollectionView> view;
};

// A ratio is width over height: 335 / 2.0 gives 167.5, and with no ratios 3.2 applies, giving
// 104.6875. With two ratios, item 0 takes the first and item 1 the second.
TEST_F(InfiniteCenteredLayoutTest, ItemsAreSizedFromTheWidthAndTheirRatios) {
    struct Case {
        const char* name;
        std::vector<double> ratios;
        double height0, height1;
    };
    const std::vector<Case> cases = {
        {"no ratios", {}, 335 / 3.2, 335 / 3.2},
        {"one ratio", {2.0}, 167.5, 167.5},
        {"two ratios alternate", {2.0, 1.0}, 167.5, 335},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(false, 3, c.ratios);
        EXPECT_EQ(layout->itemSize.width, 335);
        const auto item1 = layout->layoutAttributesForItem({0, 1});
        ASSERT_TRUE(item1);
        EXPECT_EQ(item1->frame, Rect(16 + 343, 0, 335, c.height1));
        EXPECT_DOUBLE_EQ(layout->layoutAttributesForItem({0, 0})->frame.height(), c.height0);
        // Three banners have indexes 0 to 2, so 3 is the first index past the end and must yield
        // no attributes.
        EXPECT_FALSE(layout->layoutAttributesForItem({0, 3}));
        // Three items have only two gaps between them, so one gap of 8 comes off: 32 + 1029 - 8 =
        // 1053.
        EXPECT_EQ(layout->collectionViewContentSize().width, 2 * 16 + 3 * 343 - 8);
    }
}

TEST_F(InfiniteCenteredLayoutTest, TheLoopStartsCentredOnTheMiddleCopy) {
    struct Case {
        int banners;
        int middle;
    };
    // The middle is 5000 rounded down to a multiple of the banner count, so it always shows banner
    // 0: 5000 % 3 is 2, giving 4998, while 4 divides 5000 exactly.
    for (const auto& c : std::vector<Case>{{3, 4998}, {4, 5000}, {7, 4998}}) {
        SCOPED_TRACE(c.banners);
        make(true, c.banners);
        EXPECT_EQ(layout->middleItem(), c.middle);
        EXPECT_DOUBLE_EQ(view->contentOffset().x, centring(c.middle));
        EXPECT_EQ(layout->lastIndex, c.middle);
        const auto shown = layout->layoutAttributesForElements(view->bounds());
        // Centring 335 in 375 leaves 20 on each side; 8 of that is the gap, so 12 of each
        // neighbour shows. The assertion stops the test here because shown[1] is read next.
        ASSERT_EQ(shown.size(), 3u) << "the centred item and its two peeking neighbours";
        EXPECT_EQ(shown[1].indexPath.item, c.middle);
        EXPECT_EQ(layout->layoutAttributesForElements(Rect(0, 0, 1e9, 200)).size(), 10000u);
    }

    // The row still has 10000 items here, so it is the banner count of zero that must keep the
    // layout from choosing a start.
    make(true, 0);
    EXPECT_EQ(view->contentOffset().x, 0) << "no banner yet: not positioned";
}

TEST_F(InfiniteCenteredLayoutTest, WithoutWidthNothingIsLaidOutUntilTheViewHasOne) {
    make(true, 3, {}, 0);
    // The rectangle is far larger than any row, so an empty answer means no items were laid out,
    // not that they lay outside it.
    EXPECT_TRUE(layout->layoutAttributesForElements(Rect(-1e6, -1e6, 2e9, 2e9)).empty());
    EXPECT_EQ(view->contentOffset().x, 0);
    // With no item size there is nothing to snap to, so the proposed offset comes back unchanged.
    EXPECT_EQ(layout->targetContentOffset(Point{5, 0}, Point{1, 0}).x, 5);
    view->setFrame(Rect(0, 0, 375, 200));
    view->layoutIfNeeded();
    // The starting position is still owed after the empty first pass and must be applied once a
    // width arrives.
    EXPECT_DOUBLE_EQ(view->contentOffset().x, centring(4998));
}

// A window resized (or a screen turned) changes the view's width: the banner centred before
// stays centred at the new item width, in loop mode and outside it.
TEST_F(InfiniteCenteredLayoutTest, TheCentredItemStaysCentredWhenTheWidthChanges) {
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "loop" : "no loop");
        make(loop, 3);
        // One item past the starting one (4998 or 0), so simply going back to the start would not
        // pass.
        const int item = loop ? 4999 : 1;
        view->setContentOffset(Point{centring(item), 0});
        view->layoutIfNeeded();
        // Both widths are applied to the same view, so the second change starts from the offset
        // the first one produced.
        for (const double width : {520.0, 320.0}) {
            SCOPED_TRACE(width);
            view->setFrame(Rect(0, 0, width, 200));
            view->layoutIfNeeded();
            const double w = width - 2 * 16 - 8;
            EXPECT_DOUBLE_EQ(layout->itemSize.width, w);
            // At width 520, w is 480 and the pitch 488, so item 1 is centred at 16 + 488 + 240 -
            // 260 = 484.
            EXPECT_DOUBLE_EQ(view->contentOffset().x, 16 + item * (w + 8) + w / 2 - width / 2);
            EXPECT_EQ(layout->lastIndex, item);
        }
    }
}

TEST_F(InfiniteCenteredLayoutTest, ADragRestsNearTheCentreAtMostOneItemBeyondTheLastRest) {
    struct Case {
        const char* name;
        double from;     // offset at release, as items away from the middle item
        double velocity;
        int target;      // items away from the middle item
    };
    // The targets follow one rule: take the nearest item, step once in the direction of the
    // velocity, then stay within one of the last rest. From 0.56 with velocity -2 that is 1 - 1 =
    // 0; from 2 with velocity 1 it is 3, held to 1.
    const std::vector<Case> cases = {
        {"still, centred", 0, 0, 0},
        {"forward fling", 0, 1, 1},
        {"backward fling", 0, -1, -1},
        {"one item on, still", 1, 0, 1},
        {"two items on, still: pulled back one", 2, 0, 1},
        {"two items on, forward fling: one page", 2, 1, 1},
        {"two items back, still", -2, 0, -1},
        {"a bit short of one item", 0.4, 0, 0},
        {"exactly between two items: the lower", 0.5, 0, 0},
        {"past half an item, forward fling: one page", 0.56, 2, 1},
        {"past half an item back, backward fling: one page", -0.56, -2, -1},
        {"past half an item, flung back: where it rested", 0.56, -2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout for each case, since a snap moves lastIndex and would shift the limit for
        // the next one.
        make(true, 3);
        const int middle = layout->middleItem();
        EXPECT_DOUBLE_EQ(snap(centring(middle) + c.from * 343, c.velocity), centring(middle + c.target));
        EXPECT_EQ(layout->lastIndex, middle + c.target) << "the next flick starts from where this one rests";
    }

    make(false, 3);
    // centring(0) is 16 + 167.5 - 187.5 = -4, so the resting offset at the first item lies
    // slightly below zero.
    EXPECT_DOUBLE_EQ(snap(0, -1), centring(0)) << "never before the first item";
    // Set by hand because the limit of one item from the last rest would otherwise hold this snap
    // to item 1.
    layout->lastIndex = 2;
    EXPECT_DOUBLE_EQ(snap(centring(2), 1), centring(2)) << "never after the last item";
}

// A person's flicks, one after another, each from where the last one came to rest: every flick
// pages by one item, short or long, in the direction it went, also when it turns back.
TEST_F(InfiniteCenteredLayoutTest, EveryFlickPagesByOneItemFromWhereTheLastRested) {
    make(true, 2);
    int rest = layout->middleItem();
    // Finger travel in items (a flick to the left moves the content forward) and the direction.
    const struct {
        double travel;
        int direction;
    } flicks[] = {{0.56, 1}, {0.56, 1}, {-0.56, -1}, {-0.56, -1}, {0.34, 1}, {-0.34, -1}, {0.9, 1}, {-0.9, -1},
                  {-0.56, -1}, {0.56, 1}};
    for (const auto& flick : flicks) {
        SCOPED_TRACE(flick.travel);
        const double resting = snap(centring(rest) + flick.travel * 343, flick.direction * 2.0);
        EXPECT_DOUBLE_EQ(resting, centring(rest + flick.direction));
        rest += flick.direction;
        // snap() leaves the view at the release point, so the resting offset is applied here.
        view->setContentOffset(Point{resting, 0});
    }
}

TEST_F(InfiniteCenteredLayoutTest, MovesAreLockedWhileOneRunsAndSetWhereTheNextSnapStarts) {
    auto& main = platform::MainQueue::shared();
    make(true, 3);
    const double start = view->contentOffset().x;
    layout->scrollToNext(true);
    layout->scrollToNext(true); // within 0.3 s: ignored
    // The lock also turns away a move without animation.
    layout->scrollToItem(0, false);
    // The queue's clock is advanced by hand to just before and just after 0.3 s, so the lock's
    // length is checked without real waiting.
    main.advance(0.29);
    EXPECT_TRUE(layout->isScrolling);
    main.advance(0.02);
    EXPECT_FALSE(layout->isScrolling);
    main.advance(1);
    // Three moves were asked for but only the first counted, so the row is one pitch further on.
    EXPECT_DOUBLE_EQ(view->contentOffset().x, start + 343);
    layout->scrollToNext(false);
    EXPECT_FALSE(layout->isScrolling) << "no lock after a move without animation";
    EXPECT_EQ(layout->lastIndex, 5000);
    // Released where it was moved to: rests there, not pulled back toward the start.
    EXPECT_DOUBLE_EQ(snap(view->contentOffset().x, 0), centring(5000));

    // The argument is a banner index, counted from the first item of the middle copy.
    layout->scrollToItem(2, false);
    EXPECT_DOUBLE_EQ(view->contentOffset().x, centring(4998 + 2));
}

// However many moves it makes, the loop goes on showing the next banner, never leaving its
// row; a drag that came to rest near an end is moved back to the same banner in the middle.
TEST_F(InfiniteCenteredLayoutTest, TheLoopNeverRunsOut) {
    make(true, 3);
    // The inverse of centring(): the item now centred, rounded to absorb floating-point error.
    const auto centred = [&] { return std::lround((view->contentOffset().x - centring(0)) / 343.0); };
    const long first = centred();
    for (const int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        // Also right for the second direction: 12000 forward moves are a multiple of 3, so the row
        // again shows the banner it began with.
        long banner = first % 3;
        // 12000 moves exceed the whole row, so from the middle either end would be passed without
        // recentring.
        for (int move = 1; move <= 12000; ++move) {
            if (direction > 0) {
                layout->scrollToNext(false);
            } else {
                layout->scrollToPrevious(false);
            }
            // Adding 3 keeps the remainder from going negative when stepping back from banner 0.
            banner = (banner + direction + 3) % 3;
            const long item = centred();
            ASSERT_GE(item, 0) << move;
            ASSERT_LT(item, layout->itemCount()) << move;
            ASSERT_EQ(item % 3, banner) << move;
            ASSERT_EQ(layout->lastIndex, item) << move;
        }
    }

    for (const int rest : {1, 9998}) {
        SCOPED_TRACE(rest);
        view->setContentOffset(Point{centring(rest), 0});
        // A finished drag leaves offset and lastIndex on the same item, so both are set before
        // recentring.
        layout->lastIndex = rest;
        layout->recentre();
        EXPECT_EQ(centred() % 3, rest % 3);
        // Any copy within one round of three banners of the middle is accepted; the check above
        // fixes which banner it shows.
        EXPECT_NEAR(static_cast<double>(centred()), 5000, 3);
        EXPECT_EQ(layout->lastIndex, centred());
    }
    view->setContentOffset(Point{centring(4000), 0});
    layout->recentre();
    EXPECT_EQ(centred(), 4000) << "away from the ends nothing moves";
}

TEST_F(InfiniteCenteredLayoutTest, OutsideTheLoopMovesStopAtTheEndsAndRefuseUnknownBanners) {
    auto logger = std::make_shared<CarouselWarningLog>();
    Kestrevane::shared().setLogger(logger);
    make(false, 3);
    layout->scrollToPrevious(false);
    EXPECT_EQ(view->contentOffset().x, 0);
    // A full page back from 100 would be -243, so this reaches the clamp rather than starting on
    // it.
    view->setContentOffset(Point{100, 0});
    layout->scrollToPrevious(false);
    EXPECT_EQ(view->contentOffset().x, 0) << "clamped at 0";
    // The largest offset that keeps the view inside the content: 1053 - 375 = 678.
    const double end = layout->collectionViewContentSize().width - 375;
    view->setContentOffset(Point{end, 0});
    layout->scrollToNext(false);
    EXPECT_EQ(view->contentOffset().x, end);

    for (int index : {-1, 3, 5}) {
        layout->scrollToItem(index, false);
        EXPECT_EQ(view->contentOffset().x, end) << index;
    }
    // Exactly one warning per refused index; the moves stopped at the ends before it must add
    // none.
    EXPECT_EQ(logger->warnings.size(), 3u);
    layout->scrollToItem(1, false);
    EXPECT_DOUBLE_EQ(view->contentOffset().x, centring(1));
}

} // namespace
} // namespace kestrevane
