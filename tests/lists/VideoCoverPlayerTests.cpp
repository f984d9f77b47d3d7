// The cover video layer playing real films on the virtual clock: frames are paced by the one
// clock on the shared decoding queue, so each test moves time one frame interval at a time
// and lets the queue (which decodes for real) and the main queue run what that released.
// The colour films show one colour a second (testing/VideoFixtures.h) at 25 frames a second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/KSVVideoPlayer.h"
#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "testing/ProcessTree.h"
#include "testing/VideoFixtures.h"
#include "testing/platform/media/MovieFixtures.h"

namespace kestrevane::testing {
namespace {

using platform::SampleBufferDisplayLayer;
using Entry = SampleBufferDisplayLayer::Entry;

constexpr double kFilmInterval = 0.04; // 25 frames a second
constexpr std::uint64_t kFilmFrames = 100;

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

    static bool decodes() { return std::string(platform::VideoFrameSource::backend()) == "gstreamer"; }
    static platform::URL film(Film which) {
        std::string why;
        const std::string path = filmPath(which, &why);
        EXPECT_FALSE(path.empty()) << why;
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
    // After `seconds` more, nothing of any player is left on the clock or on the queue, and
    // no source is open.
    static bool pumpsEndWithin(double seconds) {
        step(seconds);
        return !platform::Clock::shared().nextDue() && platform::VideoFrameSource::liveSources() == 0;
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
    // Whether the layer shows the colour film's frame `index`: its time, and (where the build
    // decodes) a picture of that second's colour.
    static ::testing::AssertionResult showsFilmFrame(const SampleBufferDisplayLayer& layer, std::uint64_t index) {
        const auto& frame = layer.displayedFrame();
        if (!frame) return ::testing::AssertionFailure() << "no frame shown, wanted " << index;
        if (frame->index != index) return ::testing::AssertionFailure() << "frame " << frame->index << " shown, wanted " << index;
        if (std::abs(frame->presentationTime - index * kFilmInterval) > 0.001)
            return ::testing::AssertionFailure() << "frame " << index << " is at " << frame->presentationTime << " s";
        if (!decodes()) return ::testing::AssertionSuccess();
        if (!frame->picture) return ::testing::AssertionFailure() << "frame " << index << " has no picture";
        const auto colour = centreColourOf(*frame->picture);
        if (!looksLike(colour, filmColourAt(index * kFilmInterval)))
            return ::testing::AssertionFailure() << "frame " << index << " shows b" << int(colour.blue) << " g"
                                                 << int(colour.green) << " r" << int(colour.red);
        return ::testing::AssertionSuccess();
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

TEST_F(VideoCoverPlayer, TheFrameIntervalFollowsTheNominalRateOr30) {
    const struct {
        double rate;
        std::uint32_t microseconds;
    } cases[] = {{0, 33333}, {-1, 33333}, {30, 33333}, {25, 40000}, {24, 41666}, {60, 16666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(KSVVideoPlayer::frameIntervalMicroseconds(c.rate), c.microseconds);
    }
}

// The first frame shows at once, every later one a frame interval after the one before, each
// with its picture; a film that states no rate plays at 30 frames a second.
TEST_F(VideoCoverPlayer, PacesTheFilmsFramesAtItsRate) {
    const struct {
        const char* label;
        Film film;
        double interval;
        bool needsDecoder;
    } cases[] = {
        {"H.264 at 25 fps", Film::h264Mp4, 0.04, false},
        {"VP8 at 25 fps", Film::vp8Webm, 0.04, true},
        {"no stated rate: 30 fps", Film::vp8WebmWithoutRate, 1.0 / 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsDecoder && !decodes()) continue;
        auto layer = KSVVideoPlayerLayer::create();
        layer->play(film(c.film));
        settle();
        EXPECT_TRUE(showsFilmFrame(*layer, 0));
        step(c.interval * 0.99);
        EXPECT_EQ(shownIndex(*layer), 0u) << "too early";
        // Frame n is due n intervals after the first, whenever the queue ran the one before.
        for (std::uint64_t frame = 1; frame <= 3; ++frame) {
            step(c.interval * 0.02);
            EXPECT_TRUE(showsFilmFrame(*layer, frame));
            step(c.interval * 0.98);
            EXPECT_EQ(shownIndex(*layer), frame) << "too early";
        }
        layer->stop();
        EXPECT_TRUE(pumpsEndWithin(c.interval));
    }
}

// Each second of the film shows its colour when its frames come, through the whole film; the
// last frame is followed by the removal of the picture and the first frame again.
TEST_F(VideoCoverPlayer, ShowsTheFilmsColoursAtTheirTimesAndLoops) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->play(film(Film::h264Mp4WithSound));
    settle();
    for (std::uint64_t frame = 0; frame < kFilmFrames; ++frame) {
        ASSERT_TRUE(showsFilmFrame(*layer, frame));
        if (frame + 1 < kFilmFrames) step(kFilmInterval);
    }
    const auto flushesBefore = layer->flushCount();
    step(kFilmInterval);
    EXPECT_EQ(layer->flushCount(), flushesBefore + 1);
    const auto& history = layer->history();
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(history[history.size() - 3].frame->index, kFilmFrames - 1);
    EXPECT_EQ(history[history.size() - 2].kind, Entry::Kind::flush);
    // The record keeps timing only: no picture stays alive in it.
    for (const auto& entry : history) {
        if (entry.frame) {
            EXPECT_FALSE(entry.frame->picture);
        }
    }
    EXPECT_TRUE(showsFilmFrame(*layer, 0));
    step(kFilmInterval);
    EXPECT_TRUE(showsFilmFrame(*layer, 1));
    layer->stop();
    EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
}

// Stopping (or dropping the layer) removes the picture at once, lets no frame already on its
// way through, and the pump ends at its next frame with its decoder.
TEST_F(VideoCoverPlayer, StopTakesEffectWithinOneInterval) {
    for (bool releaseLayer : {false, true}) {
        SCOPED_TRACE(releaseLayer ? "layer released" : "stop");
        auto layer = KSVVideoPlayerLayer::create();
        std::weak_ptr<KSVVideoPlayerLayer> weak = layer;
        layer->play(film(Film::h264Mp4));
        settle();
        // Frame 1 is decoded and on its way to the main queue when playback stops.
        platform::MainQueue::shared().advance(kFilmInterval);
        KSVVideoPlayer::videoReaderQueue().sync([] {});
        const auto framesBefore = layer->enqueuedCount();
        if (releaseLayer) {
            layer.reset();
            EXPECT_TRUE(weak.expired());
        } else {
            layer->stop();
            EXPECT_FALSE(layer->displayedFrame());
        }
        EXPECT_EQ(platform::VideoFrameSource::liveSources(), 1u) << "the pump ends at its next frame, not before";
        EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
        if (layer) {
            EXPECT_EQ(layer->enqueuedCount(), framesBefore);
            EXPECT_FALSE(layer->displayedFrame());
        }
    }
}

TEST_F(VideoCoverPlayer, PlayReplacesTheVideoWithoutLettingOldFramesThrough) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->play(film(Film::h264Mp4));
    settle();
    for (int i = 0; i < 30; ++i) step(kFilmInterval); // the first film is in its green second
    platform::MainQueue::shared().advance(kFilmInterval);
    KSVVideoPlayer::videoReaderQueue().sync([] {}); // its frame 31 is on its way
    // Whether that frame reached the layer before the new video depends on the threads; none
    // of the first video's frames may reach it after.
    const auto shownBefore = layer->history().size();
    layer->play(film(Film::h264Mp4WithSound));
    settle();
    EXPECT_TRUE(showsFilmFrame(*layer, 0));
    // The old pump ends at its next frame without touching the new picture.
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
        step(kFilmInterval);
        EXPECT_TRUE(showsFilmFrame(*layer, frame));
    }
    const auto history = layer->history();
    for (std::size_t i = shownBefore; i < history.size(); ++i) {
        if (history[i].kind == Entry::Kind::frame) {
            EXPECT_LE(history[i].frame->index, 3u);
        }
    }
    layer->stop();
    EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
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

        playing->play(film(Film::h264Mp4));
        settle();
        step(kFilmInterval);
        step(kFilmInterval);
        EXPECT_EQ(shownIndex(*playing), 2u);

        center.post(platform::Application::didEnterBackgroundNotification);
        EXPECT_FALSE(playing->displayedFrame());
        EXPECT_TRUE(pumpsEndWithin(kFilmInterval)) << "nothing decodes in the background";

        center.post(platform::Application::willEnterForegroundNotification);
        settle();
        EXPECT_TRUE(showsFilmFrame(*playing, 0));
        EXPECT_EQ(idle->enqueuedCount(), 0u);
        EXPECT_FALSE(idle->displayedFrame());

        // A stopped layer is not woken by the foreground; restart plays the last video again.
        playing->stop();
        center.post(platform::Application::didEnterBackgroundNotification);
        center.post(platform::Application::willEnterForegroundNotification);
        EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
        EXPECT_FALSE(playing->displayedFrame());
        playing->restart();
        settle();
        EXPECT_TRUE(showsFilmFrame(*playing, 0));
        playing->stop();
        EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
    }
}

TEST_F(VideoCoverPlayer, FramesWaitForALayerThatIsReady) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->setReadyForMoreMediaData(false);
    layer->play(film(Film::h264Mp4));
    settle();
    step(kFilmInterval);
    EXPECT_EQ(layer->enqueuedCount(), 0u);
    layer->setReadyForMoreMediaData(true);
    step(kFilmInterval);
    EXPECT_EQ(frameIndexes(*layer), (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(showsFilmFrame(*layer, 2));
    layer->stop();
}

// A main thread that falls behind holds the film back: the frame on its way waits for it, no
// further frame is read meanwhile (no picture piles up behind it), and the film goes on from
// that frame once the main queue ran.
TEST_F(VideoCoverPlayer, AMainThreadThatFallsBehindHoldsTheFilmBack) {
    auto layer = KSVVideoPlayerLayer::create();
    layer->play(film(Film::h264Mp4));
    settle();
    for (int i = 0; i < 5; ++i) {
        // Time moves and the decoding queue runs, but the main queue does not.
        platform::Clock::shared().setVirtualUptime(platform::Clock::shared().uptime() + kFilmInterval);
        platform::Clock::shared().fireDueEntries();
        KSVVideoPlayer::videoReaderQueue().sync([] {});
    }
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(frameIndexes(*layer), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(showsFilmFrame(*layer, 1));
    step(kFilmInterval);
    EXPECT_TRUE(showsFilmFrame(*layer, 2));
    layer->stop();
    EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
}

// Nothing is shown and nothing keeps running for a file that has no video to decode.
TEST_F(VideoCoverPlayer, UnplayableFilesShowNothingAndLeaveNothingRunning) {
    std::string why;
    const std::string cut = cutFilmPath(Film::h264Mp4, 700, &why);
    ASSERT_FALSE(cut.empty()) << why;
    const struct {
        const char* label;
        platform::URL url;
    } cases[] = {
        {"sound only", film(Film::soundOnlyMp4)},
        {"cut inside its movie header", platform::URL::fileURL(cut)},
        {"not a video", file("text.mp4", dataFromString("plain text"))},
        {"missing file", platform::URL::fileURL(dir_ + "/absent.mp4")},
        {"remote address", *platform::URL::make("https://cdn.example.test/cover.mp4")},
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

// A cover cell that plays a video and is let go (leaving its list) leaves no decoder, no
// decoding thread and nothing on the clock a frame interval later.
TEST_F(VideoCoverPlayer, ACellLetGoLeavesNoDecoderOrThreadBehind) {
    {
        // Warms GStreamer up: what its start makes stays for the process.
        auto layer = KSVVideoPlayerLayer::create();
        layer->play(film(Film::h264Mp4));
        settle();
    }
    ASSERT_TRUE(pumpsEndWithin(kFilmInterval));
    const std::size_t threadsBefore = threadsOf(::getpid()).size();
    auto cell = std::make_shared<StoryCell>(platform::Rect(0, 0, 90, 160));
    cell->setVideoURL(film(Film::h264Mp4WithSound));
    settle();
    step(kFilmInterval);
    ASSERT_TRUE(cell->videoDisplayLayer);
    EXPECT_TRUE(showsFilmFrame(*cell->videoDisplayLayer, 1));
    EXPECT_EQ(platform::VideoFrameSource::liveSources(), 1u);
    cell.reset();
    EXPECT_TRUE(pumpsEndWithin(kFilmInterval));
    EXPECT_EQ(threadsOf(::getpid()).size(), threadsBefore);
}

} // namespace
} // namespace kestrevane::testing
