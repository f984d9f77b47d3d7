/*
 * Turns the bytes of a PNG, JPEG, GIF or WebP into 8-bit RGBA pixels. ImagePixels::decode chooses
 * a decoder from what ImageDecoder::sniff recognises; GIF goes to GifDecoder and the others are
 * handled here through libpng, libjpeg and libwebp. Each of these three learns the dimensions
 * first, refuses empty or oversized pictures, and only then allocates the result. JPEG takes two
 * passes over the same bytes, sharing one job and one error record. Library state is released
 * before each return, on failure as on success.
 */
#include "KestrevaneSDK/platform/media/ImagePixels.h"

// libjpeg's header needs the standard I/O declarations first.
#include <cstdio>

#include <csetjmp>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "KestrevaneSDK/platform/media/GifDecoder.h"
#include "KestrevaneSDK/platform/media/ImageDecoder.h"

namespace kestrevane::platform {

namespace {

using PixelsResult = Result<ImagePixels, ImageError>;

PixelsResult pixelsFailure(ImageError::Kind kind, std::string message) {
    return PixelsResult::failure(ImageError{kind, std::move(message)});
}

// The product is formed in 64 bits, so two int-sized sides are not multiplied as int: 4000 × 3000
// gives 48,000,000 bytes. Callers check the pixel limit first.
std::size_t rgbaSize(std::uint64_t width, std::uint64_t height) {
    return static_cast<std::size_t>(width * height * 4);
}

// ---- PNG ----------------------------------------------------------------------------------

PixelsResult pngPixels(const Data& bytes) {
    png_image image;
    // libpng's simplified reader needs a zeroed structure with its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string reason = image.message;
        png_image_free(&image);
        return pixelsFailure(ImageError::Kind::corrupt, "PNG: " + reason);
    }
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return pixelsFailure(ImageError::Kind::corrupt, "PNG: empty picture");
    }
    if (ImageDecoder::exceedsPixelLimit(image.width, image.height)) {
        png_image_free(&image);
        return pixelsFailure(ImageError::Kind::tooLarge, "PNG: picture exceeds the pixel limit");
    }
    // Must be set before PNG_IMAGE_SIZE, which computes from it. It also makes libpng convert
    // palette, grey and 16-bit files to 8-bit RGBA, so nothing below depends on how the file
    // stores colour.
    image.format = PNG_FORMAT_RGBA;
    ImagePixels pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background is needed because alpha is kept,
    // and no colour map because the format is not indexed.
    if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return pixelsFailure(ImageError::Kind::corrupt, "PNG: " + reason);
    }
    png_image_free(&image);
    return PixelsResult::success(std::move(pixels));
}

// ---- JPEG (fatal errors of libjpeg leave through longjmp to the decode frame) -------------

struct JpegPixelErrors {
    // Has to stay the first member: jpegPixelsErrorExit gets a pointer to it and casts that back
    // to the whole structure.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler never returns. The text is formatted before the jump, while
// the decoder that holds its parameters still exists.
extern "C" void jpegPixelsErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegPixelErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces the default handler, which prints to stderr.
extern "C" void jpegPixelsSilentMessage(j_common_ptr, int) {}

// What one pass over a JPEG reads and where it writes; trivially destructible, as everything
// in the frame of the setjmp must be.
struct JpegPixelsJob {
    // Borrowed, like the output pointers below; jpegPixels keeps the bytes and both buffers alive
    // through each pass.
    const Data* bytes = nullptr;
    // True for the first pass, which fills width and height; in the second pass those two are
    // input, the size the buffers were made for.
    bool headerOnly = true;
    int width = 0;
    int height = 0;
    // Separates a refusal for size from a libjpeg error, since runJpegPixels returns false for
    // both.
    bool tooLarge = false;
    // The second pass: `width` × `height` RGBA pixels, and a row of the decoder's output.
    std::uint8_t* out = nullptr;
    JSAMPLE* row = nullptr;
    // Counted in samples: width × 4, enough for the widest case, CMYK.
    std::size_t rowCapacity = 0;
};

// Converts one decoded row of 1, 3 or 4 components per pixel to opaque RGBA. The row must hold
// width × components samples and out width × 4 bytes.
void expandJpegRow(const JSAMPLE* row, int components, bool invertedCmyk, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const JSAMPLE* in = row + static_cast<std::ptrdiff_t>(x) * components;
        std::uint8_t* px = out + static_cast<std::ptrdiff_t>(x) * 4;
        if (components == 4) {
            // CMYK; files written by the usual editors store it inverted.
            int c = in[0], m = in[1], y = in[2], k = in[3];
            // Brings both conventions to the inverted one, where 255 means no ink, so colour times
            // black is already the RGB value. Plain c = 0, k = 127 becomes 255 and 128, and red is
            // 255 × 128 / 255 = 128.
            if (!invertedCmyk) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            px[0] = static_cast<std::uint8_t>(c * k / 255);
            px[1] = static_cast<std::uint8_t>(m * k / 255);
            px[2] = static_cast<std::uint8_t>(y * k / 255);
        } else if (components == 3) {
            px[0] = in[0], px[1] = in[1], px[2] = in[2];
        } else {
            px[0] = px[1] = px[2] = in[0];
        }
        px[3] = 255;
    }
}

