#pragma once
// An authentication challenge handed to a URL session's delegate. For a server-trust
// challenge the protection space carries the host, the certificates as the server presented
// them and the session's own evaluation of them.
#include "KestrevaneSDK/platform/net/URLProtectionSpace.h"

namespace kestrevane::platform {

struct URLAuthenticationChallenge {
    URLProtectionSpace protectionSpace;
    int previousFailureCount = 0;
};

} // namespace kestrevane::platform
