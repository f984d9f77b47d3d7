#pragma once
// Static text helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

struct String {
    /// Repeating-key XOR: output byte i is cypherText[i] XOR key[i % key.size()], read as
    /// UTF-8. Nothing when the cypher text is empty, when the key is empty, or when the
    /// output is not valid UTF-8.
    static std::optional<std::string> xor_(const std::vector<std::uint8_t>& key,
                                           const std::vector<std::uint8_t>& cypherText);
};

} // namespace kestrevane
