/*
 * Holds the one process-wide set of slots, built on first use.
 */
#include "KestrevaneSDK/models/StoriesHooks.h"

namespace kestrevane {

StoriesHooks& StoriesHooks::shared() {
    static StoriesHooks hooks;
    return hooks;
}

} // namespace kestrevane
