// Runs the install function of every area that fills hooks of the areas below it.
#include "KestrevaneSDK/core/Bootstrap.h"

#include <mutex>

namespace kestrevane {

void installServices() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each area's install function is added here, lowest area first.
    });
}

} // namespace kestrevane
