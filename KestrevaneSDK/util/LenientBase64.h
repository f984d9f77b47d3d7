#pragma once
// Base64 text from outside (a page's script, a pasted value) decoded leniently: characters
// outside the alphabet (line breaks, spaces, padding, anything else) are skipped. Trailing
// bits that do not fill a byte are dropped.
#include <cstddef>
#include <optional>
#include <string_view>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane {

/// The bytes of `text`; nullopt when they would exceed `maxBytes` (nothing larger is built).
std::optional<Data> lenientBase64Decode(std::string_view text, std::size_t maxBytes);

} // namespace kestrevane
