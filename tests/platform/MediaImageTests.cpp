/*
 * Decodes small PNG, JPEG, GIF and WebP pictures made in memory, whole and damaged, and checks
 * their sizes, scales, frames and errors. Image::decode returns a result that tells why it failed,
 * while Image::fromData answers the same bytes with a null pointer. Image::decode yields a still
 * picture even from an animation; AnimatedGif is what gives the frames and their delays. Named
 * images are shared by the whole process, so the test that replaces one puts the original back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "KestrevaneSDK/platform/media/AnimatedGif.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/media/ImageDecoder.h"
#include "KestrevaneSDK/platform/media/ImagePixels.h"
#include "tests/platform/MediaTestImages.h"

using namespace kestrevane;
using namespace kestrevane::platform;
using namespace kestrevane::testing::media;

namespace {

// The picture is made by a function, so the work is done inside the loop, under the trace that
// names the case.
struct DecodeCase {
    const char* label;
    std::function<Data()> make;
    ImageFormat format;
    double width;
    double height;
    std::size_t frames;
};

TEST(MediaImage, DecodesEachFormatToItsPixelSize) {
    // Width and height differ in each case, so swapping them would show. The second frame of the
    // animated GIF is only 3 by 1, yet the size expected is that of the 6 by 2 canvas.
    const DecodeCase cases[] = {
        {"png", [] { return makePng(7, 5); }, ImageFormat::png, 7, 5, 1},
        {"jpeg", [] { return makeJpeg(33, 17); }, ImageFormat::jpeg, 33, 17, 1},
        {"gif", [] { return makeGif(3, 4, {{3, 4, 10}}); }, ImageFormat::gif, 3, 4, 1},
        {"webp lossy", [] { return makeWebp(10, 6, false); }, ImageFormat::webp, 10, 6, 1},
        {"webp lossless", [] { return makeWebp(9, 11, true); }, ImageFormat::webp, 9, 11, 1},
        {"animated gif", [] { return makeGif(6, 2, {{6, 2, 5}, {3, 1, 5}}); }, ImageFormat::gif, 6, 2, 2},
        {"animated webp", [] { return makeAnimatedWebp(8, 4, 3); }, ImageFormat::webp, 8, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = Image::decode(c.make());
        ASSERT_TRUE(result.isSuccess()) << result.error().message;
        const Image& image = *result.value();
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(image.pixelSize(), (ImageSize{c.width, c.height}));
        // Without a stated scale the scale is 1, so the size in points equals the size in pixels.
        EXPECT_EQ(image.size(), (ImageSize{c.width, c.height}));
        EXPECT_EQ(image.scale(), 1);
        EXPECT_EQ(image.sourceFrameCount(), c.frames);
        // Decoded bytes make a still picture, even when the source animates.
        EXPECT_TRUE(image.images().empty());
    }
}

TEST(MediaImage, ScaleDividesThePointSize) {
    auto image = Image::fromData(makePng(30, 12), 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelSize(), (ImageSize{30, 12}));
    // 30 and 12 pixels at scale 3 give 10 by 4 points.
    EXPECT_EQ(image->size(), (ImageSize{10, 4}));
    // A scale that is not positive counts as 1.
    EXPECT_EQ(Image::fromData(makePng(30, 12), 0)->size(), (ImageSize{30, 12}));
}

TEST(MediaImage, GarbageAndDamagedBytesAreNoImage) {
    const Data png = makePng(16, 16);
    const Data jpeg = makeJpeg(16, 16);
    const Data gif = makeGif(4, 4, {{4, 4, 10}});
    const Data webp = makeWebp(16, 16, false);
    struct Case {
        const char* label;
        Data bytes;
        ImageError::Kind kind;
    };
    // Most of the damaged pictures keep their signature, so the format is recognised and the error
    // is "corrupt", not "unknown format". The PNG made of a header alone has to be refused for the
    // size it states, before its missing pixel data matters. In a GIF, bytes 6 to 9 hold the width
    // and height, so filling them with 0xFF states 65535 by 65535.
    const Case cases[] = {
        {"empty", {}, ImageError::Kind::empty},
        {"text", dataFromString("this is not an image at all"), ImageError::Kind::unknownFormat},
        {"png truncated", Data(png.begin(), png.begin() + static_cast<long>(png.size() / 2)),
         ImageError::Kind::corrupt},
        {"png signature then junk", [&] { Data d(png.begin(), png.begin() + 8); d.resize(64, 0x41); return d; }(),
         ImageError::Kind::corrupt},
        {"jpeg header only", Data(jpeg.begin(), jpeg.begin() + 20), ImageError::Kind::corrupt},
        {"gif truncated", Data(gif.begin(), gif.end() - 8), ImageError::Kind::corrupt},
        {"gif without frames", Data(gif.begin(), gif.begin() + 13 + 12), ImageError::Kind::corrupt},
        {"webp truncated", Data(webp.begin(), webp.begin() + 30), ImageError::Kind::corrupt},
        {"png over the pixel limit", makePngHeaderOnly(100000, 100000), ImageError::Kind::tooLarge},
        {"gif over the pixel limit", [] { Data d = makeGif(4, 4, {{4, 4, 10}}); d[6] = d[7] = d[8] = d[9] = 0xFF; return d; }(),
         ImageError::Kind::tooLarge},
        // No screen size, and one 1 × 1 frame at (65535, 65535): the canvas made from the
        // frames would be 65536 × 65536.
        {"gif whose frame offsets exceed the pixel limit",
         [] {
             Data d = makeGif(0, 0, {{1, 1, 10}});
             // This is how the frame's description starts in the file: the marker 0x2C, two bytes
             // each for left and top, then the width and height of 1 with the low byte first.
             const std::uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0};
             auto at = std::search(d.begin(), d.end(), std::begin(descriptor), std::end(descriptor));
             // Only the four bytes of left and top are overwritten, which moves the frame to
             // (65535, 65535) and keeps its size of 1 by 1.
             if (at != d.end()) std::fill(at + 1, at + 5, 0xFF);
             return d;
         }(),
         ImageError::Kind::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = Image::decode(c.bytes);
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        EXPECT_FALSE(result.error().message.empty());
        // The short form has to refuse the same bytes, and does so without a reason.
        EXPECT_EQ(Image::fromData(c.bytes), nullptr);
    }
}

class MediaImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kestrevane-media-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is handed back to be loaded.
    std::string write(const std::string& name, const Data& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string dir_;
};

TEST_F(MediaImageFiles, FileNameStatesTheScale) {
    // Both 48 and 24 divide evenly by 2 and by 3, so the sizes can be compared exactly: at scale 3
    // the picture is 16 by 8 points.
    const Data png = makePng(48, 24);
    const struct {
        const char* name;
        double scale;
    } cases[] = {{"cover.png", 1}, {"cover@2x.png", 2}, {"cover@3x.png", 3}, {"cover@3x", 3},
                 {"cover@4x.png", 1}, {"cover@2x.big.png", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Image::contentsOfFile(write(c.name, png));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.scale);
        EXPECT_EQ(image->size(), (ImageSize{48 / c.scale, 24 / c.scale}));
    }
}

TEST_F(MediaImageFiles, MissingOrInvalidFileIsNoImage) {
    EXPECT_EQ(Image::contentsOfFile(dir_ + "/absent.png"), nullptr);
    // The path of a folder exists but holds no picture, and it has to end in the same null as a
    // missing file.
    EXPECT_EQ(Image::contentsOfFile(dir_), nullptr);
    EXPECT_EQ(Image::contentsOfFile(write("broken.png", dataFromString("PNG?"))), nullptr);
}

// Each bundled icon is a picture of its own: white strokes on a transparent square of its
// size at 3x, neither empty nor a filled box.
TEST(MediaImage, BundleImagesAreNamedPicturesAndUnknownNamesAreNot) {
    // Keyed by the encoded bytes, so that two icons with the same picture collide and the earlier
    // one's name can be reported.
    std::map<Data, std::string> pictures;
    for (const char* name : {"like", "likeSelected", "dislike", "dislikeSelected", "bookmark",
                             "bookmarkSelected", "share", "shareSelected", "sound", "soundSelected",
                             "closeIcon", "refreshIcon", "goodsClose", "EditorIcon"}) {
        SCOPED_TRACE(name);
        auto image = Image::named(name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name(), name);
        EXPECT_FALSE(image->size().isEmpty());
        EXPECT_EQ(image->pixelSize().width, image->size().width * image->scale());
        EXPECT_EQ(image->scale(), 3);
        ASSERT_TRUE(image->encodedData()) << "a bundled icon without a picture";
        auto pixels = ImagePixels::decode(*image->encodedData());
        ASSERT_TRUE(pixels.isSuccess());
        EXPECT_EQ(pixels.value().width, image->pixelSize().width);
        EXPECT_EQ(pixels.value().height, image->pixelSize().height);
        std::size_t opaque = 0, clear = 0;
        // Each pixel takes four bytes, red, green, blue and alpha, and the bound makes sure that
        // all four are there.
        for (std::size_t i = 0; i + 3 < pixels.value().rgba.size(); i += 4) {
            const auto* p = &pixels.value().rgba[i];
            // Pixels with an alpha from 1 to 200, such as the soft edges of a stroke, count
            // neither as opaque nor as clear. The colour of the others must be full white even
            // where alpha is below 255, so the pixels are expected not to be multiplied by their
            // alpha.
            if (p[3] > 200) {
                ++opaque;
                EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "white strokes only";
            } else if (p[3] == 0) {
                ++clear;
            }
        }
        const std::size_t all = pixels.value().rgba.size() / 4;
        // For an icon of 30 by 30 points at 3x there are 8100 pixels, so more than 405 must be
        // opaque and more than 2025 clear.
        EXPECT_GT(opaque, all / 20) << "a visible shape";
        EXPECT_GT(clear, all / 4) << "not a filled box";
        // When the bytes are already in the map, emplace adds nothing and returns the entry that
        // is there, which gives the message the name of the icon seen first.
        const auto [seen, fresh] = pictures.emplace(*image->encodedData(), name);
        EXPECT_TRUE(fresh) << "the same picture as " << seen->second;
    }
    EXPECT_EQ(Image::named("closeIcon")->size(), (ImageSize{30, 30}));
    // Names are compared with their case, so "Like" does not find "like".
    EXPECT_EQ(Image::named("Like"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
    EXPECT_EQ(Image::named("missingIcon"), nullptr);
}

TEST(MediaImage, RegisteredNamesCanBeRemovedButBundleNamesOnlyReplaced) {
    auto custom = Image::rendered({12, 8}, 2);
    Image::registerNamed("hostLogo", custom);
    // The pointers are compared: the lookup returns the registered object itself and not a copy.
    EXPECT_EQ(Image::named("hostLogo"), custom);
    // Registering null removes a name that the program added.
    Image::registerNamed("hostLogo", nullptr);
    EXPECT_EQ(Image::named("hostLogo"), nullptr);

    auto original = Image::named("share");
    // For a bundled name null does not remove the picture, so the lookup still returns the same
    // object.
    Image::registerNamed("share", nullptr);
    EXPECT_EQ(Image::named("share"), original);
    Image::registerNamed("share", custom);
    EXPECT_EQ(Image::named("share"), custom);
    // The replacement would otherwise stay in force for later tests in this process.
    Image::registerNamed("share", original);
}

TEST(MediaImage, RenderingModeMakesATintedCopyOfTheSamePicture) {
    auto image = Image::named("like");
    // The mode is set on a copy, so the shared "like" icon keeps its automatic mode for its other
    // users. Size, scale and name carry over to the copy.
    auto tinted = image->withRenderingMode(Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(image->renderingMode(), Image::RenderingMode::automatic);
    EXPECT_EQ(tinted->renderingMode(), Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(tinted->size(), image->size());
    EXPECT_EQ(tinted->scale(), image->scale());
    EXPECT_EQ(tinted->name(), "like");
}

TEST(MediaImage, RenderedAndAnimatedImagesNeedContent) {
    // A width of zero is enough to give no image, even though the height is 10.
    EXPECT_EQ(Image::rendered({0, 10}), nullptr);
    // The size is given in points, so 10 by 10 at scale 2 makes 20 by 20 pixels.
    EXPECT_EQ(Image::rendered({10, 10}, 2)->pixelSize(), (ImageSize{20, 20}));
    EXPECT_EQ(Image::animatedImage({}, 1), nullptr);
    // One missing frame spoils the whole animation; it is not skipped.
    EXPECT_EQ(Image::animatedImage({Image::rendered({1, 1}), nullptr}, 1), nullptr);
    // The two frames differ in size and scale, which shows that the animation takes both from the
    // first: 4 by 2 points at scale 2.
    auto animated = Image::animatedImage({Image::rendered({4, 2}, 2), Image::rendered({8, 8})}, 1.5);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_EQ(animated->duration(), 1.5);
    EXPECT_EQ(animated->size(), (ImageSize{4, 2}));
    EXPECT_EQ(animated->scale(), 2);
}

TEST(MediaAnimatedGif, FramesDelaysAndTheMinimumDelayRule) {
    // Stated delays in hundredths: none, 0, 1 (0.01 s), 2, 5, 150.
    const Data bytes = makeGif(20, 10, {{20, 10, -1}, {20, 10, 0}, {20, 10, 1}, {10, 5, 2}, {20, 10, 5}, {20, 10, 150}});
    // The scale of 2 applies to each frame, so the canvas of 20 by 10 pixels becomes 10 by 5
    // points.
    auto gif = AnimatedGif::decode(bytes, 2);
    ASSERT_TRUE(gif.isSuccess()) << gif.error().message;
    // A delay that is missing or below 0.02 s is replaced by 0.1 s, which covers the first three
    // frames. The fourth, at exactly 0.02 s, is kept as stated.
    const std::vector<double> expected = {0.1, 0.1, 0.1, 0.02, 0.05, 1.5};
    ASSERT_EQ(gif.value().delays().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(gif.value().delays()[i], expected[i]) << i;
    // The sum uses the corrected delays: three times 0.1, then 0.02, 0.05 and 1.5.
    EXPECT_DOUBLE_EQ(gif.value().duration(), 1.87);
    EXPECT_EQ(gif.value().loopCount(), 0);
    ASSERT_EQ(gif.value().frames().size(), expected.size());
    // The fourth frame covers only 10 by 5 pixels of the file's canvas but still comes out at full
    // canvas size, like the others.
    for (const auto& frame : gif.value().frames()) EXPECT_EQ(frame->size(), (ImageSize{10, 5}));

    // The animated image has to carry over the same six frames and the same total time.
    auto animated = gif.value().animatedImage();
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), expected.size());
    EXPECT_DOUBLE_EQ(animated->duration(), 1.87);
    EXPECT_EQ(animated->size(), (ImageSize{10, 5}));
}

TEST(MediaAnimatedGif, LoopCountAndRefusals) {
    // The count the GIF was made with comes back unchanged, also when it is -1.
    auto once = AnimatedGif::decode(makeGif(2, 2, {{2, 2, 4}}, -1));
    ASSERT_TRUE(once.isSuccess());
    EXPECT_EQ(once.value().loopCount(), -1);
    auto thrice = AnimatedGif::decode(makeGif(2, 2, {{2, 2, 4}, {2, 2, 4}}, 3));
    ASSERT_TRUE(thrice.isSuccess());
    EXPECT_EQ(thrice.value().loopCount(), 3);

    const Data full = makeGif(2, 2, {{2, 2, 4}, {2, 2, 4}});
    // Cutting the last six bytes leaves the first frame whole, yet the decoder refuses the file
    // and does not return the frames it could read.
    EXPECT_EQ(AnimatedGif::decode(Data(full.begin(), full.end() - 6)).error().kind, ImageError::Kind::corrupt);
    // A sound PNG is refused as an unknown format and not as corrupt, because this decoder reads
    // only GIF.
    EXPECT_EQ(AnimatedGif::decode(makePng(2, 2)).error().kind, ImageError::Kind::unknownFormat);
}

} // namespace
