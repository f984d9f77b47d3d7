// The cover video layer on the virtual clock: frames are paced by the one clock on the shared
// decoding queue, so each test moves time one frame interval at a time and lets the queue and
// the main queue run what that released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayer.h"
#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "testing/platform/media/MovieFixtures.h"

namespace kestrevane::testing {
namespace {

using platform::SampleBufferDisplayLayer;
using Entry = SampleBufferDisplayLayer::Entry;

class VideoCoverPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrevane-covers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        settle();
        std::filesystem::remove_all(dir_);
    }

    // A movie of `frames` frames at `timescale / delta` frames per second (delta 0: a rate
    // the file does not tell).
    platform::URL movie(const std::string& name, std::uint32_t frames, std::uint32_t timescale, std::uint32_t delta) {
        const std::string path = dir_ + "/" + name;
        MovieFixtures::write(path, MovieFixtures::videoMovie(frames, timescale, delta));
        return platform::URL::fileURL(path);
    }
    platform::URL file(const std::string& name, const Data& bytes) {
        const std::string path = dir_ + "/" + name;
        MovieFixtures::write(path, bytes);
        return platform::URL::fileURL(path);
    }

    // Lets the decoding queue run what is due on it, then the main queue what that posted.
    static void settle() {
        for (int i = 0; i < 2; ++i) {
            KSVVideoPlayer::videoReaderQueue().sync([] {});
            platform::MainQueue::shared().runUntilIdle();
        }
    }
    static void step(double seconds) {
        platform::MainQueue::shared().advance(seconds);
        settle();
    }
    // After `seconds` more, nothing of any player is left on the clock or on the queue.
    static bool pumpsEndWithin(double seconds) {
        step(seconds);
        return !platform::Clock::shared().nextDue();
    }

    static std::vector<std::uint64_t> frameIndexes(const SampleBufferDisplayLayer& layer) {
        std::vector<std::uint64_t> out;
        for (const auto& entry : layer.history())
            if (entry.kind == Entry::Kind::frame) out.push_back(entry.frame->index);
        return out;
    }
    static std::uint64_t shownIndex(const SampleBufferDisplayLayer& layer) {
        return layer.displayedFrame() ? layer.displayedFrame()->index : ~std::uint64_t{0};
    }

    std::string dir_;
};

TEST_F(VideoCoverPlayer, LayerIsSetUpForCovers) {
    platform::Screen::main().setScale(2);
    auto layer = KSVVideoPlayerLayer::create();
    EXPECT_EQ(layer->videoGravity(), platform::LayerVideoGravity::resizeAspectFill);
    EXPECT_EQ(layer->contentsScale(), 2);
    platform::Screen::main().setScale(3);
}

// The first frame shows at once, every later one a frame interval after the one before.
TEST_F(VideoCoverPlayer, PacesFramesAtTheTrackRate) {
    const struct {
        const char* label;
        std::uint32_t timescale, delta;
        double interval;
    } cases[] = {
        {"no nominal rate: 30 fps", 600, 0, 0.033333},
        {"25 fps", 25, 1, 0.040000},
        {"24 fps", 600, 25, 0.041666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto layer = KSVVideoPlayerLayer::create();
        layer->play(movie("cover.mp4", 5, c.timescale, c.delta));
        settle();
        EXPECT_EQ(shownIndex(*layer), 0u);
        step(c.interval * 0.99);
        EXPECT_EQ(shownIndex(*layer), 0u) << "too early";
        // Frame n is due n intervals after the first, whenever the queue ran the one before.
        for (std::uint64_t frame = 1; frame <= 3; ++frame) {
            step(c.interval * 0.02);
            EXPECT_EQ(shownIndex(*layer), frame);
            step(c.interval * 0.98);
            EXPECT_EQ(shownIndex(*layer), frame) << "too early";
        }
        layer->stop();
        EXPECT_TRUE(pumpsEndWithin(c.interval));
    }
}

TEST_F(VideoCoverPlayer, LoopRemovesThePictureThenShowsTheFirstFrame) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->play(movie("loop.mp4", 3, 25, 1));
    settle();
    for (int i = 0; i < 3; ++i) step(0.04);
    const std::vector<Entry> expected{
        {Entry::Kind::flush, std::nullopt},  // play stops what played before
        {Entry::Kind::frame, platform::VideoFrame{0, 0.0, 0.04}},
        {Entry::Kind::frame, platform::VideoFrame{1, 0.04, 0.04}},
        {Entry::Kind::frame, platform::VideoFrame{2, 0.08, 0.04}},
        {Entry::Kind::flush, std::nullopt},
        {Entry::Kind::frame, platform::VideoFrame{0, 0.0, 0.04}},
    };
    EXPECT_EQ(std::vector<Entry>(layer->history().begin(), layer->history().end()), expected);
    step(0.04);
    EXPECT_EQ(shownIndex(*layer), 1u);
}

// Stopping (or dropping the layer) removes the picture at once, lets no frame already on its
// way through, and the pump ends at its next frame.
TEST_F(VideoCoverPlayer, StopTakesEffectWithinOneInterval) {
    for (bool releaseLayer : {false, true}) {
        SCOPED_TRACE(releaseLayer ? "layer released" : "stop");
        auto layer = KSVVideoPlayerLayer::create();
        std::weak_ptr<KSVVideoPlayerLayer> weak = layer;
        layer->play(movie("stop.mp4", 10, 25, 1));
        settle();
        // Frame 1 is decoded and on its way to the main queue when playback stops.
        platform::MainQueue::shared().advance(0.04);
        KSVVideoPlayer::videoReaderQueue().sync([] {});
        const auto framesBefore = layer->enqueuedCount();
        if (releaseLayer) {
            layer.reset();
            EXPECT_TRUE(weak.expired());
        } else {
            layer->stop();
            EXPECT_FALSE(layer->displayedFrame());
        }
        EXPECT_TRUE(pumpsEndWithin(0.04));
        if (layer) {
            EXPECT_EQ(layer->enqueuedCount(), framesBefore);
            EXPECT_FALSE(layer->displayedFrame());
        }
    }
}

