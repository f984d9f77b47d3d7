/*
 * Walks the records of a GIF in file order with giflib, reading from memory through a cursor. One
 * walk collects the canvas, frame rectangles, delays and loop count and throws the pixels away;
 * the other stops at the first image and paints it into an RGBA canvas. Both check the signature
 * before opening, and both remember what a graphics control extension says until the image it
 * precedes arrives. Sizes are held against ImageDecoder's pixel limit before pixel buffers are
 * allocated from them, and any damage met on the way fails the whole call.
 */
#include "KestrevaneSDK/platform/media/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "KestrevaneSDK/platform/media/ImageDecoder.h"

namespace kestrevane::platform {

namespace {

// The read position giflib gets as its user data. It borrows the bytes, and both it and they must
// outlive the handle, so callers declare it before the GifHandle.
struct MemoryCursor {
    const Data* bytes;
    std::size_t offset;
};

// Returning fewer bytes than wanted is how giflib learns that the data has ended. With 10 bytes,
// offset 8 and 5 wanted, 2 are copied and 2 is returned. The offset cannot pass the size, so the
// subtraction does not wrap.
int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* cursor = static_cast<MemoryCursor*>(gif->UserData);
    if (wanted <= 0) return 0;
    const std::size_t available = cursor->bytes->size() - cursor->offset;
    const std::size_t count = std::min<std::size_t>(available, static_cast<std::size_t>(wanted));
    if (count > 0) std::memcpy(out, cursor->bytes->data() + cursor->offset, count);
    cursor->offset += count;
    return static_cast<int>(count);
}

ImageError corrupt(const std::string& what, int gifError) {
    // giflib returns null for a code it has no text for, and the message then goes without a
    // reason.
    const char* reason = GifErrorString(gifError);
    return ImageError{ImageError::Kind::corrupt,
                      "GIF: " + what + (reason ? std::string(": ") + reason : std::string())};
}

// Owns an open giflib handle.
class GifHandle {
public:
    explicit GifHandle(GifFileType* gif) : gif_(gif) {}
    ~GifHandle() {
        if (gif_) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* get() const { return gif_; }

private:
    GifFileType* gif_;
};

// The first byte of an extension block is its length and the data follows, so a length of at least
// 11 must be established before 11 characters are compared. Both identifiers introduce the same
// kind of loop block.
bool isNetscapeLoop(const GifByteType* block) {
    return block && block[0] >= 11 &&
           (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
            std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

} // namespace

// Adds the delays as shown, not the stated ones.
double GifInfo::duration() const {
    double total = 0;
    for (const auto& frame : frames) total += frame.delay;
    return total;
}

// The comparison is strict, so a delay of exactly kMinimumDelay is kept as stated.
double GifDecoder::effectiveDelay(double statedSeconds) {
    return statedSeconds < kMinimumDelay ? kDefaultDelay : statedSeconds;
}

bool GifDecoder::looksLikeGif(const Data& bytes) {
    // The size test comes first so that memcmp does not read past a shorter input.
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                                 std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

// Reads up to the terminator record. A fault in a late frame discards the earlier ones too, so a
// success describes the complete file.
Result<GifInfo, ImageError> GifDecoder::decode(const Data& bytes) {
    using R = Result<GifInfo, ImageError>;
    if (bytes.empty()) return R::failure({ImageError::Kind::empty, "GIF: no bytes"});
    if (!looksLikeGif(bytes)) {
        return R::failure({ImageError::Kind::unknownFormat, "GIF: no GIF signature"});
    }

    MemoryCursor cursor{&bytes, 0};
    int error = 0;
    GifHandle handle(DGifOpen(&cursor, readFromMemory, &error));
    GifFileType* gif = handle.get();
    if (!gif) return R::failure(corrupt("cannot read the header", error));

    GifInfo info;
    info.canvasWidth = gif->SWidth;
    info.canvasHeight = gif->SHeight;
    if (ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(info.canvasWidth),
                                        static_cast<std::uint64_t>(info.canvasHeight))) {
        return R::failure({ImageError::Kind::tooLarge, "GIF: canvas exceeds the pixel limit"});
    }

    // The delay stands in an extension before its image, so it is held here until that image is
    // read. It is reset afterwards; otherwise a frame without its own extension would inherit the
    // previous delay.
    double pendingDelay = 0;
    std::vector<GifPixelType> row;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return R::failure(corrupt("truncated or damaged record", gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return R::failure(corrupt("damaged extension", gif->Error));
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    // GIF delays count hundredths of a second, so 10 becomes 0.1. A block that
                    // giflib cannot convert leaves the pending value alone.
                    pendingDelay = control.DelayTime / 100.0;
                }
            }
            // Decided before the loop, because only the first block carries the identifier and the
            // loop replaces `block`.
            const bool loopExtension = code == APPLICATION_EXT_FUNC_CODE && isNetscapeLoop(block);
            // The remaining blocks must be read even for extensions of no interest, or the next
            // record would be looked for in the middle of this one. A null block marks the end.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return R::failure(corrupt("damaged extension", gif->Error));
                }
                // The loop block holds the value 1 and then a 16-bit count, low byte first: 0x2C
                // and 0x01 give 44 + 256 = 300. The length test covers the three data bytes read
                // here.
                if (loopExtension && block && block[0] >= 3 && block[1] == 1) {
                    info.loopCount = block[2] | (block[3] << 8);
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            return R::failure(corrupt("damaged image descriptor", gif->Error));
        }
        const GifImageDesc& desc = gif->Image;
        // Negative sizes are caught before the casts, which would turn them into huge unsigned
        // numbers.
        if (desc.Width < 0 || desc.Height < 0 ||
            ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(desc.Width),
                                            static_cast<std::uint64_t>(desc.Height))) {
            return R::failure({ImageError::Kind::tooLarge, "GIF: frame exceeds the pixel limit"});
        }
        // A frame may bring its own colour table or rely on the shared one, and without either its
        // pixel indices mean nothing.
        if (!desc.ColorMap && !gif->SColorMap) {
            return R::failure({ImageError::Kind::corrupt, "GIF: frame without a colour table"});
        }
        // One row buffer is reused by all frames. It keeps at least one element so that data() is
        // usable for a frame of zero width.
        row.resize(static_cast<std::size_t>(std::max(desc.Width, 1)));
        // The pixels are decoded only to move past them and to notice truncated data. Interlacing
        // can be ignored, since it changes the order of the rows and not their number.
        for (int y = 0; y < desc.Height; ++y) {
            if (DGifGetLine(gif, row.data(), desc.Width) == GIF_ERROR) {
                return R::failure(corrupt("truncated frame data", gif->Error));
            }
        }
        GifFrameInfo frame;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.statedDelay = pendingDelay;
        frame.delay = effectiveDelay(pendingDelay);
        info.frames.push_back(frame);
        pendingDelay = 0;
    }

