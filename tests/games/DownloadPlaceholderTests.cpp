// The download placeholder on the virtual clock, with and without the animation module.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/DownloadPlaceholder.h"
#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/platform/runtime/AnimationModuleStandIn.h"

namespace kestrevane::testing {

namespace {

// The bytes are an empty JSON object and hold no frame count, so the 240 frames the tests below
// reckon with do not come from this data.
const Data kSplashAnimation{'{', '}'};

// Expected share of the way covered after the given number of timer periods, on a curve that
// starts fast and slows towards the end. The tests below put the full duration at 15 periods, so
// step 5 gives t = 1/3 and 1 - (2/3)² = 5/9.
double easedStep(int step) {
    // The cap at 1 matters because the parabola turns back after its peak: an uncapped t of 2
    // would give 0 instead of 1.
    const double t = std::min(step * DownloadPlaceholder::animationUpdateInterval / DownloadPlaceholder::animationDuration, 1.0);
    return 1 - (1 - t) * (1 - t);
}

// Keeps a copy of each logged object so a test can check texts and their order afterwards.
class PlaceholderLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    // Ignores the request, so level() goes on reporting all whatever is set.
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        std::lock_guard lock(mutex_);
        records_.push_back(object);
    }
    // Returns a copy taken under the lock, so a test can iterate over it even if more is logged
    // meanwhile.
    std::vector<KSVLogObject> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    // Mutable because the const records() has to lock it too.
    mutable std::mutex mutex_;
    std::vector<KSVLogObject> records_;
};

} // namespace

class DownloadPlaceholderTest : public ::testing::Test {
protected:
    // The tint and logger are in place before a test creates its placeholder, because creation
    // already logs and the plain view is expected in this tint.
    void SetUp() override {
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        Kestrevane::shared().gamePlaceholderTint = platform::Color::red();
        logs = std::make_shared<PlaceholderLogRecorder>();
        Kestrevane::shared().setLogger(logs);
    }
    // The queue is shared between tests, so leftover work is discarded rather than run: finish
    // callbacks capture test locals by reference, and those are gone by now. The fresh shared
    // object drops this test's tint and logger.
    void TearDown() override {
        module.reset();
        platform::MainQueue::shared().discardPending();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
    }

    // A placeholder showing a loaded animation of the module.
    std::shared_ptr<DownloadPlaceholder> animatedPlaceholder(AnimationModuleOptions options = {}) {
        // The module has to exist before create(), which looks for it while building the view.
        module = std::make_unique<AnimationModuleStandIn>(options);
        auto placeholder = DownloadPlaceholder::create(platform::Rect(0, 0, 320, 480));
        placeholder->setAnimationData(kSplashAnimation);
        return placeholder;
    }
    // Moves the clock one timer period at a time.
    static void steps(int count) {
        for (int i = 0; i < count; ++i) platform::MainQueue::shared().advance(DownloadPlaceholder::animationUpdateInterval);
    }
    static void pump() { platform::MainQueue::shared().runUntilIdle(); }

    // Stays null until a test makes one; a null module is the case without animation support.
    std::unique_ptr<AnimationModuleStandIn> module;
    std::shared_ptr<PlaceholderLogRecorder> logs;
};

TEST_F(DownloadPlaceholderTest, PlainViewShowsWholePercentWithinZeroToHundred) {
    ::testing::internal::CaptureStdout();
    // Stdout is captured around creation to show that the failed lookup is reported through the
    // logger and not printed.
    auto placeholder = DownloadPlaceholder::create(platform::Rect(0, 0, 320, 480));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto records = logs->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const KSVLogObject& record) { return record.warning == "No lottieClass"; }));

    ASSERT_NE(placeholder->progressLabel(), nullptr);
    ASSERT_NE(placeholder->activityIndicator(), nullptr);
    EXPECT_TRUE(placeholder->activityIndicator()->isAnimating());
    EXPECT_EQ(placeholder->activityIndicator()->color(), platform::Color::red());
    EXPECT_EQ(placeholder->progressLabel()->textColor(), platform::Color::red());

    struct Row {
        double progress;
        const char* shown;
    };
    // The percentage is cut, not rounded: 0.456 gives 45.6 and shows 45. Finite values are clamped
    // to 0 to 100, so 3.0 shows 100, while infinity and NaN count as no progress. The 1e300 row is
    // a percentage that fits no integer type.
    const Row rows[] = {
        {0.456, "45%"},
        {-1, "0%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {std::numeric_limits<double>::infinity(), "0%"},
        {1.0, "100%"},
        {3.0, "100%"},
        {1e300, "100%"},
    };
    for (const auto& row : rows) {
        placeholder->setProgress(row.progress);
        EXPECT_EQ(placeholder->progressLabel()->text(), row.shown) << "progress " << row.progress;
    }
}

