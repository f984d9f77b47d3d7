/*
 * Identifies an image by its leading bytes, then runs the matching library over it to get its size
 * and frame count. ImageDecoder::decode rejects empty input, asks sniff for the format and
 * switches to one helper per format. The helpers turn each library's own way of reporting errors
 * into an ImageError, and check the pixel limit before they decode a still picture's pixels. They
 * keep no state between calls, and output buffers are dropped once decoding ends.
 */
#include "KestrevaneSDK/platform/media/ImageDecoder.h"

// libjpeg's header needs the standard I/O declarations first.
#include <cstdio>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "KestrevaneSDK/platform/media/GifDecoder.h"

namespace kestrevane::platform {

namespace {

using DecodeResult = Result<DecodedImage, ImageError>;

DecodeResult failure(ImageError::Kind kind, std::string message) {
    return DecodeResult::failure(ImageError{kind, std::move(message)});
}

// ---- PNG (libpng's simplified interface: it reports errors without jumping through us) ----

DecodeResult decodePng(const Data& bytes) {
    png_image image;
    // libpng's simplified interface expects a zeroed structure with only the version set before
    // reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string reason = image.message;
        png_image_free(&image);
        return failure(ImageError::Kind::corrupt, "PNG: " + reason);
    }
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return failure(ImageError::Kind::corrupt, "PNG: empty picture");
    }
    // Checked before the pixel buffer is allocated, so the header alone can't ask for more than
    // the limit. 8192 × 8192 is exactly 67,108,864 pixels and passes; 8193 × 8192 is refused.
    if (ImageDecoder::exceedsPixelLimit(image.width, image.height)) {
        png_image_free(&image);
        return failure(ImageError::Kind::tooLarge, "PNG: picture exceeds the pixel limit");
    }
    // One byte per pixel is enough to run the whole decoder (CRCs, inflate, filters).
    image.format = PNG_FORMAT_GRAY;
    // With one byte per pixel the buffer holds width × height bytes, at most 67,108,864.
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return failure(ImageError::Kind::corrupt, "PNG: " + reason);
    }
    // The size is taken from the image structure before it is freed.
    DecodedImage decoded{ImageFormat::png, static_cast<int>(image.width),
                         static_cast<int>(image.height), 1};
    png_image_free(&image);
    return DecodeResult::success(decoded);
}

// ---- JPEG (libjpeg: fatal errors leave through longjmp to the decode frame) ----

