/*
 * Decodes Base64 in one pass, looking each character up in a table built at compile time and
 * collecting its six bits until a byte is complete.
 */
#include "KestrevaneSDK/util/LenientBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kestrevane {

namespace {

constexpr std::array<int, 256> lenientBase64Table() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

} // namespace

std::optional<Data> lenientBase64Decode(std::string_view text, std::size_t maxBytes) {
    static constexpr auto table = lenientBase64Table();
    Data bytes;
    // No reallocation follows: n characters give at most 3n/4 bytes, which this estimate covers
    // unless maxBytes is lower.
    bytes.reserve(std::min(maxBytes, text.size() / 4 * 3 + 3));
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = table[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        // "TWE=" gives 19, 22 and 4: after W, 12 bits hold 1238, and 1238 >> 4 is 77 ('M'); E
        // completes 97 ('a') and leaves two bits unused.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (bytes.size() >= maxBytes) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace kestrevane
