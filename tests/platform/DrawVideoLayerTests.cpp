// Video layers in a drawing: the picture a layer shows, placed by its video gravity and kept
// inside the layer; a decoded film frame drawn as it decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/draw/ViewRenderer.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "testing/VideoFixtures.h"
#include "testing/platform/draw/PictureProbe.h"
#include "tests/platform/UiTestSupport.h"

namespace {

using namespace kestrevane;
using namespace kestrevane::platform;
using kestrevane::testing::boxOf;
using kestrevane::testing::colorAt;
using kestrevane::testing::colorNear;
using kestrevane::testing::shareNear;

// A picture held in memory: the left half one colour, the right half another, with rows
// longer than the pixels need (as decoders often hand them out); in BGRA, or in I420 as
// decoders make it (limited range, BT.601).
struct HalvesPicture : VideoPicture {
    std::vector<std::uint8_t> storage;
    HalvesPicture(int w, int h, Color left, Color right, Format layout = Format::bgra) {
        format = layout;
        width = w;
        height = h;
        auto byte = [](double value) { return static_cast<std::uint8_t>(value + 0.5); };
        if (layout == Format::bgra) {
            stride = static_cast<std::size_t>(w) * 4 + 64;
            storage.assign(stride * static_cast<std::size_t>(h), 0x55);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const Color& c = x < w / 2 ? left : right;
                    std::uint8_t* p = storage.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                    p[0] = byte(c.b * 255);
                    p[1] = byte(c.g * 255);
                    p[2] = byte(c.r * 255);
                    p[3] = 255;
                }
            }
            bytes = storage.data();
            return;
        }
        stride = static_cast<std::size_t>(w) + 48;
        chromaStride = static_cast<std::size_t>((w + 1) / 2) + 16;
        const std::size_t chromaRows = static_cast<std::size_t>((h + 1) / 2);
        const std::size_t lumaBytes = stride * static_cast<std::size_t>(h), chromaBytes = chromaStride * chromaRows;
        storage.assign(lumaBytes + 2 * chromaBytes, 0x55);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Color& c = x < w / 2 ? left : right;
                storage[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
                    byte(16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b);
                if (y % 2 != 0 || x % 2 != 0) continue;
                const std::size_t at = static_cast<std::size_t>(y / 2) * chromaStride + static_cast<std::size_t>(x / 2);
                storage[lumaBytes + at] = byte(128 - 37.797 * c.r - 74.203 * c.g + 112 * c.b);
                storage[lumaBytes + chromaBytes + at] = byte(128 + 112 * c.r - 93.786 * c.g - 18.214 * c.b);
            }
        }
        bytes = storage.data();
        blueDifference = storage.data() + lumaBytes;
        redDifference = storage.data() + lumaBytes + chromaBytes;
    }
};

class DrawVideoLayer : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!ViewRenderer::isAvailable()) GTEST_SKIP() << "the library was built without drawing";
    }
    static RenderedImage draw(const View& view, double scale = 1) {
        RenderOptions options;
        options.scale = scale;
        auto result = ViewRenderer::render(view, options);
        if (result.isFailure()) {
            ADD_FAILURE() << "render failed: " << result.error().message;
            return RenderedImage(0, 0, {});
        }
        return std::move(result).value();
    }
    // A white 100 × 100 root with a video layer at (20, 20, 60, 60) showing `frame`.
    static std::shared_ptr<View> screen(const VideoFrame& frame, LayerVideoGravity gravity) {
        auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
        root->setBackgroundColor(Color::white());
        auto layer = SampleBufferDisplayLayer::create();
        layer->setFrame(Rect(20, 20, 60, 60));
        layer->setVideoGravity(gravity);
        layer->enqueue(frame);
        root->layer()->addSublayer(layer);
        return root;
    }
};

bool pictureRed(const Color& c) { return colorNear(c, Color::red(), 0.1); }
bool pictureBlue(const Color& c) { return colorNear(c, Color::blue(), 0.1); }
bool pictureShown(const Color& c) { return pictureRed(c) || pictureBlue(c); }

