#pragma once
// The open server session: its id and lifetime.
//
// JSON: "id" (text, absent or null gives "") and "expire_in" (integer seconds, absent or null
// gives 0); a present value of another type fails the decoding. `expire` is never read from
// JSON: decoding sets it to the current whole seconds since 1970 (the one clock) plus
// `expireIn`, clamped to the 64-bit range. Encoding writes "id", "expire_in" and "expire".
#include <cstdint>
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct Session {
    std::string id;
    std::int64_t expireIn = 0;
    /// Seconds since 1970 at which the session ends.
    std::int64_t expire = 0;

    /// True while the session is still valid: `expire` is later than the current whole
    /// second. It turns false once the expiry moment is reached (so a session decoded with
    /// "expire_in" 0 is not valid even at once). The name is kept for compatibility: it does
    /// NOT mean "has expired".
    bool isExpire() const;

    /// Throws DecodingError.
    static Session decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const Session&) const = default;
};

} // namespace kestrevane
