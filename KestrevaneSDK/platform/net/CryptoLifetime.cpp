/*
 * A function-local static makes the OpenSSL request run once, even when threads race.
 */
#include "KestrevaneSDK/platform/net/CryptoLifetime.h"

#include <openssl/crypto.h>

namespace kestrevane::platform {

void keepCryptoUntilProcessEnd() {
    static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)kept;
}

} // namespace kestrevane::platform
