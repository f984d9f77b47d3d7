#pragma once
// Byte-buffer helpers: base64url repair and appending text.
#include <string_view>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane {

/// Rewrites base64url text (RFC 4648 section 5) held in `data` into ordinary base64 text, in
/// place: every "-" becomes "+", every "_" becomes "/", then "=" is appended until the length
/// is a multiple of four. "+" and "/" already present stay. Never fails; the result is
/// accepted by a standard base64 decoder whenever the input was well-formed base64url.
void base64URLUnescape(Data& data);
/// The same rewrite applied to a copy.
Data base64URLUnescaped(const Data& data);

/// Appends the UTF-8 bytes of `text`.
void append(Data& data, std::string_view text);

} // namespace kestrevane
