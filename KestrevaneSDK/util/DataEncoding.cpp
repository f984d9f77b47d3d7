/*
 * Edits byte buffers in place; the copying variant runs the same rewrite on its own copy.
 */
#include "KestrevaneSDK/util/DataEncoding.h"

namespace kestrevane {

void base64URLUnescape(Data& data) {
    for (std::uint8_t& byte : data) {
        if (byte == '-') {
            byte = '+';
        } else if (byte == '_') {
            byte = '/';
        }
    }
    // Six bytes leave remainder 2 and gain two "="; eight, or an empty buffer, gain none.
    if (const std::size_t remainder = data.size() % 4; remainder != 0) {
        data.insert(data.end(), 4 - remainder, static_cast<std::uint8_t>('='));
    }
}

Data base64URLUnescaped(const Data& data) {
    Data copy = data;
    base64URLUnescape(copy);
    return copy;
}

void append(Data& data, std::string_view text) { data.insert(data.end(), text.begin(), text.end()); }

} // namespace kestrevane
