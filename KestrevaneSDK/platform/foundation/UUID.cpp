#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace kestrevane::platform {

namespace {

void fillRandomFromKernel(std::uint8_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t n = ::getrandom(out + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled < count) {
        // getrandom unavailable: fall back to the library's non-deterministic source.
        std::random_device device;
        for (; filled < count; ++filled) out[filled] = static_cast<std::uint8_t>(device());
    }
}

// Random bytes are taken from the kernel a block at a time, so that a UUID costs no system
// call of its own. Each thread has its own block; a forked child drops the block it inherited,
// so that it never repeats its parent's identifiers.
std::atomic<std::uint64_t> uuidForkGeneration{0};

void countUUIDFork() { uuidForkGeneration.fetch_add(1); }

struct UUIDRandomBlock {
    std::array<std::uint8_t, 512> bytes{};
    std::size_t used = bytes.size();
    std::uint64_t generation = 0;
};

void fillRandom(std::uint8_t* out, std::size_t count) {
    static const bool forkWatched = ::pthread_atfork(nullptr, nullptr, &countUUIDFork) == 0;
    thread_local UUIDRandomBlock block;
    const std::uint64_t generation = uuidForkGeneration.load();
    if (!forkWatched || count > block.bytes.size()) {
        fillRandomFromKernel(out, count);
        return;
    }
    if (block.generation != generation || block.bytes.size() - block.used < count) {
        fillRandomFromKernel(block.bytes.data(), block.bytes.size());
        block.used = 0;
        block.generation = generation;
    }
    std::memcpy(out, block.bytes.data() + block.used, count);
    std::memset(block.bytes.data() + block.used, 0, count); // handed out once
    block.used += count;
}

} // namespace

UUID::UUID() {
    fillRandom(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes_[i] >> 4];
        text += kDigits[bytes_[i] & 0x0F];
    }
    return text;
}

} // namespace kestrevane::platform
