/*
 * Turns planar YUV pictures into opaque BGRA bytes, for one pixel or for a scaled part of a
 * picture. Both paths check the picture first, then build per-picture lookup tables from its
 * matrix and range and pass the stored samples through them. The scaled path also works out
 * beforehand which columns and rows each output pixel reads, so its inner loops only index, add
 * and divide. No state is kept between calls, and the picture itself is only read.
 */
#include "KestrevaneSDK/platform/media/VideoPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kestrevane::platform {

namespace {

// At most this many samples per output pixel along each side: enough to keep a picture shown
// several times smaller than it is from flickering, few enough to stay cheap on the main thread.
constexpr int kMostSamples = 3;

// The readers below index rows without further checks, so each stride must cover a full row.
// Chroma rounds up: width 5 needs 3 bytes, because column 4 reads chroma sample 2.
bool usable(const VideoPicture& picture) {
    if (!picture.bytes || picture.width <= 0 || picture.height <= 0) return false;
    const auto width = static_cast<std::size_t>(picture.width);
    if (picture.format == VideoPicture::Format::bgra) return picture.stride >= width * 4;
    return picture.stride >= width && picture.blueDifference && picture.redDifference &&
           picture.chromaStride >= (width + 1) / 2;
}

// Valid samples can still land outside a byte: limited-range luma 255 gives (298 * 239 + 128) >> 8
// = 278, which must become 255 rather than wrap to 22.
std::uint8_t clampedByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Luma and the two colour differences (as stored) to an opaque colour: each stored value's
// share of red, green and blue worked out once, in fixed point (eight bits of fraction).
class YuvColours {
public:
    explicit YuvColours(const VideoPicture& picture) {
        // How much of each difference goes into red, green and blue.
        const bool hd = picture.matrix == VideoPicture::Matrix::bt709;
        const double red = hd ? 1.5748 : 1.402, greenFromBlue = hd ? 0.187324 : 0.344136,
                     greenFromRed = hd ? 0.468124 : 0.714136, blue = hd ? 1.8556 : 1.772;
        // Limited range stores luma in 219 steps from 16 and chroma in 224 steps, so both are
        // stretched to 255: luma 235 comes out as 255 and luma 16 as 0.
        const double luma = picture.fullRange ? 1 : 255.0 / 219.0, chroma = picture.fullRange ? 1 : 255.0 / 224.0;
        const int black = picture.fullRange ? 0 : 16;
        for (int value = 0; value < 256; ++value) {
            const auto at = static_cast<std::size_t>(value);
            const int difference = value - 128;
            // The 128 is half of one output step, so the shift by 8 in `put` rounds to nearest. It
            // is added only here because each channel takes the luma term exactly once.
            luma_[at] = fixed(luma) * (value - black) + 128;
            blue_[at] = fixed(blue * chroma) * difference;
            // Both green shares are stored with positive factors; `put` subtracts them.
            greenFromBlue_[at] = fixed(greenFromBlue * chroma) * difference;
            greenFromRed_[at] = fixed(greenFromRed * chroma) * difference;
            red_[at] = fixed(red * chroma) * difference;
        }
    }
    [[gnu::always_inline]] void put(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* pixel) const {
        const int base = luma_[y];
        pixel[0] = clampedByte((base + blue_[u]) >> 8);
        pixel[1] = clampedByte((base - greenFromBlue_[u] - greenFromRed_[v]) >> 8);
        pixel[2] = clampedByte((base + red_[v]) >> 8);
        pixel[3] = 255;
    }

private:
    static int fixed(double value) { return static_cast<int>(std::lround(value * 256)); }
    std::array<int, 256> luma_{}, blue_{}, greenFromBlue_{}, greenFromRed_{}, red_{};
};

// Where each output pixel along one side takes its samples: `samples` picture positions per
// output pixel, spread evenly over the picture pixels it covers.
std::vector<int> tapsAlong(double start, double length, int outputs, int size, int samples) {
    std::vector<int> taps(static_cast<std::size_t>(outputs) * static_cast<std::size_t>(samples));
    const double step = length / outputs;
    for (int o = 0; o < outputs; ++o) {
        for (int k = 0; k < samples; ++k) {
            // Samples sit at the centres of equal slices. Length 6 over 2 outputs with 3 samples
            // gives 0.5, 1.5, 2.5 and then 3.5, 4.5, 5.5; enlarging length 2 to 4 outputs with one
            // sample gives pixels 0, 0, 1, 1.
            const double at = start + (o + (k + 0.5) / samples) * step;
            taps[static_cast<std::size_t>(o * samples + k)] = std::clamp(static_cast<int>(std::floor(at)), 0, size - 1);
        }
    }
    return taps;
}

int samplesFor(double length, int outputs) {
    // The small subtraction keeps rounding noise just above a whole ratio from adding a sample. A
    // ratio of 1.09 takes 2 samples, 6 is held to 3, and enlarging takes 1.
    return std::clamp(static_cast<int>(std::ceil(length / outputs - 1e-9)), 1, kMostSamples);
}

} // namespace

