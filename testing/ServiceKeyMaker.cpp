/*
 * Builds service keys in two steps: decodedForm lays out the bytes, with any malformation the
 * options ask for, and base64URL writes them as text.
 */
#include "testing/ServiceKeyMaker.h"

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"

namespace kestrevane::testing {

Data ServiceKeyMaker::decodedForm(const std::string& host, const Options& options) {
    Data bytes(13, options.filler);
    // The cast keeps the low eight bits, so a host of 256 characters would record 0.
    bytes.push_back(options.lengthByte ? *options.lengthByte : static_cast<std::uint8_t>(host.size()));
    const auto key = NetworkService::builtInHostKey;
    for (std::size_t i = 0; i < host.size(); ++i) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(host[i]) ^
                                                  static_cast<std::uint8_t>(key[i % key.size()])));
    }
    bytes.resize(bytes.size() - std::min(options.dropLastBytes, bytes.size()));
    return bytes;
}

std::string ServiceKeyMaker::base64URL(const Data& bytes) {
    std::string text = platform::base64Encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::string ServiceKeyMaker::make(const std::string& host) { return make(host, Options{}); }

std::string ServiceKeyMaker::make(const std::string& host, const Options& options) {
    return base64URL(decodedForm(host, options));
}

} // namespace kestrevane::testing
