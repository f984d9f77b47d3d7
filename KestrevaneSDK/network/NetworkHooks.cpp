/*
 * Holds the one process-wide set of slots, created on first use.
 */
#include "KestrevaneSDK/network/NetworkHooks.h"

namespace kestrevane {

NetworkHooks& NetworkHooks::shared() {
    static NetworkHooks hooks;
    return hooks;
}

} // namespace kestrevane