std::size_t VideoPicture::byteCount() const {
    const std::size_t rows = height > 0 ? static_cast<std::size_t>(height) : 0;
    if (format == Format::bgra) return stride * rows;
    // Row padding counts, since strides are used. With stride 8, chroma stride 4 and height 5 this
    // is 40 + 2 * 4 * 3 = 64.
    return stride * rows + 2 * chromaStride * ((rows + 1) / 2);
}

PictureColour pictureColourAt(const VideoPicture& picture, int x, int y) {
    // Unusable pictures and positions outside give fully transparent black.
    if (!usable(picture) || x < 0 || y < 0 || x >= picture.width || y >= picture.height) return {0, 0, 0, 0};
    if (picture.format == VideoPicture::Format::bgra) {
        const std::uint8_t* pixel = picture.pixel(x, y);
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }
    const auto row = static_cast<std::size_t>(y), column = static_cast<std::size_t>(x);
    // One chroma sample serves a 2 x 2 block: pixel (5, 3) reads chroma row 1, column 2.
    const std::size_t chroma = (row / 2) * picture.chromaStride + column / 2;
    std::uint8_t pixel[4];
    // The tables are rebuilt on every call, so this suits single lookups rather than loops over an
    // area.
    YuvColours(picture).put(picture.bytes[row * picture.stride + column], picture.blueDifference[chroma],
                            picture.redDifference[chroma], pixel);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

bool convertPicturePart(const VideoPicture& picture, double left, double top, double width, double height,
                        std::uint8_t* out, int outWidth, int outHeight, std::size_t outStride) {
    if (picture.format != VideoPicture::Format::i420 || !usable(picture) || !out || outWidth <= 0 || outHeight <= 0 ||
        outStride < static_cast<std::size_t>(outWidth) * 4)
        return false;
    // NaN would pass through the clamps and reach the conversion to int, where it has no defined
    // result.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height)) return false;
    // The far edges must be taken before `left` and `top` are clamped: a part from -10 with width
    // 30 ends at 20, not 30. What remains inside the picture is then stretched over the whole
    // output.
    const double right = std::clamp(left + width, 0.0, static_cast<double>(picture.width));
    const double bottom = std::clamp(top + height, 0.0, static_cast<double>(picture.height));
    left = std::clamp(left, 0.0, static_cast<double>(picture.width));
    top = std::clamp(top, 0.0, static_cast<double>(picture.height));
    if (!(right > left) || !(bottom > top)) return false;

    const int across = samplesFor(right - left, outWidth), down = samplesFor(bottom - top, outHeight);
    const auto columns = tapsAlong(left, right - left, outWidth, picture.width, across);
    const auto rows = tapsAlong(top, bottom - top, outHeight, picture.height, down);
    const int count = across * down;
    const auto row = [&](int oy, int j) { return static_cast<std::size_t>(rows[static_cast<std::size_t>(oy * down + j)]); };
    const auto column = [&](int ox, int i) {
        return static_cast<std::size_t>(columns[static_cast<std::size_t>(ox * across + i)]);
    };
    const YuvColours colours(picture);
    for (int oy = 0; oy < outHeight; ++oy) {
        std::uint8_t* pixel = out + static_cast<std::size_t>(oy) * outStride;
        if (count == 1) {
            // Shown at about its own size: one sample a pixel.
            const std::size_t y = row(oy, 0);
            const std::uint8_t* luma = picture.bytes + y * picture.stride;
            const std::uint8_t* blue = picture.blueDifference + (y / 2) * picture.chromaStride;
            const std::uint8_t* red = picture.redDifference + (y / 2) * picture.chromaStride;
            const int* xs = columns.data();
            for (int ox = 0; ox < outWidth; ++ox, pixel += 4) {
                const int x = xs[ox];
                colours.put(luma[x], blue[x >> 1], red[x >> 1], pixel);
            }
            continue;
        }
        for (int ox = 0; ox < outWidth; ++ox, pixel += 4) {
            // Starting at half the count makes the division round to nearest: 10, 10, 11, 11 sum
            // to 42, and 44 / 4 gives 11.
            int y = count / 2, u = count / 2, v = count / 2;
            for (int j = 0; j < down; ++j) {
                const std::size_t at = row(oy, j);
                const std::uint8_t* luma = picture.bytes + at * picture.stride;
                const std::uint8_t* blue = picture.blueDifference + (at / 2) * picture.chromaStride;
                const std::uint8_t* red = picture.redDifference + (at / 2) * picture.chromaStride;
                for (int i = 0; i < across; ++i) {
                    const std::size_t x = column(ox, i);
                    y += luma[x];
                    u += blue[x / 2];
                    v += red[x / 2];
                }
            }
            // Stored values are averaged before conversion, so each output pixel is converted
            // once. An average cannot exceed 255, even with the rounding term, so the casts lose
            // nothing.
            colours.put(static_cast<std::uint8_t>(y / count), static_cast<std::uint8_t>(u / count),
                        static_cast<std::uint8_t>(v / count), pixel);
        }
    }
    return true;
}

} // namespace kestrevane::platform
