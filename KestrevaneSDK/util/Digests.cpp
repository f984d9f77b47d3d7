/*
 * Computes MD5 and SHA-1 digests and writes them as hexadecimal text. MD5 has two routes that meet
 * in md5HexString: the one-call functions hash through OpenSSL, while md5Words, md5Transform and
 * md5Bytes do the same work by hand and must run in that order. SHA-1 goes through OpenSSL alone,
 * in one call for bytes in memory or block by block for a file, and both ways end in sha1HexText.
 * The two hex writers differ in letter case, so they are not interchangeable.
 */
#include "KestrevaneSDK/util/Digests.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <cstdio>

namespace kestrevane {

namespace {

// One-shot digest through the library's EVP interface; an empty result only on an internal
// library failure, which cannot happen for these built-in algorithms.
Data evpDigest(const EVP_MD* algorithm, const void* bytes, std::size_t count) {
    // The buffer starts at the largest digest size OpenSSL knows and is then cut to the reported
    // length: 16 bytes for MD5, 20 for SHA-1.
    Data digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(bytes, count, digest.data(), &length, algorithm, nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

constexpr std::array<std::uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Indexed by step: each run of 16 steps repeats its own four shift amounts.
constexpr std::array<unsigned, 64> kShifts = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
    14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The shift must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; kShifts stays
// within 4 to 23.
std::uint32_t rotateLeft(std::uint32_t value, unsigned shift) {
    return (value << shift) | (value >> (32 - shift));
}

} // namespace

std::string MD5(std::string_view text) {
    return md5HexString(evpDigest(EVP_md5(), text.data(), text.size()));
}

std::string md5(std::string_view text) { return MD5(text); }

std::vector<std::uint32_t> md5Words(const Data& bytes) {
    // The word count rounds up, so 5 bytes take 2 words and the three unused bytes of the last one
    // stay zero.
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
    }
    return words;
}

std::vector<std::uint32_t> md5Transform(std::vector<std::uint32_t> words, std::uint64_t bitCount) {
    // The padded message: whole 16-word blocks ending with the 64-bit bit count.
    const std::uint64_t blocks = (bitCount + 64) / 512 + 1;
    // One block is enough while the marker bit and the 64-bit length still fit: 55 bytes (440
    // bits) give 504 / 512 + 1 = 1 block, 56 bytes (448 bits) give 512 / 512 + 1 = 2. This also
    // keeps lastWord below the two length words.
    words.resize(static_cast<std::size_t>(blocks * 16), 0);
    // Only the message's own bits count; stray bits past its end are cleared.
    const std::size_t lastWord = static_cast<std::size_t>(bitCount / 32);
    const unsigned lastBits = static_cast<unsigned>(bitCount % 32);
    // Zero is a case of its own because a shift by 32 would be undefined. With 8 bits left the
    // mask is 0xFF.
    words[lastWord] &= lastBits == 0 ? 0u : (0xFFFFFFFFu >> (32 - lastBits));
    for (std::size_t i = lastWord + 1; i < words.size(); ++i) words[i] = 0;
    // The marker byte 0x80 goes right after the message. Whole bytes make lastBits 0, 8, 16 or 24,
    // so it fills exactly the next byte; an empty message starts with the word 0x80.
    words[lastWord] |= 0x80u << lastBits;
    words[words.size() - 2] = static_cast<std::uint32_t>(bitCount);
    words[words.size() - 1] = static_cast<std::uint32_t>(bitCount >> 32);

    std::uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    for (std::size_t block = 0; block < words.size(); block += 16) {
        std::uint32_t a = a0, b = b0, c = c0, d = d0;
        for (unsigned step = 0; step < 64; ++step) {
            std::uint32_t f;
            // Selects the message word for the step; each 16-step round visits all 16 words in its
            // own order. Step 16 takes word 1, step 32 word 5 and step 48 word 0.
            unsigned g;
            if (step < 16) {
                f = (b & c) | (~b & d);
                g = step;
            } else if (step < 32) {
                f = (d & b) | (~d & c);
                g = (5 * step + 1) % 16;
            } else if (step < 48) {
                f = b ^ c ^ d;
                g = (3 * step + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * step) % 16;
            }
            // The old d is saved before the registers move along, because a takes it last. f was
            // computed from the old values, and the sum for b relies on unsigned wrap-around.
            const std::uint32_t next = d;
            d = c;
            c = b;
            b = b + rotateLeft(a + f + kSines[step] + words[block + g], kShifts[step]);
            a = next;
        }
        // Adding the block's result to the running state chains the blocks, so they must be
        // processed in order.
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    return {a0, b0, c0, d0};
}

Data md5Bytes(const std::vector<std::uint32_t>& words) {
    Data bytes;
    bytes.reserve(words.size() * 4);
    for (std::uint32_t word : words) {
        for (unsigned i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    return bytes;
}

std::string md5HexString(const Data& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high nibble comes first: 0x3A becomes "3A".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

namespace {

std::string sha1HexText(const Data& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        char piece[3];
        std::snprintf(piece, sizeof piece, "%02hhx", byte);
        text += piece;
    }
    return text;
}

} // namespace

std::string sha1(const Data& bytes) { return sha1HexText(evpDigest(EVP_sha1(), bytes.data(), bytes.size())); }

std::optional<std::string> sha1OfFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // A context that could not be allocated makes ok false, so the loop is skipped and control
    // still reaches fclose.
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) == 1;
    std::vector<unsigned char> block(64 * 1024);
    while (ok) {
        const std::size_t count = std::fread(block.data(), 1, block.size(), file);
        if (count > 0) ok = EVP_DigestUpdate(context.get(), block.data(), count) == 1;
        // A short read means end of file or an error, and ferror tells them apart. A file of
        // exactly 64 KiB needs a second read that returns 0; an empty file gives the digest of no
        // bytes.
        if (count < block.size()) {
            ok = ok && !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    if (!ok) return std::nullopt;
    Data digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    digest.resize(length);
    return sha1HexText(digest);
}

} // namespace kestrevane