// Both layouts, drawn at one and two pixels a point (an I420 picture is converted at the size it
// shows at in pixels).
TEST_F(DrawVideoLayer, ThePictureFollowsTheGravityInsideTheLayer) {
    const struct {
        const char* name;
        LayerVideoGravity gravity;
        Rect picture; // where the whole picture lies, in the root's points
        double split; // where red gives way to blue
    } cases[] = {
        {"stretched", LayerVideoGravity::resize, Rect(20, 20, 60, 60), 50},
        {"fitted", LayerVideoGravity::resizeAspect, Rect(20, 35, 60, 30), 50},
        // 120 × 60 centred on the layer, cropped to it.
        {"filled and cropped", LayerVideoGravity::resizeAspectFill, Rect(20, 20, 60, 60), 50},
    };
    for (const auto layout : {VideoPicture::Format::bgra, VideoPicture::Format::i420}) {
        SCOPED_TRACE(layout == VideoPicture::Format::bgra ? "BGRA" : "I420");
        auto picture = std::make_shared<HalvesPicture>(40, 20, Color::red(), Color::blue(), layout);
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE("scale " + std::to_string(scale));
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                const auto drawn = draw(*screen(VideoFrame{0, 0, 0.04, picture}, c.gravity), scale);
                const Rect shown = boxOf(drawn, pictureShown);
                EXPECT_NEAR(shown.minX(), c.picture.minX(), 1);
                EXPECT_NEAR(shown.minY(), c.picture.minY(), 1);
                EXPECT_NEAR(shown.maxX(), c.picture.maxX(), 1);
                EXPECT_NEAR(shown.maxY(), c.picture.maxY(), 1);
                const Rect red = boxOf(drawn, pictureRed);
                EXPECT_NEAR(red.maxX(), c.split, 1);
                EXPECT_GT(shareNear(drawn, Rect(c.picture.minX() + 1, c.picture.minY() + 1, c.split - c.picture.minX() - 2,
                                                c.picture.height() - 2),
                                    Color::red(), 0.1),
                          0.98);
                // Outside the layer the root stays white, even where a filled picture reaches.
                EXPECT_TRUE(colorNear(colorAt(drawn, 10, 50), Color::white()));
                EXPECT_TRUE(colorNear(colorAt(drawn, 90, 50), Color::white()));
            }
        }
    }
}

TEST_F(DrawVideoLayer, AFrameWithoutAPictureIsBlackAndNoFrameIsNothing) {
    const auto blank = draw(*screen(VideoFrame{0, 0, 0.04, nullptr}, LayerVideoGravity::resizeAspectFill));
    EXPECT_GT(shareNear(blank, Rect(21, 21, 58, 58), Color::black()), 0.99);
    auto root = screen(VideoFrame{0, 0, 0.04, nullptr}, LayerVideoGravity::resizeAspectFill);
    static_cast<SampleBufferDisplayLayer&>(*root->layer()->sublayers().back()).flushAndRemoveImage();
    EXPECT_GT(shareNear(draw(*root), Rect(0, 0, 100, 100), Color::white()), 0.99);
}

// A frame decoded from a film is drawn with the film's colour of its second.
TEST_F(DrawVideoLayer, ADecodedFilmFrameIsDrawnAsItDecoded) {
    if (std::string(VideoFrameSource::backend()) != "gstreamer") GTEST_SKIP() << "the build decodes no video";
    std::string why;
    const std::string path = kestrevane::testing::filmPath(kestrevane::testing::Film::vp8Webm, &why);
    ASSERT_FALSE(path.empty()) << why;
    auto opened = VideoFrameSource::open(path);
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    std::optional<VideoFrame> frame;
    for (int i = 0; i <= 30; ++i) frame = opened.value()->nextFrame(); // frame 30: the green second
    ASSERT_TRUE(frame && frame->picture);
    const auto drawn = draw(*screen(*frame, LayerVideoGravity::resizeAspectFill));
    EXPECT_GT(shareNear(drawn, Rect(21, 21, 58, 58), Color::green(), 0.1), 0.98);
    EXPECT_TRUE(colorNear(colorAt(drawn, 10, 10), Color::white()));
}

} // namespace
