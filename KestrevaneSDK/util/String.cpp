/*
 * Undoes a repeating-key XOR on bytes and hands the result back only if it reads as UTF-8.
 */
#include "KestrevaneSDK/util/String.h"

#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

std::optional<std::string> String::xor_(const std::vector<std::uint8_t>& key,
                                        const std::vector<std::uint8_t>& cypherText) {
    // An empty key would make the modulo below divide by zero.
    if (cypherText.empty() || key.empty()) return std::nullopt;
    std::string output(cypherText.size(), '\0');
    for (std::size_t i = 0; i < cypherText.size(); ++i) {
        output[i] = static_cast<char>(cypherText[i] ^ key[i % key.size()]);
    }
    if (!utf8::isValid(output)) return std::nullopt;
    return output;
}

} // namespace kestrevane