TEST_F(VideoCoverPlayer, PlayReplacesTheVideoWithoutLettingOldFramesThrough) {
    auto layer = KSVVideoPlayerLayer::create();
    const auto first = movie("first.mp4", 10, 25, 1);   // frames of 0.04 s
    const auto second = movie("second.mp4", 10, 10, 1); // frames of 0.1 s
    layer->play(first);
    settle();
    platform::MainQueue::shared().advance(0.04);
    KSVVideoPlayer::videoReaderQueue().sync([] {}); // the first video's frame 1 is on its way
    // Whether that frame reached the layer before the new video depends on the threads; none
    // of the first video's frames may reach it after.
    const auto shownBefore = layer->history().size();
    layer->play(second);
    settle();
    ASSERT_TRUE(layer->displayedFrame());
    EXPECT_EQ(*layer->displayedFrame(), (platform::VideoFrame{0, 0.0, 0.1}));
    // The old pump ends at its next frame without touching the new picture.
    for (int i = 0; i < 2; ++i) step(0.04);
    const auto history = layer->history();
    for (std::size_t i = shownBefore; i < history.size(); ++i) {
        const auto& entry = history[i];
        if (entry.kind == Entry::Kind::frame) {
            EXPECT_NE(entry.frame->duration, 0.04) << "frame " << entry.frame->index;
        }
    }
    EXPECT_TRUE(layer->displayedFrame());
    step(0.1);
    EXPECT_EQ(*layer->displayedFrame(), (platform::VideoFrame{1, 0.1, 0.1}));
    layer->stop();
    EXPECT_TRUE(pumpsEndWithin(0.1));
}

// Whether the layer was made by `create()` or by its public constructor, the background stops
// it and the foreground starts it again from the beginning.
TEST_F(VideoCoverPlayer, BackgroundStopsAndForegroundStartsFromTheBeginning) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const struct {
        const char* label;
        std::function<std::shared_ptr<KSVVideoPlayerLayer>()> make;
    } ways[] = {
        {"made by create()", [] { return KSVVideoPlayerLayer::create(); }},
        {"made by its constructor", [] { return std::make_shared<KSVVideoPlayerLayer>(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        auto playing = way.make();
        auto idle = way.make();
        idle->restart(); // nothing played yet: nothing to restart
        settle();
        EXPECT_EQ(idle->enqueuedCount(), 0u);

        playing->play(movie("bg.mp4", 10, 25, 1));
        settle();
        step(0.04);
        step(0.04);
        EXPECT_EQ(shownIndex(*playing), 2u);

        center.post(platform::Application::didEnterBackgroundNotification);
        EXPECT_FALSE(playing->displayedFrame());
        EXPECT_TRUE(pumpsEndWithin(0.04)) << "nothing decodes in the background";

        center.post(platform::Application::willEnterForegroundNotification);
        settle();
        EXPECT_EQ(shownIndex(*playing), 0u);
        EXPECT_EQ(idle->enqueuedCount(), 0u);
        EXPECT_FALSE(idle->displayedFrame());

        // A stopped layer is not woken by the foreground; restart plays the last video again.
        playing->stop();
        center.post(platform::Application::didEnterBackgroundNotification);
        center.post(platform::Application::willEnterForegroundNotification);
        EXPECT_TRUE(pumpsEndWithin(0.04));
        EXPECT_FALSE(playing->displayedFrame());
        playing->restart();
        settle();
        EXPECT_EQ(shownIndex(*playing), 0u);
        playing->stop();
        EXPECT_TRUE(pumpsEndWithin(0.04));
    }
}

TEST_F(VideoCoverPlayer, FramesWaitForALayerThatIsReady) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->setReadyForMoreMediaData(false);
    layer->play(movie("busy.mp4", 10, 25, 1));
    settle();
    step(0.04);
    EXPECT_EQ(layer->enqueuedCount(), 0u);
    layer->setReadyForMoreMediaData(true);
    step(0.04);
    EXPECT_EQ(frameIndexes(*layer), (std::vector<std::uint64_t>{2}));
    layer->stop();
}

TEST_F(VideoCoverPlayer, UnplayableFilesShowNothingAndLeaveNothingRunning) {
    const struct {
        const char* label;
        platform::URL url;
    } cases[] = {
        {"no video track", file("sound.mp4", MovieFixtures::soundOnlyMovie())},
        {"not a movie", file("text.mp4", dataFromString("plain text"))},
        {"missing file", platform::URL::fileURL(dir_ + "/absent.mp4")},
        {"remote address", *platform::URL::make("https://cdn.example.test/cover.mp4")},
        {"a video without frames", movie("empty.mp4", 0, 25, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto layer = KSVVideoPlayerLayer::create();
        layer->play(c.url);
        EXPECT_TRUE(pumpsEndWithin(0));
        step(0.1);
        EXPECT_EQ(layer->enqueuedCount(), 0u);
        EXPECT_FALSE(layer->displayedFrame());
    }
}

} // namespace
} // namespace kestrevane::testing
