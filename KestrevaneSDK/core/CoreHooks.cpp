/*
 * Gives all callers one CoreHooks table, created on the first call.
 */
#include "KestrevaneSDK/core/CoreHooks.h"

namespace kestrevane {

CoreHooks& CoreHooks::shared() {
    static CoreHooks hooks;
    return hooks;
}

} // namespace kestrevane