// Runs one pass, header only or full. A libjpeg error jumps back to the setjmp below and skips
// destructors, so this frame owns no C++ objects that need one; buffers belong to the caller, and
// results go out through the references.
bool runJpegPixels(JpegPixelsJob& job, JpegPixelErrors& errors) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.base);
    // The overrides have to follow jpeg_std_error, which fills in the whole handler table.
    errors.base.error_exit = jpegPixelsErrorExit;
    errors.base.emit_message = jpegPixelsSilentMessage;
    errors.message[0] = '\0';
    // Armed before the first libjpeg call that can fail; an error in any later call lands here,
    // and the decoder is destroyed in one place.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, job.bytes->data(), static_cast<unsigned long>(job.bytes->size()));
    // TRUE makes a stream that holds only tables, without a picture, an error.
    jpeg_read_header(&info, TRUE);
    if (ImageDecoder::exceedsPixelLimit(info.image_width, info.image_height)) {
        job.tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (job.headerOnly) {
        job.width = static_cast<int>(info.image_width);
        job.height = static_cast<int>(info.image_height);
        jpeg_destroy_decompress(&info);
        return true;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK but neither into RGB, so four-component files are asked for as
    // CMYK and expandJpegRow does the rest.
    info.out_color_space = cmyk ? JCS_CMYK : (info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    // The buffers were sized from the first pass, so this pass must agree with it before a row is
    // written. For a width of 100, RGB needs 300 of the 400 samples available.
    if (static_cast<int>(info.output_width) != job.width || static_cast<int>(info.output_height) != job.height ||
        static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(components) > job.rowCapacity ||
        (components != 1 && components != 3 && components != 4)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The Adobe marker is taken as the sign that CMYK values are stored inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    JSAMPROW rows[1] = {job.row};
    while (info.output_scanline < info.output_height) {
        // Read before the call, because jpeg_read_scanlines advances output_scanline.
        const auto y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        expandJpegRow(job.row, components, inverted, job.width,
                      job.out + static_cast<std::size_t>(y) * static_cast<std::size_t>(job.width) * 4);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The first pass yields the size, the buffers are allocated here, outside the setjmp frame, and
// the second pass fills them.
PixelsResult jpegPixels(const Data& bytes) {
    JpegPixelErrors errors;
    std::memset(&errors, 0, sizeof errors);
    JpegPixelsJob job;
    job.bytes = &bytes;
    if (!runJpegPixels(job, errors)) {
        if (job.tooLarge) return pixelsFailure(ImageError::Kind::tooLarge, "JPEG: picture exceeds the pixel limit");
        return pixelsFailure(ImageError::Kind::corrupt, std::string("JPEG: ") + errors.message);
    }
    if (job.width <= 0 || job.height <= 0) return pixelsFailure(ImageError::Kind::corrupt, "JPEG: empty picture");
    ImagePixels pixels;
    pixels.width = job.width;
    pixels.height = job.height;
    pixels.rgba.resize(rgbaSize(static_cast<std::uint64_t>(job.width), static_cast<std::uint64_t>(job.height)));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(job.width) * 4);
    job.headerOnly = false;
    job.out = pixels.rgba.data();
    job.row = row.data();
    job.rowCapacity = row.size();
    if (!runJpegPixels(job, errors)) {
        // A second pass refused for its size or component count leaves the message empty, as
        // runJpegPixels clears it at the start; the fallback text covers that case.
        return pixelsFailure(ImageError::Kind::corrupt, std::string("JPEG: ") +
                                                            (errors.message[0] ? errors.message : "unusable colours"));
    }
    return PixelsResult::success(std::move(pixels));
}

// ---- WebP -------------------------------------------------------------------------------

PixelsResult webpFirstFrame(const Data& bytes) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return pixelsFailure(ImageError::Kind::corrupt, "WebP: no decoder");
    options.color_mode = MODE_RGBA;
    // Keeps the decoding on the calling thread.
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return pixelsFailure(ImageError::Kind::corrupt, "WebP: damaged animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info) || info.canvas_width == 0 || info.canvas_height == 0) {
        WebPAnimDecoderDelete(decoder);
        return pixelsFailure(ImageError::Kind::corrupt, "WebP: empty animation");
    }
    if (ImageDecoder::exceedsPixelLimit(info.canvas_width, info.canvas_height)) {
        WebPAnimDecoderDelete(decoder);
        return pixelsFailure(ImageError::Kind::tooLarge, "WebP: picture exceeds the pixel limit");
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) || !canvas) {
        WebPAnimDecoderDelete(decoder);
        return pixelsFailure(ImageError::Kind::corrupt, "WebP: damaged frame");
    }
    ImagePixels pixels;
    pixels.width = static_cast<int>(info.canvas_width);
    pixels.height = static_cast<int>(info.canvas_height);
    // The canvas belongs to the decoder, so it is copied before the decoder is deleted.
    pixels.rgba.assign(canvas, canvas + rgbaSize(info.canvas_width, info.canvas_height));
    WebPAnimDecoderDelete(decoder);
    return PixelsResult::success(std::move(pixels));
}

PixelsResult webpPixels(const Data& bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return pixelsFailure(ImageError::Kind::corrupt, "WebP: damaged header");
    }
    // WebPDecodeRGBA handles still pictures only; animations take their own path, which makes its
    // own size checks.
    if (features.has_animation) return webpFirstFrame(bytes);
    if (features.width <= 0 || features.height <= 0) {
        return pixelsFailure(ImageError::Kind::corrupt, "WebP: empty picture");
    }
    if (ImageDecoder::exceedsPixelLimit(static_cast<std::uint64_t>(features.width),
                                        static_cast<std::uint64_t>(features.height))) {
        return pixelsFailure(ImageError::Kind::tooLarge, "WebP: picture exceeds the pixel limit");
    }
    int width = 0, height = 0;
    std::uint8_t* decoded = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
    if (!decoded) return pixelsFailure(ImageError::Kind::corrupt, "WebP: damaged picture data");
    ImagePixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgba.assign(decoded, decoded + rgbaSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    // The buffer was allocated by libwebp and has to be released by it, after the copy.
    WebPFree(decoded);
    return PixelsResult::success(std::move(pixels));
}

} // namespace

Result<ImagePixels, ImageError> ImagePixels::decode(const Data& bytes) {
    if (bytes.empty()) return pixelsFailure(ImageError::Kind::empty, "no bytes");
    const auto format = ImageDecoder::sniff(bytes);
    if (!format) return pixelsFailure(ImageError::Kind::unknownFormat, "not a PNG, JPEG, GIF or WebP image");
    switch (*format) {
    case ImageFormat::png: return pngPixels(bytes);
    case ImageFormat::jpeg: return jpegPixels(bytes);
    case ImageFormat::gif: return GifDecoder::firstFramePixels(bytes);
    case ImageFormat::webp: return webpPixels(bytes);
    // No encoded bytes stand behind this value, so it shares the failure for unknown formats.
    case ImageFormat::rendered: break;
    }
    return pixelsFailure(ImageError::Kind::unknownFormat, "not a PNG, JPEG, GIF or WebP image");
}

} // namespace kestrevane::platform
