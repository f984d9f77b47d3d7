#include "KestrevaneSDK/platform/media/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "KestrevaneSDK/platform/media/ImageDecoder.h"

namespace kestrevane::platform {

namespace {

struct MemoryCursor {
    const Data* bytes;
    std::size_t offset;
};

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

bool isNetscapeLoop(const GifByteType* block) {
    return block && block[0] >= 11 &&
           (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
            std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

} // namespace

double GifInfo::duration() const {
    double total = 0;
    for (const auto& frame : frames) total += frame.delay;
    return total;
}

double GifDecoder::effectiveDelay(double statedSeconds) {
    return statedSeconds < kMinimumDelay ? kDefaultDelay : statedSeconds;
}

bool GifDecoder::looksLikeGif(const Data& bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                                 std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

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
                    pendingDelay = control.DelayTime / 100.0;
                }
            }
            const bool loopExtension = code == APPLICATION_EXT_FUNC_CODE && isNetscapeLoop(block);
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return R::failure(corrupt("damaged extension", gif->Error));
                }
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
        if (desc.Width < 0 || desc.Height < 0 ||
            ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(desc.Width),
                                            static_cast<std::uint64_t>(desc.Height))) {
            return R::failure({ImageError::Kind::tooLarge, "GIF: frame exceeds the pixel limit"});
        }
        if (!desc.ColorMap && !gif->SColorMap) {
            return R::failure({ImageError::Kind::corrupt, "GIF: frame without a colour table"});
        }
        row.resize(static_cast<std::size_t>(std::max(desc.Width, 1)));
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
    if (info.canvasWidth <= 0 || info.canvasHeight <= 0) {
        return R::failure({ImageError::Kind::corrupt, "GIF: empty picture"});
    }
    return R::success(std::move(info));
}

} // namespace kestrevane::platform
