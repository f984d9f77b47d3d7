#pragma once
// A valid picture whose Base64 text is long, as a page's share of a large picture is: a PNG of
// 1 x 1 pixel that carries a text chunk of `textBytes` bytes (a decoder reads past it), in
// standard Base64.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"

namespace kestrevane::testing {

inline std::string longPictureBase64(std::size_t textBytes) {
    // A 1 x 1 PNG: the signature and its IHDR chunk, then its IDAT and IEND chunks.
    static const std::string onePixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    Data png = platform::base64Decode(onePixel).value_or(Data());
    constexpr std::size_t kAfterHeader = 8 + 25;
    std::string chunk = "tEXtComment";
    chunk.push_back('\0');
    chunk.append(textBytes, 'k');
    // The chunk's CRC-32 covers its type and data.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : chunk) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    const std::uint32_t length = static_cast<std::uint32_t>(chunk.size() - 4);
    Data inserted;
    for (int shift = 24; shift >= 0; shift -= 8) inserted.push_back(static_cast<std::uint8_t>(length >> shift));
    inserted.insert(inserted.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8) inserted.push_back(static_cast<std::uint8_t>(crc >> shift));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(kAfterHeader), inserted.begin(), inserted.end());
    return platform::base64Encode(png);
}

} // namespace kestrevane::testing