TEST_F(DownloadPlaceholderTest, EachBuildLogsWhetherTheModuleIsConnected) {
    auto plain = DownloadPlaceholder::create();
    module = std::make_unique<AnimationModuleStandIn>();
    auto animated = DownloadPlaceholder::create();

    // Without the module the bridge's failed lookup comes first.
    auto records = logs->records();
    // Stops the test here on a wrong count, since the indexing below would read past the end.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].warning, "No lottieClass");
    EXPECT_EQ(records[1].warning, "Lottie doesn`t connect");
    EXPECT_EQ(records[1].data.level, KSVLogLevel::initializ);
    EXPECT_EQ(records[2].message, "Lottie is connected");
}

TEST_F(DownloadPlaceholderTest, ModuleThatIsNotConnectedLeavesThePlainView) {
    module = std::make_unique<AnimationModuleStandIn>(AnimationModuleOptions{.connected = false});
    auto placeholder = DownloadPlaceholder::create();
    placeholder->setAnimationData(kSplashAnimation);
    // The plain view shows progress as given; the offset of 0.25 seen with animations does not
    // apply.
    placeholder->setProgress(0.5);

    EXPECT_FALSE(LottieBridge::isLottieView(placeholder->view()));
    ASSERT_NE(placeholder->progressLabel(), nullptr);
    EXPECT_EQ(placeholder->progressLabel()->text(), "50%");
    EXPECT_TRUE(module->views().empty());
}

TEST_F(DownloadPlaceholderTest, AnimationEasesFromTheReachedPositionToTheTargetThenStays) {
    auto placeholder = animatedPlaceholder();
    auto view = module->lastView();
    ASSERT_EQ(placeholder->view(), std::static_pointer_cast<platform::View>(view));
    ASSERT_EQ(view->animations().size(), 1u);

    // In these tests the target trails the progress by 0.25: 0.25 gives 0, 0.75 gives 0.5 and 1.0
    // gives 0.75.
    placeholder->setProgress(0.25);
    EXPECT_EQ(placeholder->targetProgress(), 0);
    placeholder->setProgress(0.75);
    EXPECT_EQ(placeholder->targetProgress(), 0.5);
    pump(); // the step starts from the main queue
    steps(20);

    const auto& frames = view->frames();
    // Guards the indexing below, which reaches frames[14].
    ASSERT_GE(frames.size(), 15u);
    // Each period sets one frame, so step n is at index n - 1. For step 5 the eased share is 5/9,
    // and 240 * 0.5 * 5/9 is about frame 66.7.
    for (int step : {1, 5, 10, 15}) {
        EXPECT_NEAR(frames[step - 1], 240 * 0.5 * easedStep(step), 1e-6) << "step " << step;
    }
    const std::size_t framesAtEnd = frames.size();
    EXPECT_NEAR(frames.back(), 120, 1e-6);
    EXPECT_FALSE(placeholder->isAnimating());
    EXPECT_EQ(placeholder->currentProgress(), 0.5);

    steps(10);
    EXPECT_EQ(view->frames().size(), framesAtEnd) << "a finished step sets no more frames";

    placeholder->setProgress(1.0); // target 0.75: the next step starts where the last ended
    pump();
    steps(1);
    // One period in, the eased share is 1 - (14/15)², about 0.129, so the frame is 240 * (0.5 +
    // 0.032), about 127.7.
    EXPECT_NEAR(view->frames().back(), 240 * (0.5 + easedStep(1) * 0.25), 1e-6);
}

TEST_F(DownloadPlaceholderTest, NewTargetDuringAStepKeepsTheStepsClock) {
    auto placeholder = animatedPlaceholder();
    auto view = module->lastView();
    placeholder->setProgress(0.75);
    pump();
    steps(5);

    // Moves the target from 0.5 to 1.0 with 5 of the 15 periods used.
    placeholder->setProgress(1.25);
    pump();
    steps(1);
    // At step 6 t is 0.4 and the eased share 0.64, so the frame jumps from about 66.7 to 153.6. A
    // restarted clock would give a much lower frame.
    EXPECT_NEAR(view->frames().back(), 240 * easedStep(6), 1e-6) << "the step heads for 1.0 from its old start";
    // 5 + 1 + 9 makes the 15 periods of the original step, so the new target does not lengthen it.
    steps(9);
    EXPECT_NEAR(view->frames().back(), 240, 1e-6);
    EXPECT_FALSE(placeholder->isAnimating());
}

TEST_F(DownloadPlaceholderTest, ProgressIsDroppedUntilTheAnimationIsLoaded) {
    auto placeholder = animatedPlaceholder({.loadsAtOnce = false});
    auto view = module->lastView();
    placeholder->setProgress(0.75);
    pump();
    steps(20);
    EXPECT_EQ(placeholder->targetProgress(), 0);
    EXPECT_TRUE(view->frames().empty());

    view->finishLoading();
    // Sent again because the earlier value was dropped, not stored for later.
    placeholder->setProgress(0.75);
    EXPECT_EQ(placeholder->targetProgress(), 0.5);
}

