/*
 * Checks the MD5 and SHA-1 helpers, Base64-URL repair, text appending, time differences and byte
 * constants against fixed values. The MD5 tests run the single-call function and the chain of
 * separate steps side by side, so a mistake in one of them shows up as a disagreement. The last
 * test differs in kind: it starts its own executable again as a child, lets that child exit while
 * a queue is still hashing, and judges the exit status and the error output.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <limits>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/util/DataEncoding.h"
#include "KestrevaneSDK/util/DateHelpers.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/UInt8.h"

using namespace kestrevane;

namespace {

struct DigestCase {
    std::string message;
    std::string digest;
};

// Runs the steps by hand: bytes to 32-bit words, words to the digest state, state to bytes, bytes
// to hex. The word list is rounded up to whole words, so the exact length must travel beside it,
// in bits: 3 bytes give 24. The ull suffix keeps that product in 64 bits.
std::string md5ThroughSteps(const Data& bytes) {
    return md5HexString(md5Bytes(md5Transform(md5Words(bytes), bytes.size() * 8ull)));
}

} // namespace

TEST(MD5, MatchesTheRFC1321TestSuiteInUpperCase) {
    const std::vector<DigestCase> cases = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5(c.message), c.digest) << c.message;
        EXPECT_EQ(md5(c.message), c.digest) << c.message;
        EXPECT_EQ(md5ThroughSteps(dataFromString(c.message)), c.digest) << c.message;
    }
}

TEST(MD5, DigestsTheUTF8BytesOfTheText) {
    // "é" is the two bytes C3 A9.
    EXPECT_EQ(MD5("\xC3\xA9"), md5ThroughSteps(Data{0xC3, 0xA9}));
    EXPECT_NE(MD5("\xC3\xA9"), MD5("\xE9"));
}

TEST(MD5, StepsAgreeWithTheDigestAcrossBlockBoundaries) {
    // 55 bytes fit one block with the padding; 56 need a second one; 119/120 the same again.
    for (std::size_t length : {0u, 1u, 3u, 4u, 5u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        Data bytes(length);
        // The cast keeps the low eight bits: i = 7 gives 270, stored as 14. As 37 is odd, 256
        // steps pass through every byte value, so the longest input also carries zero bytes and
        // bytes above 7F through stringFromData.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        EXPECT_EQ(md5ThroughSteps(bytes), MD5(stringFromData(bytes))) << length;
        EXPECT_EQ(MD5(stringFromData(bytes)).size(), 32u);
    }
}

TEST(MD5, StepsExposeWordsAndBytesInLittleEndianOrder) {
    // The fifth byte starts a second word whose upper bytes stay zero. No padding marker is added
    // at this step, which is why md5Transform needs the bit count as well.
    EXPECT_EQ(md5Words(Data{0x01, 0x02, 0x03, 0x04, 0x05}),
              (std::vector<std::uint32_t>{0x04030201u, 0x00000005u}));
    EXPECT_EQ(md5Bytes({0x04030201u}), (Data{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(md5HexString(Data{0x00, 0x0F, 0xA0, 0xFF}), "000FA0FF");
}

TEST(SHA1, MatchesTheRFC3174AndFIPSVectorsInLowerCase) {
    const std::vector<DigestCase> cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha1(dataFromString(c.message)), c.digest);

    std::string repeated;
    // Ten times 64 characters make 640 bytes, exactly ten blocks, so the padding needs a block of
    // its own.
    for (int i = 0; i < 10; ++i) repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    EXPECT_EQ(sha1(dataFromString(repeated)), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(Base64URL, RepairsTheAlphabetAndPadsEveryRemainder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"ab-_", "ab+/"},      // remainder 0: no padding
        {"ab-_c", "ab+/c==="}, // remainder 1
        {"ab-_cd", "ab+/cd=="},
        {"ab-_cde", "ab+/cde="},
        {"a+/b-_", "a+/b+/=="}, // "+" and "/" already there stay
    };
    // The copying form is checked first because base64URLUnescape changes data in place.
    for (const auto& [input, expected] : cases) {
        Data data = dataFromString(input);
        EXPECT_EQ(stringFromData(base64URLUnescaped(data)), expected) << input;
        EXPECT_EQ(stringFromData(data), input) << "the copy leaves the original alone";
        base64URLUnescape(data);
        EXPECT_EQ(stringFromData(data), expected) << input;
        EXPECT_EQ(data.size() % 4, 0u);
    }
}

TEST(DataAppend, AppendsTheUTF8BytesOfText) {
    Data data{0x01};
    append(data, "h\xC3\xA9");
    append(data, "");
    EXPECT_EQ(data, (Data{0x01, 'h', 0xC3, 0xA9}));
}

TEST(MillisecondsSince, TruncatesTowardZero) {
    const double base = 1772443800;
    // 1.9999 s is 1999.9 ms and loses its fraction. Rounding to nearest would give 2000 here, and
    // rounding down would give -2000 for the negative case below.
    EXPECT_EQ(millisecondsSince(base + 1.9999, base), 1999);
    EXPECT_EQ(millisecondsSince(base - 1.9999, base), -1999);
    EXPECT_EQ(millisecondsSince(base, base), 0);
    EXPECT_EQ(millisecondsSince(base + 0.25, base), 250);
    // Out-of-range arithmetic stays defined.
    EXPECT_EQ(millisecondsSince(1e300, -1e300), INT64_MAX);
    // NaN compares false with both ends of a range, and casting it to an integer is undefined in
    // C++, so it needs an answer of its own: 0.
    EXPECT_EQ(millisecondsSince(std::numeric_limits<double>::quiet_NaN(), base), 0);
}

TEST(ByteConstants, AreTheASCIICodesTheyName) {
    EXPECT_EQ(UInt8::horizontalTab, '\t');
    EXPECT_EQ(UInt8::newLine, '\n');
    EXPECT_EQ(UInt8::carriageReturn, '\r');
    EXPECT_EQ(UInt8::quote, '"');
    EXPECT_EQ(UInt8::apostrophe, '\'');
    EXPECT_EQ(UInt8::forwardSlash, '/');
    EXPECT_EQ(UInt8::at, '@');
    EXPECT_EQ(UInt8::backSlash, '\\');
    EXPECT_EQ(UInt8::backtick, '`');
    EXPECT_EQ(UInt8::pipe, '|');
    EXPECT_EQ(UInt8::tilde, '~');
    // An int counter can reach 256 and end the loop; a uint8_t would wrap to 0. Vertical tab (11)
    // and form feed (12) are not whitespace here, unlike in std::isspace.
    for (int byte = 0; byte < 256; ++byte) {
        const bool expected = byte == 9 || byte == 10 || byte == 13 || byte == 32;
        EXPECT_EQ(isWhitespace(static_cast<std::uint8_t>(byte)), expected) << byte;
    }
}

// A host may return from main while a queue of the library is still hashing downloads. The
// process must still end cleanly: the test runs itself again as a child that exits while a
// background queue hashes without pause, and expects a clean exit and no fault report.
struct HashAgain {
    std::shared_ptr<std::atomic<bool>> hashing;
    void operator()() const {
        const std::vector<std::uint8_t> bytes(64 * 1024, 7);
        (void)sha1(bytes);
        *hashing = true;
        // Queues a copy of itself after each hash, so the queue does not run dry and the exit
        // finds work under way.
        platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility).async(HashAgain{hashing});
    }
};

TEST(Digests, QueuedHashingLetsTheHostExitCleanly) {
    if (std::getenv("KESTREVANE_DIGEST_EXIT_CHILD") != nullptr) {
        auto hashing = std::make_shared<std::atomic<bool>>(false);
        for (int i = 0; i < 4; ++i) {
            platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility).async(HashAgain{hashing});
        }
        while (!*hashing) std::this_thread::yield();
        // The flag is set after a first hash, so at least one chain is running by now. std::exit
        // destroys static objects while the queue's threads may still be at work.
        std::exit(0);
    }
    for (int round = 0; round < 5; ++round) {
        char filter[] = "--gtest_filter=Digests.QueuedHashingLetsTheHostExitCleanly";
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, filter, nullptr};
        std::vector<std::string> environment{"KESTREVANE_DIGEST_EXIT_CHILD=1"};
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
        std::vector<char*> environmentPointers;
        // Pointers are taken only once the vector is complete: a later emplace_back could move the
        // strings and leave them dangling.
        for (auto& entry : environment) environmentPointers.push_back(entry.data());
        environmentPointers.push_back(nullptr);
        // The child's error output: a sanitizer may report the fault while the exit goes on.
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, errors[0]);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, program, &actions, nullptr, arguments, environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(errors[1]);
        std::string report;
        char buffer[4096];
        // Reads to the end before waitpid, or a child with more output than the pipe holds would
        // block and never exit. End of file comes only after the parent has closed its own write
        // end, hence the close above.
        for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0) report.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR) break;
        }
        ::close(errors[0]);
        // Checked after the pipe is drained and closed, so a failed spawn leaves neither end open.
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        EXPECT_EQ(report.find("SEGV"), std::string::npos) << "round " << round << ":\n" << report;
    }
}
