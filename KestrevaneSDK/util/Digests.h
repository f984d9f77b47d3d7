#pragma once
// Digest texts of texts and bytes.
//
// An MD5 text is 32 upper-case hexadecimal characters ("0"-"9", "A"-"F"), two per digest
// byte, high nibble first; names built from it (cached files, fallback bundle names, cache
// keys) are therefore upper case. A SHA-1 text is 40 lower-case hexadecimal characters.
// Compare digest texts case-sensitively. Every function is pure and may run on any thread;
// none has a size limit below what memory allows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane {

/// MD5 text (RFC 1321) of the UTF-8 bytes of `text`.
std::string MD5(std::string_view text);
/// The same as `MD5(text)`.
std::string md5(std::string_view text);

// The MD5 computation in steps; applied in this order to bytes, with `bitCount` = byte
// count x 8, they give the same text as `MD5`:
//   md5HexString(md5Bytes(md5Transform(md5Words(bytes), bytes.size() * 8)))

/// The bytes packed into 32-bit words, little-endian (byte i in word i / 4 at bit 8 x (i % 4)).
std::vector<std::uint32_t> md5Words(const Data& bytes);
/// Pads `words` (holding a message of `bitCount` bits) as RFC 1321 prescribes and runs the
/// compression over every 64-byte block; returns the four state words A, B, C, D.
std::vector<std::uint32_t> md5Transform(std::vector<std::uint32_t> words, std::uint64_t bitCount);
/// The words written out least significant byte first.
Data md5Bytes(const std::vector<std::uint32_t>& words);
/// The bytes as upper-case hexadecimal, two characters per byte, high nibble first.
std::string md5HexString(const Data& bytes);

/// SHA-1 text of the bytes: 40 lower-case hexadecimal characters.
std::string sha1(const Data& bytes);
/// SHA-1 text of a file's contents, read in blocks (the file is never held whole in memory);
/// nothing when it cannot be read.
std::optional<std::string> sha1OfFile(const std::string& path);

} // namespace kestrevane
