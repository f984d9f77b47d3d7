#pragma once
// Service keys that carry an API host, made the way the network client reads them back:
// 14 bytes of which byte 13 is the host's length L, then the host's L bytes XOR-ed with the
// client's built-in host key (repeated), written as base64url without padding.
//
// The options make the malformed keys the base-URL tests need.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::testing {

struct ServiceKeyMaker {
    struct Options {
        /// The length byte written at index 13; the host's own length when absent.
        std::optional<std::uint8_t> lengthByte;
        /// Bytes dropped from the end of the decoded form (to cut the host short).
        std::size_t dropLastBytes = 0;
        /// Bytes of the first 14 (indices 0 … 12 repeat it; 13 is the length).
        std::uint8_t filler = 0x5a;
    };

    /// A key carrying `host` (for example "127.0.0.1:8443").
    static std::string make(const std::string& host);
    static std::string make(const std::string& host, const Options& options);
    /// The decoded bytes a key made with these arguments stands for.
    static Data decodedForm(const std::string& host, const Options& options);
    /// Base64url text of bytes, without padding.
    static std::string base64URL(const Data& bytes);
};

} // namespace kestrevane::testing
