#pragma once
// A drawing of a view tree: pixels of 8-bit red, green, blue and alpha (alpha not
// premultiplied), rows top to bottom, and notes on what the drawing could only approximate (a
// 3-D transform flattened, a shape it left out). Immutable; safe to read from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/draw/DrawError.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/Color.h"

namespace kestrevane::platform {

class RenderedImage {
public:
    /// `rgba` holds width × height × 4 bytes (it is cut or padded with transparent pixels
    /// otherwise); `scale` is pixels per point.
    RenderedImage(int width, int height, std::vector<std::uint8_t> rgba, double scale = 1,
                  std::vector<std::string> notes = {});
    /// A picture as a drawing backend leaves it: width × height words of premultiplied
    /// native-endian ARGB (alpha in the top byte), rows top to bottom without padding. The
    /// plain RGBA bytes are made from them the first time they are asked for.
    static RenderedImage fromPremultiplied(int width, int height, std::shared_ptr<const std::uint32_t[]> argb,
                                           double scale = 1, std::vector<std::string> notes = {});

    int width() const { return width_; }
    int height() const { return height_; }
    /// Pixels per point.
    double scale() const { return scale_; }
    const std::vector<std::uint8_t>& rgba() const;
    const std::vector<std::string>& notes() const { return notes_; }

    /// The pixel at (x, y) in pixels; transparent black outside the picture.
    Color pixel(int x, int y) const;
    /// The pixel under the point (x, y) in points.
    Color pixelAtPoint(double x, double y) const;

    /// The picture as PNG bytes.
    Result<Data, DrawError> pngData() const;
    /// Writes the picture as a PNG file (replacing one that is there); the folder must exist.
    /// Returns the path written.
    Result<std::string, DrawError> writePNG(const std::string& path) const;

private:
    struct Pixels;

    RenderedImage(int width, int height, double scale, std::vector<std::string> notes, std::shared_ptr<Pixels> pixels);

    int width_;
    int height_;
    double scale_;
    std::vector<std::string> notes_;
    // Shared by copies: the pictures are immutable, the RGBA bytes made once on demand.
    std::shared_ptr<Pixels> pixels_;
};

} // namespace kestrevane::platform
