// Decoded pictures in the decoders' layout turned into colours: each matrix and range, a part of
// a picture scaled to the size it shows at, the picture pixels a shown pixel covers averaged,
// and what cannot be converted refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/media/VideoPicture.h"

namespace {

using kestrevane::platform::PictureColour;
using kestrevane::platform::VideoPicture;

// An I420 picture whose every pixel has one luma and one pair of colour differences, unless
// `luma` says otherwise for a pixel.
struct PlanesPicture : VideoPicture {
    std::vector<std::uint8_t> luma, blue, red;
    PlanesPicture(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
        format = Format::i420;
        width = w;
        height = h;
        stride = static_cast<std::size_t>(w) + 3;
        chromaStride = static_cast<std::size_t>((w + 1) / 2) + 5;
        luma.assign(stride * static_cast<std::size_t>(h), y);
        blue.assign(chromaStride * static_cast<std::size_t>((h + 1) / 2), u);
        red.assign(blue.size(), v);
        bytes = luma.data();
        blueDifference = blue.data();
        redDifference = red.data();
    }
    void setLuma(int x, int y, std::uint8_t value) { luma[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = value; }
};

bool near(const PictureColour& got, const PictureColour& wanted, int tolerance = 2) {
    auto close = [&](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    return close(got.blue, wanted.blue) && close(got.green, wanted.green) && close(got.red, wanted.red) && got.alpha == 255;
}

std::string text(const PictureColour& c) {
    return "b" + std::to_string(c.blue) + " g" + std::to_string(c.green) + " r" + std::to_string(c.red) + " a" +
           std::to_string(c.alpha);
}

TEST(VideoPictureColours, EachMatrixAndRangeGivesItsColours) {
    const struct {
        const char* name;
        VideoPicture::Matrix matrix;
        bool fullRange;
        std::uint8_t y, u, v;
        PictureColour colour;
    } cases[] = {
        {"black, limited", VideoPicture::Matrix::bt601, false, 16, 128, 128, {0, 0, 0, 255}},
        {"white, limited", VideoPicture::Matrix::bt601, false, 235, 128, 128, {255, 255, 255, 255}},
        {"red, limited BT.601", VideoPicture::Matrix::bt601, false, 81, 90, 240, {0, 0, 255, 255}},
        {"green, limited BT.601", VideoPicture::Matrix::bt601, false, 145, 54, 34, {0, 255, 0, 255}},
        {"blue, limited BT.601", VideoPicture::Matrix::bt601, false, 41, 240, 110, {255, 0, 0, 255}},
        {"red, limited BT.709", VideoPicture::Matrix::bt709, false, 63, 102, 240, {0, 0, 255, 255}},
        {"blue, limited BT.709", VideoPicture::Matrix::bt709, false, 32, 240, 118, {255, 0, 0, 255}},
        {"white, full", VideoPicture::Matrix::bt601, true, 255, 128, 128, {255, 255, 255, 255}},
        {"red, full BT.601", VideoPicture::Matrix::bt601, true, 76, 85, 255, {0, 0, 254, 255}},
        // Past what a colour can be: clamped, not wrapped.
        {"beyond white", VideoPicture::Matrix::bt601, false, 255, 128, 128, {255, 255, 255, 255}},
        {"beyond black", VideoPicture::Matrix::bt601, false, 0, 128, 128, {0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanesPicture picture(4, 4, c.y, c.u, c.v);
        picture.matrix = c.matrix;
        picture.fullRange = c.fullRange;
        const auto colour = kestrevane::platform::pictureColourAt(picture, 1, 2);
        EXPECT_TRUE(near(colour, c.colour, 3)) << text(colour);
        std::uint8_t out[4 * 4 * 4] = {};
        ASSERT_TRUE(kestrevane::platform::convertPicturePart(picture, 0, 0, 4, 4, out, 4, 4, 16));
        const PictureColour converted{out[20], out[21], out[22], out[23]};
        EXPECT_TRUE(near(converted, colour, 0)) << text(converted);
    }
}

// A part of the picture, shown smaller than it is: each shown pixel is the average of the
// picture pixels it covers, so fine detail turns grey instead of flickering, and a part lying
// wholly on one side of an edge keeps that side's colour.
TEST(VideoPictureColours, APartShownSmallerAveragesWhatEachPixelCovers) {
    // 12 × 6: columns alternate black and white on the left half; the right half is white.
    PlanesPicture picture(12, 6, 235, 128, 128);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; x += 2) picture.setLuma(x, y, 16);
    std::vector<std::uint8_t> out(4 * 3 * 2 + 8, 0);
    // The left half shown 2 × 2: each shown pixel covers three columns, two of one shade and
    // one of the other.
    ASSERT_TRUE(kestrevane::platform::convertPicturePart(picture, 0, 0, 6, 6, out.data(), 2, 2, 4 * 3 + 4));
    const std::uint8_t greys[] = {85, 170};
    for (std::size_t i = 0; i < 2; ++i) {
        const PictureColour grey{out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]};
        EXPECT_TRUE(near(grey, {greys[i], greys[i], greys[i], 255}, 3)) << "pixel " << i << ": " << text(grey);
    }
    // ...and a part of the right half only, from a fraction of a pixel on.
    ASSERT_TRUE(kestrevane::platform::convertPicturePart(picture, 6.5, 1.25, 5, 4, out.data(), 3, 2, 4 * 3 + 4));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(near({out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]}, {255, 255, 255, 255}));
}

TEST(VideoPictureColours, WhatCannotBeConvertedIsRefused) {
    PlanesPicture good(4, 4, 16, 128, 128);
    std::uint8_t out[64] = {};
    auto convert = [&](const VideoPicture& picture, double left, double width, int outWidth, std::size_t outStride) {
        return kestrevane::platform::convertPicturePart(picture, left, 0, width, 4, out, outWidth, 4, outStride);
    };
    EXPECT_TRUE(convert(good, 0, 4, 4, 16));
    PlanesPicture noChroma = good;
    noChroma.redDifference = nullptr;
    PlanesPicture narrowRows = good;
    narrowRows.stride = 3;
    PlanesPicture empty = good;
    empty.width = 0;
    for (const VideoPicture* picture : {static_cast<const VideoPicture*>(&noChroma), static_cast<const VideoPicture*>(&narrowRows),
                                        static_cast<const VideoPicture*>(&empty)}) {
        EXPECT_FALSE(convert(*picture, 0, 4, 4, 16));
        EXPECT_EQ(kestrevane::platform::pictureColourAt(*picture, 1, 1).alpha, 0);
    }
    EXPECT_FALSE(convert(good, 0, 4, 4, 15)) << "output rows too short";
    EXPECT_FALSE(convert(good, 0, 4, 0, 16)) << "no output";
    EXPECT_FALSE(convert(good, 4, 2, 4, 16)) << "a part wholly outside the picture";
    EXPECT_FALSE(convert(good, 0, std::numeric_limits<double>::quiet_NaN(), 4, 16)) << "a part of no size";
    EXPECT_EQ(kestrevane::platform::pictureColourAt(good, 4, 0).alpha, 0) << "a pixel outside the picture";
}

} // namespace