    if (info.frames.empty()) return R::failure({ImageError::Kind::corrupt, "GIF: no frames"});
    // Without a usable canvas size, the smallest area starting at the origin that holds every
    // frame is used. A frame at left 10 with width 50 and another at left 0 with width 40 give a
    // width of 60.
    if (info.canvasWidth <= 0 || info.canvasHeight <= 0) {
        int width = 0, height = 0;
        for (const auto& frame : info.frames) {
            width = std::max(width, frame.left + frame.width);
            height = std::max(height, frame.top + frame.height);
        }
        info.canvasWidth = width;
        info.canvasHeight = height;
        // Offsets alone can make a canvas of 65536 × 65536 out of small frames.
        if (ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
            return R::failure({ImageError::Kind::tooLarge, "GIF: canvas exceeds the pixel limit"});
        }
    }
    // Still reached when the frames themselves have no area.
    if (info.canvasWidth <= 0 || info.canvasHeight <= 0) {
        return R::failure({ImageError::Kind::corrupt, "GIF: empty picture"});
    }
    return R::success(std::move(info));
}

// Returns from inside the loop at the first image, so damage after that image goes unnoticed here
// although decode would report it.
Result<ImagePixels, ImageError> GifDecoder::firstFramePixels(const Data& bytes) {
    using R = Result<ImagePixels, ImageError>;
    if (bytes.empty()) return R::failure({ImageError::Kind::empty, "GIF: no bytes"});
    if (!looksLikeGif(bytes)) return R::failure({ImageError::Kind::unknownFormat, "GIF: no GIF signature"});

    MemoryCursor cursor{&bytes, 0};
    int error = 0;
    GifHandle handle(DGifOpen(&cursor, readFromMemory, &error));
    GifFileType* gif = handle.get();
    if (!gif) return R::failure(corrupt("cannot read the header", error));

    // This constant is negative and pixel indices are not, so until an extension names a
    // transparent colour no pixel matches it.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return R::failure(corrupt("truncated or damaged record", gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) return R::failure({ImageError::Kind::corrupt, "GIF: no frames"});
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return R::failure(corrupt("damaged extension", gif->Error));
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return R::failure(corrupt("damaged extension", gif->Error));
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return R::failure(corrupt("damaged image descriptor", gif->Error));
        const GifImageDesc& desc = gif->Image;
        // The frame's own table takes precedence over the shared one.
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colours) return R::failure({ImageError::Kind::corrupt, "GIF: frame without a colour table"});
        // Stricter than decode, which accepts empty frames: here there must be something to paint,
        // and the offsets must not be negative because they become buffer positions.
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
            return R::failure({ImageError::Kind::corrupt, "GIF: empty frame"});
        }
        // Each dimension falls back separately to the far edge of the frame: with no canvas width,
        // left 5 and width 20 give 25.
        int canvasWidth = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
        int canvasHeight = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
        // Both sizes matter, because the canvas determines the output buffer and the frame, which
        // may be larger than the canvas, determines the row buffer and the decoding work.
        if (ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(canvasWidth),
                                            static_cast<std::uint64_t>(canvasHeight)) ||
            ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(desc.Width),
                                            static_cast<std::uint64_t>(desc.Height))) {
            return R::failure({ImageError::Kind::tooLarge, "GIF: picture exceeds the pixel limit"});
        }
        ImagePixels pixels;
        pixels.width = canvasWidth;
        pixels.height = canvasHeight;
        // Zero in all four channels is fully transparent, so whatever the frame does not paint
        // stays see-through.
        pixels.rgba.assign(static_cast<std::size_t>(canvasWidth) * static_cast<std::size_t>(canvasHeight) * 4, 0);
        std::vector<GifPixelType> row(static_cast<std::size_t>(desc.Width));
        // Interlaced frames deliver their rows in four passes.
        static constexpr int kPassStart[4] = {0, 4, 2, 1};
        static constexpr int kPassStep[4] = {8, 8, 4, 2};
        // For an interlaced height of 10 the passes deliver rows 0 and 8, then 4, then 2 and 6,
        // then 1, 3, 5, 7 and 9, which covers each row once. Otherwise a single pass goes from top
        // to bottom.
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kPassStart[pass] : 0;
            const int step = desc.Interlace ? kPassStep[pass] : 1;
            for (int y = start; y < desc.Height; y += step) {
                if (DGifGetLine(gif, row.data(), desc.Width) == GIF_ERROR) {
                    return R::failure(corrupt("truncated frame data", gif->Error));
                }
                const int canvasY = desc.Top + y;
                // Skips the painting but keeps reading, because later interlace passes return to
                // rows that are inside the canvas.
                if (canvasY >= canvasHeight) continue;
                for (int x = 0; x < desc.Width; ++x) {
                    const int canvasX = desc.Left + x;
                    const int index = row[static_cast<std::size_t>(x)];
                    // Leaves the canvas untouched right of its edge, for the transparent index,
                    // and for an index beyond the colour table, which would otherwise read outside
                    // Colors.
                    if (canvasX >= canvasWidth || index == transparent || index >= colours->ColorCount) continue;
                    const GifColorType& c = colours->Colors[index];
                    // Rows are stored one after another with four bytes per pixel: on a canvas 100
                    // wide, row 2 and column 3 start at (200 + 3) * 4 = 812. The casts keep the
                    // product out of int range trouble.
                    std::uint8_t* px = pixels.rgba.data() +
                                       (static_cast<std::size_t>(canvasY) * static_cast<std::size_t>(canvasWidth) +
                                        static_cast<std::size_t>(canvasX)) * 4;
                    px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
                }
            }
        }
        return R::success(std::move(pixels));
    }
}

} // namespace kestrevane::platform
