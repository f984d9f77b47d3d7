// The row of progress bars: how a progress value fills the bars, how a bar lays out its track
// and fill, and how the row is recoloured.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/platform/ui/AnimationRecorder.h"

namespace kestrevane {
namespace {

using platform::Rect;

// Builds rows through TimersView::create, drives them with setProgress and setTimeline, and reads
// the outcome back from the bars' constraints, frames, layers and recorded animations. Tests that
// need known geometry start from laidOutRow; fillWidths and percents then flatten the bars into
// vectors, left to right, so one comparison covers the row. The fixture resets the shared test
// environment before and after each test, because the main queue and the animation recorder
// outlive a single row.
class TimersViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::resetTestEnvironment(); }
    void TearDown() override {
        // Advancing before the reset lets work that falls due within this step run while the
        // test's environment is still in place.
        platform::MainQueue::shared().advance(1);
        testing::resetTestEnvironment();
    }

    // Four bars of 20 points with the row's 4-point spacing, 18 high.
    static std::shared_ptr<TimersView> laidOutRow() {
        auto row = TimersView::create(4);
        // The width is 92 points: less three gaps of 4, that leaves 80, or 20 for each of the four
        // bars, so bar i starts at i * 24.
        row->setFrame(Rect(0, 0, 4 * 20 + 3 * 4, 18));
        row->layoutIfNeeded();
        return row;
    }
    static std::vector<double> fillWidths(const TimersView& row) {
        std::vector<double> widths;
        // Reads the constraint's constant instead of the frame, so a new width shows without
        // another layout pass.
        for (const auto& bar : row.timerBars()) widths.push_back(bar->widthConstraint()->constant());
        return widths;
    }
    static std::vector<double> percents(const TimersView& row) {
        std::vector<double> values;
        for (const auto& bar : row.timerBars()) values.push_back(bar->percents);
        return values;
    }
};

TEST_F(TimersViewTest, ARowIsAStackOfEmptyBars) {
    auto row = TimersView::create(3);
    EXPECT_EQ(row->count(), 3);
    EXPECT_EQ(row->axis(), platform::LayoutAxis::horizontal);
    EXPECT_EQ(row->alignment(), platform::StackAlignment::fill);
    EXPECT_EQ(row->distribution(), platform::StackDistribution::fillEqually);
    EXPECT_EQ(row->spacing(), 4);
    ASSERT_EQ(row->arrangedSubviews().size(), 3u);
    EXPECT_EQ(row->timerBars().size(), 3u);
    for (const auto& bar : row->timerBars()) {
        EXPECT_FALSE(bar->translatesAutoresizingMaskIntoConstraints());
        EXPECT_EQ(bar->percents, 0);
        EXPECT_EQ(bar->widthConstraint()->constant(), 0);
    }
    EXPECT_TRUE(TimersView::create(0)->subviews().empty());
    EXPECT_TRUE(TimersView::create(-2)->subviews().empty());
    // A negative count is reported as 0, not as the number passed in.
    EXPECT_EQ(TimersView::create(-2)->count(), 0);
    // A count past the ceiling makes the ceiling's bars.
    auto full = TimersView::create(1000000000);
    EXPECT_EQ(full->count(), TimersView::maximumCount);
    EXPECT_EQ(full->timerBars().size(), static_cast<std::size_t>(TimersView::maximumCount));
}

TEST_F(TimersViewTest, ProgressFillsEarlierBarsAndEmptiesLaterOnes) {
    struct Case {
        int index;
        double value;
        std::vector<double> percents;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bars before the index get 1, later ones 0, and the indexed bar gets the value limited to
    // 0..1. So 1.7 at index 1 gives {1, 1, 0, 0} and -0.3 gives {1, 0, 0, 0}. NaN has to end as 0:
    // it would slip through plain comparisons and could not equal any expected value.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},         {2, 0.25, {1, 1, 0.25, 0}}, {3, 1, {1, 1, 1, 1}},
        {1, 1.7, {1, 1, 0, 0}},       {1, -0.3, {1, 0, 0, 0}},    {2, nan, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " at " << c.value);
        auto row = laidOutRow();
        // Leaves {1, 1, 1, 0.5}, so a case at index 1 fails if the later bars are merely left
        // alone.
        row->setProgress(3, 0.5);  // something to overwrite
        row->setProgress(c.index, c.value);
        EXPECT_EQ(percents(*row), c.percents);
        std::vector<double> widths;
        for (double p : c.percents) widths.push_back(20 * p);
        EXPECT_EQ(fillWidths(*row), widths);
    }
}

TEST_F(TimersViewTest, ABarIsATwoPointTrackWithAFillFromItsLeadingEdge) {
    auto row = laidOutRow();
    row->setProgress(1, 0.5);
    auto bar = row->timerBars()[1];
    // The second bar starts after one bar and one gap: 20 + 4 = 24.
    EXPECT_EQ(bar->frame(), Rect(24, 0, 20, 18));
    // Layout goes level by level: the bar places its container, and the container in turn places
    // the fill.
    bar->layoutIfNeeded();
    // The 2-point track is centred in the height of 18: (18 - 2) / 2 = 8.
    EXPECT_EQ(bar->container()->frame(), Rect(0, 8, 20, 2));
    bar->container()->layoutIfNeeded();
    EXPECT_EQ(bar->barView()->frame(), Rect(0, 0, 10, 2));
    // A radius of 1 is half the track's height, which gives round ends.
    EXPECT_EQ(bar->container()->layer()->cornerRadius(), 1);
    EXPECT_EQ(bar->barView()->layer()->cornerRadius(), 1);
    EXPECT_EQ(bar->backgroundColor(), platform::Color::clear());
    EXPECT_EQ(bar->container()->backgroundColor(), UIColor::colorWithRGBA("#ffffff50"));
    EXPECT_EQ(bar->barView()->backgroundColor(), UIColor::colorWithRGBA("#ffffffff"));
}

TEST_F(TimersViewTest, SetTimelineRecoloursEveryBarInAShortAnimation) {
    auto row = laidOutRow();
    row->setProgress(2, 0.5);
    // Cleared after setProgress, so the four records counted below, one per bar, come from the
    // recolouring.
    platform::AnimationRecorder::shared().clear();
    row->setTimeline("#ff000080", "#00ff0040");
    ASSERT_EQ(platform::AnimationRecorder::shared().records().size(), 4u);
    for (const auto& record : platform::AnimationRecorder::shared().records()) EXPECT_EQ(record.duration, 0.2);
    for (const auto& bar : row->timerBars()) {  // finished, current and later bars alike
        // The first colour goes to the fill, the second to the track behind it.
        EXPECT_EQ(bar->timeline, (Timeline{"#ff000080", "#00ff0040"}));
        EXPECT_EQ(bar->barView()->backgroundColor(), UIColor::colorWithRGBA("#ff000080"));
        EXPECT_EQ(bar->container()->backgroundColor(), UIColor::colorWithRGBA("#00ff0040"));
    }
}

} // namespace
} // namespace kestrevane