struct JpegErrorManager {
    // Must stay the first member: libjpeg only knows a pointer to this base, and jpegErrorExit
    // casts that pointer back to the whole structure.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    // libjpeg requires that its error exit never returns. The jump lands in runJpeg's setjmp
    // branch, with the message already formatted into the manager.
    std::longjmp(manager->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise handle itself and could print
// to stderr.
extern "C" void jpegSilentMessage(j_common_ptr, int) {}

// Only trivially destructible objects live in this frame between setjmp and the decode's end.
bool runJpeg(const Data& bytes, JpegErrorManager& errors, int& width, int& height,
             bool& tooLarge, JSAMPLE* rowBuffer, std::size_t rowCapacity) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.emit_message = jpegSilentMessage;
    errors.message[0] = '\0';
    // Set before the first libjpeg call that can fail. setjmp returns 0 on the way in and 1 after
    // a fatal error, when the decompressor is released and the caller finds the reason in
    // errors.message. The structure was zeroed above, so destroying it is fine even if creation
    // failed.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    if (ImageDecoder::exceedsPixelLimit(info.image_width, info.image_height)) {
        tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grey output: one sample per pixel, so one row fits `rowCapacity`.
    info.out_color_space = JCS_GRAYSCALE;
    // libjpeg has no conversion from CMYK or YCCK to grey and would raise a fatal error, so these
    // pictures are read as four samples per pixel.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        info.out_color_space = JCS_CMYK;
    }
    jpeg_start_decompress(&info);
    // The output size is only settled once decompression has started. A CMYK picture 6000 pixels
    // wide needs 6000 × 4 = 24,000 samples, well within the row buffer's 262,140.
    const std::size_t rowSize =
        static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
    if (rowSize > rowCapacity) {
        tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    JSAMPROW rows[1] = {rowBuffer};
    // jpeg_read_scanlines advances output_scanline, which ends the loop. Each row overwrites the
    // previous one in the same buffer.
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

DecodeResult decodeJpeg(const Data& bytes) {
    JpegErrorManager errors;
    std::memset(&errors, 0, sizeof errors);
    // Widest row the pixel limit allows, in the widest output (4 samples).
    static constexpr std::size_t kRowCapacity = 65535u * 4u;
    // The vector belongs to this function, not to runJpeg, so a longjmp there can't skip its
    // destructor.
    std::vector<JSAMPLE> row(kRowCapacity);
    int width = 0, height = 0;
    bool tooLarge = false;
    if (!runJpeg(bytes, errors, width, height, tooLarge, row.data(), row.size())) {
        // Tested first because a size refusal leaves errors.message empty; only libjpeg's fatal
        // errors fill it.
        if (tooLarge) return failure(ImageError::Kind::tooLarge, "JPEG: picture exceeds the pixel limit");
        return failure(ImageError::Kind::corrupt, std::string("JPEG: ") + errors.message);
    }
    if (width <= 0 || height <= 0) return failure(ImageError::Kind::corrupt, "JPEG: empty picture");
    return DecodeResult::success(DecodedImage{ImageFormat::jpeg, width, height, 1});
}

// ---- WebP -------------------------------------------------------------------------------

DecodeResult decodeWebp(const Data& bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return failure(ImageError::Kind::corrupt, "WebP: damaged header");
    }
    if (features.has_animation) {
        WebPData data{bytes.data(), bytes.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // The partial demuxer can return an object for incomplete data, so both the pointer and
        // the state are checked. Only WEBP_DEMUX_DONE means the whole file was parsed.
        WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
        if (!demux || state != WEBP_DEMUX_DONE) {
            if (demux) WebPDemuxDelete(demux);
            return failure(ImageError::Kind::corrupt, "WebP: damaged animation");
        }
        const auto width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
        const auto height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        const auto frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
        // The three values are plain integers read beforehand, so the demuxer can be released
        // here, ahead of the checks that return early.
        WebPDemuxDelete(demux);
        if (width == 0 || height == 0 || frames == 0) {
            return failure(ImageError::Kind::corrupt, "WebP: empty animation");
        }
        if (ImageDecoder::exceedsPixelLimit(width, height)) {
            return failure(ImageError::Kind::tooLarge, "WebP: picture exceeds the pixel limit");
        }
        return DecodeResult::success(DecodedImage{ImageFormat::webp, static_cast<int>(width),
                                                  static_cast<int>(height), frames});
    }
    if (features.width <= 0 || features.height <= 0) {
        return failure(ImageError::Kind::corrupt, "WebP: empty picture");
    }
    if (ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(features.width),
                                        static_cast<std::uint64_t>(features.height))) {
        return failure(ImageError::Kind::tooLarge, "WebP: picture exceeds the pixel limit");
    }
    // Decode to prove the bitstream; the YUV planes are the cheapest output.
    int width = 0, height = 0, stride = 0, uvStride = 0;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    std::uint8_t* y = WebPDecodeYUV(bytes.data(), bytes.size(), &width, &height, &u, &v, &stride,
                                    &uvStride);
    if (!y) return failure(ImageError::Kind::corrupt, "WebP: damaged picture data");
    // The u and v planes lie in the same allocation as y, so this one call frees all three.
    WebPFree(y);
    return DecodeResult::success(DecodedImage{ImageFormat::webp, width, height, 1});
}

// ---- GIF --------------------------------------------------------------------------------

DecodeResult decodeGif(const Data& bytes) {
    // GifDecoder applies its own checks and its error is passed on unchanged. The size reported is
    // the canvas, which may be larger than a single frame.
    auto gif = GifDecoder::decode(bytes);
    if (gif.isFailure()) return DecodeResult::failure(gif.error());
    const GifInfo& info = gif.value();
    return DecodeResult::success(
        DecodedImage{ImageFormat::gif, info.canvasWidth, info.canvasHeight, info.frames.size()});
}

} // namespace

// Each length test comes before the bytes are read, so short input falls through to no format. A
// match only selects the decoder; damage after the signature is found later, by that decoder.
std::optional<ImageFormat> ImageDecoder::sniff(const Data& bytes) {
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
        return ImageFormat::png;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return ImageFormat::jpeg;
    }
    if (GifDecoder::looksLikeGif(bytes)) return ImageFormat::gif;
    // Bytes 4 to 7 hold the RIFF chunk's size, which varies by file, so only the tags on either
    // side are compared.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
        return ImageFormat::webp;
    }
    return std::nullopt;
}

Result<DecodedImage, ImageError> ImageDecoder::decode(const Data& bytes) {
    // Tested before sniff so that empty input is reported as empty instead of as an unknown
    // format.
    if (bytes.empty()) return failure(ImageError::Kind::empty, "no bytes");
    const auto format = sniff(bytes);
    if (!format) return failure(ImageError::Kind::unknownFormat, "not a PNG, JPEG, GIF or WebP image");
    switch (*format) {
    case ImageFormat::png: return decodePng(bytes);
    case ImageFormat::jpeg: return decodeJpeg(bytes);
    case ImageFormat::gif: return decodeGif(bytes);
    case ImageFormat::webp: return decodeWebp(bytes);
    // sniff never returns this value, as it marks pictures with no encoded source; it is listed so
    // the switch covers each format.
    case ImageFormat::rendered: break;
    }
    return failure(ImageError::Kind::unknownFormat, "not a PNG, JPEG, GIF or WebP image");
}

} // namespace kestrevane::platform