TEST_F(DownloadPlaceholderTest, FinishingANonLoopingAnimationGoesToTheLastFrameFirst) {
    auto placeholder = animatedPlaceholder();
    auto view = module->lastView();
    int finished = 0;
    placeholder->finishAnimationWith([&finished] { ++finished; });
    EXPECT_EQ(placeholder->targetProgress(), 1.0);

    // One period short of the full duration, so the callback must still be waiting.
    steps(14);
    EXPECT_EQ(finished, 0);
    steps(1);
    EXPECT_EQ(finished, 1);
    EXPECT_NEAR(view->frames().back(), 240, 1e-6);
    // Runs on well past the end to catch a callback that fires twice.
    steps(50);
    EXPECT_EQ(finished, 1);
}

TEST_F(DownloadPlaceholderTest, LoopingAnimationFinishesOnlyAfterItsLeastTime) {
    auto placeholder = animatedPlaceholder({.loops = true, .reportsAtOnce = false});
    // Given in milliseconds: 3000 is the 3 s checked below.
    placeholder->setMinTime(3000);
    auto view = module->lastView();
    platform::MainQueue::shared().advance(1);
    ASSERT_TRUE(view->reportLoaded());
    EXPECT_TRUE(placeholder->isLottieLoop());

    platform::MainQueue::shared().advance(1);
    std::vector<std::string> finished;
    placeholder->finishAnimationWith([&finished] { finished.push_back("first"); });
    placeholder->finishAnimationWith([&finished] { finished.push_back("second"); });
    // The loop was reported at 1 s and the finishes were asked for at 2 s, so they are due at 4 s.
    // This stops at 3.99 s and the next advance reaches 4.01 s. Counting from creation would end
    // at 3 s, and counting from the request at 5 s.
    platform::MainQueue::shared().advance(1.99);
    EXPECT_TRUE(finished.empty());
    platform::MainQueue::shared().advance(0.02);
    EXPECT_EQ(finished, (std::vector<std::string>{"first", "second"})) << "3 s after the loop was reported";

    placeholder->finishAnimationWith([&finished] { finished.push_back("late"); });
    EXPECT_EQ(finished.back(), "late") << "once the least time is over a finish runs at once";
    platform::MainQueue::shared().advance(10);
    EXPECT_EQ(finished.size(), 3u);
}

TEST_F(DownloadPlaceholderTest, WaitingFinishStillRunsWhenThePlaceholderGoes) {
    auto placeholder = animatedPlaceholder({.loops = true});
    int finished = 0;
    placeholder->finishAnimationWith([&finished] { ++finished; });
    // Gives up the test's own reference while the callback is still pending; it has to run exactly
    // once all the same.
    placeholder.reset();
    platform::MainQueue::shared().advance(5);
    EXPECT_EQ(finished, 1);
}

TEST_F(DownloadPlaceholderTest, WithoutAnAnimationFinishRunsAtOnce) {
    auto placeholder = DownloadPlaceholder::create();
    int finished = 0;
    placeholder->finishAnimationWith([&finished] { ++finished; });
    // Checked without moving the clock or running the queue, so the callback must run inside the
    // call itself.
    EXPECT_EQ(finished, 1);
}

TEST_F(DownloadPlaceholderTest, NoAnimationAfterAnAnimationRestoresThePlainView) {
    auto placeholder = animatedPlaceholder();
    ASSERT_TRUE(LottieBridge::isLottieView(placeholder->view()));

    // An empty optional takes the animation away, and the label and indicator must come back
    // working, not merely present.
    placeholder->setAnimationData(std::nullopt);

    EXPECT_FALSE(placeholder->isLottieData());
    EXPECT_FALSE(LottieBridge::isLottieView(placeholder->view()));
    ASSERT_NE(placeholder->progressLabel(), nullptr);
    ASSERT_NE(placeholder->activityIndicator(), nullptr);
    EXPECT_TRUE(placeholder->activityIndicator()->isAnimating());
    EXPECT_EQ(placeholder->subviews().size(), 1u) << "the animation view left the placeholder";
    placeholder->setProgress(0.5);
    EXPECT_EQ(placeholder->progressLabel()->text(), "50%");
}

TEST_F(DownloadPlaceholderTest, ResetOfALoopingAnimationGoesToFrameZeroAndPlays) {
    auto placeholder = animatedPlaceholder({.loops = true});
    auto view = module->lastView();

    placeholder->resetProgress();

    ASSERT_FALSE(view->frames().empty());
    EXPECT_EQ(view->frames().back(), 0);
    EXPECT_EQ(view->playCount(), 1u);
}

TEST_F(DownloadPlaceholderTest, ModuleWithoutAViewLeavesAnEmptyPlaceholder) {
    // The module is connected but yields no view, and there is no fallback to the plain one, so
    // the label is missing as well.
    auto placeholder = animatedPlaceholder({.makesViews = false});
    EXPECT_EQ(placeholder->view(), nullptr);
    EXPECT_TRUE(placeholder->subviews().empty());
    // With a loaded animation 0.9 would give a target of 0.65; here it must be ignored without a
    // crash.
    placeholder->setProgress(0.9);
    pump();
    steps(20);
    EXPECT_EQ(placeholder->targetProgress(), 0);
    EXPECT_EQ(placeholder->progressLabel(), nullptr);
}

} // namespace kestrevane::testing
