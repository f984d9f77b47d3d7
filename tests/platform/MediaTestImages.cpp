/*
 * Builds small PNG, JPEG, WebP and GIF images in memory, so that tests need no image files. The
 * stills and the GIF go through the codec libraries, while the animated WebP and the header-only
 * PNG are put together byte by byte with the append helpers. One shared RGBA pattern feeds the PNG
 * and WebP encoders; the JPEG and GIF builders compute their own rows. Where a library allocates
 * the output, the bytes are copied into a Data before the library's buffer is freed.
 */
#include "tests/platform/MediaTestImages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

namespace kestrevane::testing::media {

namespace {

std::vector<std::uint8_t> rgbaPattern(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The index is widened before multiplying. Channel values wrap at 256, so x = 7 gives
            // red 7 * 37 = 259, stored as 3.
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 37);
            p[1] = static_cast<std::uint8_t>(y * 53);
            p[2] = static_cast<std::uint8_t>((x + y) * 11);
            p[3] = 255;
        }
    }
    return pixels;
}

void appendU32BE(Data& out, std::uint32_t v) {
    // The shift has to be signed, since the loop ends when it drops below zero. The value 13 comes
    // out as 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void appendU32LE(Data& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Keeps only the low 24 bits; a value above 0xFFFFFF loses its top byte.
void appendU24LE(Data& out, std::uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Copies exactly four characters and no terminator, so the tag must have at least four.
void appendFourCC(Data& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Output callback for giflib: UserData is the Data given to EGifOpen, and returning the full count
// reports that everything was written.
int writeToData(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<Data*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

} // namespace

Data makePng(int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    auto pixels = rgbaPattern(width, height);
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call does the writing.
    // A row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error("png size");
    }
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        throw std::runtime_error("png write");
    }
    // The second call sets size to the bytes really written, so the buffer is trimmed to that.
    out.resize(size);
    return out;
}

Data makeJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and grows it as needed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that has to be set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    // jpeg_write_scanlines advances next_scanline, which both drives this loop and picks the green
    // value of the row.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<std::uint8_t>(x * 9);
            row[x * 3 + 1] = static_cast<std::uint8_t>(info.next_scanline * 7);
            row[x * 3 + 2] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. Destroying the compressor leaves
    // the buffer to the caller, hence the separate free.
    Data out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

Data makeWebp(int width, int height, bool lossless) {
    auto pixels = rgbaPattern(width, height);
    std::uint8_t* output = nullptr;
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &output)
                 : WebPEncodeRGBA(pixels.data(), width, height, width * 4, 80, &output);
    // The encoder returns 0 on failure, so no output is copied in that case.
    if (size == 0) throw std::runtime_error("webp encode");
    Data out(output, output + size);
    WebPFree(output);
    return out;
}

Data makeGif(int canvasWidth, int canvasHeight, const std::vector<GifFrameSpec>& frames, int loopCount) {
    Data out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeToData, &error);
    if (!gif) throw std::runtime_error("gif open");
    // GIF89a is chosen before the screen descriptor is written, because the header goes out with
    // it and the extensions below belong to that version.
    EGifSetGifVersion(gif, true);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* palette = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, canvasWidth, canvasHeight, 8, 0, palette);
    if (loopCount >= 0) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        // Sub-block id 1, then the loop count with the low byte first: 300 is stored as 0x2C,
        // 0x01. A count of 0 means looping without end.
        unsigned char loop[3] = {1, static_cast<unsigned char>(loopCount & 0xFF),
                                 static_cast<unsigned char>(loopCount >> 8)};
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        if (frame.delayCentiseconds >= 0) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.DelayTime = frame.delayCentiseconds;
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            // The control extension applies to the image that follows, so it must come before the
            // image descriptor.
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        }
        EGifPutImageDesc(gif, 0, 0, frame.width, frame.height, false, nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
        for (int y = 0; y < frame.height; ++y) {
            // Adding the frame number shifts the pattern: the top left pixel is index 0 (black) in
            // frame 0 and index 1 (red) in frame 1.
            for (int x = 0; x < frame.width; ++x) line[x] = static_cast<GifPixelType>((x + y + i) % 4);
            EGifPutLine(gif, line.data(), frame.width);
        }
    }
    // Closing writes the last bytes through writeToData, so the result is complete only after this
    // call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(palette);
    return out;
}

Data makeAnimatedWebp(int width, int height, int frames) {
    // The lossless still's "VP8L" chunk is the frame payload of every ANMF chunk.
    const Data still = makeWebp(width, height, true);
    // Skips "RIFF", the file size and "WEBP" (4 + 4 + 4 bytes), which leaves the chunk with its
    // own tag and length.
    const Data vp8l(still.begin() + 12, still.end());
    Data body;
    appendFourCC(body, "WEBP");
    appendFourCC(body, "VP8X");
    appendU32LE(body, 10);
    body.push_back(0x02 | 0x10); // animation, alpha
    body.insert(body.end(), 3, 0);
    // Canvas and frame sizes are stored minus one, so a width of 100 is written as 99.
    appendU24LE(body, static_cast<std::uint32_t>(width - 1));
    appendU24LE(body, static_cast<std::uint32_t>(height - 1));
    appendFourCC(body, "ANIM");
    appendU32LE(body, 6);
    appendU32LE(body, 0xFFFFFFFF);
    body.push_back(0);
    body.push_back(0);
    for (int i = 0; i < frames; ++i) {
        appendFourCC(body, "ANMF");
        // The 16 bytes are five 24-bit fields (x, y, width, height, duration) and one flags byte.
        appendU32LE(body, static_cast<std::uint32_t>(16 + vp8l.size()));
        appendU24LE(body, 0);
        appendU24LE(body, 0);
        appendU24LE(body, static_cast<std::uint32_t>(width - 1));
        appendU24LE(body, static_cast<std::uint32_t>(height - 1));
        appendU24LE(body, 100);
        body.push_back(0);
        body.insert(body.end(), vp8l.begin(), vp8l.end());
        if (vp8l.size() % 2) body.push_back(0);
    }
    Data out;
    appendFourCC(out, "RIFF");
    // The RIFF size leaves out the tag and the size field itself, which is why the body starts at
    // "WEBP".
    appendU32LE(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Data makePngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    Data out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Data chunk;
    appendFourCC(chunk, "IHDR");
    appendU32BE(chunk, width);
    appendU32BE(chunk, height);
    // Bit depth 8, colour type 6 (RGBA), then default compression and filter and no interlacing.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    appendU32BE(out, 13);
    out.insert(out.end(), chunk.begin(), chunk.end());
    // A PNG checksum covers the type and data but not the length, so the chunk is built apart from
    // the length written before it.
    appendU32BE(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    Data data;
    appendFourCC(data, "IDAT");
    appendU32BE(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    appendU32BE(out, static_cast<std::uint32_t>(crc32(0, data.data(), 4)));
    Data end;
    appendFourCC(end, "IEND");
    appendU32BE(out, 0);
    out.insert(out.end(), end.begin(), end.end());
    appendU32BE(out, static_cast<std::uint32_t>(crc32(0, end.data(), 4)));
    return out;
}

} // namespace kestrevane::testing::media
