/*
 * Converts a session to and from JSON and checks its validity. Decoding turns the relative
 * lifetime into an absolute end, so the later check is a single comparison with the clock.
 */
#include "KestrevaneSDK/network/Session.h"

#include <cmath>
#include <limits>

#include "KestrevaneSDK/network/DecodeWrapper.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"

namespace kestrevane {

namespace {

std::int64_t nowWholeSeconds() {
    return static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now()));
}

std::int64_t clampedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Overflow needs both operands to have the same sign, so the sign of b alone tells which limit
    // was passed.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

bool Session::isExpire() const { return expire > nowWholeSeconds(); }

Session Session::decode(const JSON& value) {
    requireObject(value, "session");
    Session session;
    session.id = decodeWrapper<std::string>(value, "id", "");
    session.expireIn = decodeWrapper<std::int64_t>(value, "expire_in", 0);
    // Decoded at second 1000 with a lifetime of 60, this gives 1060: valid through second 1059, no
    // longer at 1060.
    session.expire = clampedSum(nowWholeSeconds(), session.expireIn);
    return session;
}

OrderedJSON Session::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = id;
    result["expire_in"] = expireIn;
    result["expire"] = expire;
    return result;
}

} // namespace kestrevane
