// The API base URL derived from the service key.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/NetworkService.h"
#include "testing/ServiceKeyMaker.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using Options = ServiceKeyMaker::Options;

// Works on its own copy, so the key passed in stays as it was. The length does not change either,
// which keeps a rejected key from being rejected for its size. `at` must be below the size of the
// key.
std::string withCharacter(std::string key, std::size_t at, char c) {
    key[at] = c;
    return key;
}

// Adds nothing to its base. Both tests build a key with ServiceKeyMaker, pass it to
// `network().baseURL()` and compare the whole address, including the scheme and the trailing
// "/v2/".
class BaseURLTest : public NetworkTest {};

TEST_F(BaseURLTest, KeysCarryTheirHostOrFallBack) {
    // The 14 host bytes follow 14 others, which makes 28. Nine groups of three bytes give 36
    // characters and the byte left over takes two more, hence 38 without padding.
    const std::string host = "127.0.0.1:8443";          // 14 bytes: 28 decoded, 38 characters
    const std::string longHost = "stories.eu-west.example.net:44301"; // longer than the XOR key
    struct Case {
        std::string name;
        std::optional<std::string> key;
        bool sandBox;
        std::string expected;
    };
    const std::string prod = NetworkService::prodURL;
    const std::string dev = NetworkService::devURL;
    const std::vector<Case> cases = {
        {"absent key", std::nullopt, false, prod},
        {"absent key, sandbox", std::nullopt, true, dev},
        {"32 characters, valid base64url", ServiceKeyMaker::make("0123456789"), false, prod},
        {"32 characters, sandbox", ServiceKeyMaker::make("0123456789"), true, dev},
        {"34 characters", ServiceKeyMaker::make("0123456789a"), false, "https://0123456789a/v2/"},
        {"host key", ServiceKeyMaker::make(host), false, "https://" + host + "/v2/"},
        {"host key ignores sandbox", ServiceKeyMaker::make(host), true, "https://" + host + "/v2/"},
        {"host longer than the XOR key", ServiceKeyMaker::make(longHost), false, "https://" + longHost + "/v2/"},
        {"L = 0", ServiceKeyMaker::make(host, Options{0, 0, 0x5a}), false, prod},
        {"exactly 14 + L bytes", ServiceKeyMaker::make(host, Options{}), false, "https://" + host + "/v2/"},
        {"one byte fewer than 14 + L", ServiceKeyMaker::make(host, Options{std::nullopt, 1, 0x5a}), true, dev},
        {"L shorter than the bytes", ServiceKeyMaker::make(host, Options{9, 0, 0x5a}), false, "https://127.0.0.1/v2/"},
        {"invalid base64 character", withCharacter(ServiceKeyMaker::make(host), 5, '*'), false, prod},
        {"padding inside", withCharacter(ServiceKeyMaker::make(host), 4, '='), true, dev},
        {"not UTF-8 after unscrambling",
         ServiceKeyMaker::base64URL([&] {
             Data bytes = ServiceKeyMaker::decodedForm(host, Options{});
             // Byte 14 is the first host byte. Unscrambling XORs it with key byte 0 again, which
             // leaves 0xff, a value that no UTF-8 text contains.
             bytes[14] = static_cast<std::uint8_t>(0xff ^ static_cast<std::uint8_t>(NetworkService::builtInHostKey[0]));
             return bytes;
         }()),
         false, prod},
    };
    // A host that is not a plain host name or address (with an optional port) is refused.
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"api.example.test@evil.example", prod},
        {"api.example.test/evil", prod},
        {"api example.test", prod},
        {std::string("api\0example.test", 16), prod},
        {"api.example.test:99999", prod},
        {"api.example.test:", prod},
        {":8443", prod},
        {"api..example.test", prod},
        {"[::1:8443", prod},
        {"[0:0:0:0:0:0:0:1]:8443", "https://[0:0:0:0:0:0:0:1]:8443/v2/"},
        {"api-2.example.test:443", "https://api-2.example.test:443/v2/"},
    };
    // The sandbox flag is not set in this loop, so expecting `prod` relies on the fixture starting
    // with it off.
    for (const auto& [text, expected] : hosts) {
        EXPECT_EQ(network().baseURL(ServiceKeyMaker::make(text)), expected) << text;
    }
    // Logged once per key, not once per request.
    const auto refusals = [&] {
        std::size_t count = 0;
        for (const auto& record : logger->records()) {
            if (record.warning && record.warning->find("not a plain host") != std::string::npos) ++count;
        }
        return count;
    };
    // The loop above has already logged refusals, so only the difference from here on counts.
    const std::size_t before = refusals();
    // This host is not in the table above: a key that was refused before would log nothing more,
    // and the count would not move.
    const std::string evil = ServiceKeyMaker::make("key.example.test@evil.example");
    network().baseURL(evil);
    network().baseURL(evil);
    EXPECT_EQ(refusals(), before + 1);

    for (const auto& c : cases) {
        network().setSandBox(c.sandBox);
        EXPECT_EQ(network().baseURL(c.key), c.expected) << c.name << " key=" << c.key.value_or("<none>");
    }
    // Ten host bytes make 24 in all and 32 characters; an eleventh makes 34, since unpadded base64
    // has no length of 33. This ties the two rows of the table to the two sides of the length
    // limit.
    EXPECT_EQ(ServiceKeyMaker::make("0123456789").size(), 32u);
    EXPECT_EQ(ServiceKeyMaker::make("0123456789a").size(), 34u);
}

TEST_F(BaseURLTest, TheHostIsUnscrambledWithTheBuiltInKeyRepeated) {
    // Byte 16 of a host uses key byte 0 again: a host made with a key that does not repeat
    // would not read back.
    const std::string host = "abcdefghijklmnopqrstuvwxyz.example:1";
    Data bytes = ServiceKeyMaker::decodedForm(host, Options{});
    // 'q' is at index 16 of the host, so at byte 30 of the decoded key. Checking it first proves
    // that the key under test was really made with repetition.
    ASSERT_EQ(bytes[14 + 16], static_cast<std::uint8_t>('q' ^ NetworkService::builtInHostKey[0]));
    EXPECT_EQ(network().baseURL(ServiceKeyMaker::base64URL(bytes)), "https://" + host + "/v2/");
}

} // namespace
} // namespace kestrevane::testing
