#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

#include "KestrevaneSDK/platform/dispatch/Clock.h"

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

// The counter of time-ordered identifiers: 42 bits, restarted at a random value below 2^41
// in each new millisecond so that at least 2^41 identifiers fit in one.
constexpr std::uint64_t kTimeOrderedCounterLimit = std::uint64_t{1} << 42;
constexpr std::uint64_t kTimeOrderedMaxMillisecond = (std::uint64_t{1} << 48) - 1;

std::uint64_t uuidRandomBits(unsigned bits) {
    std::uint64_t value = 0;
    fillRandom(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    return value & ((std::uint64_t{1} << bits) - 1);
}

} // namespace

UUID UUID::timeOrdered() {
    static std::mutex mutex;
    static std::uint64_t lastMillisecond = 0;
    static std::uint64_t counter = 0;

    const double date = Clock::shared().now();
    std::uint64_t millisecond = 0;
    if (date > 0) millisecond = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(date * 1000)),
                                                         kTimeOrderedMaxMillisecond);
    std::uint64_t stamp = 0, count = 0;
    {
        std::lock_guard lock(mutex);
        if (millisecond > lastMillisecond) {
            lastMillisecond = millisecond;
            counter = uuidRandomBits(41);
        } else if (++counter == kTimeOrderedCounterLimit) {
            // Spent within one millisecond: borrow the next one.
            ++lastMillisecond;
            counter = uuidRandomBits(41);
        }
        stamp = lastMillisecond;
        count = counter;
    }

    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stamp >> (40 - 8 * i));
    bytes[6] = static_cast<std::uint8_t>(0x70 | ((count >> 38) & 0x0F));   // version 7, counter bits 41…38
    bytes[7] = static_cast<std::uint8_t>(count >> 30);                     // counter bits 37…30
    bytes[8] = static_cast<std::uint8_t>(0x80 | ((count >> 24) & 0x3F));   // RFC variant, counter bits 29…24
    bytes[9] = static_cast<std::uint8_t>(count >> 16);
    bytes[10] = static_cast<std::uint8_t>(count >> 8);
    bytes[11] = static_cast<std::uint8_t>(count);
    fillRandom(bytes.data() + 12, 4);
    return UUID(bytes);
}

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
