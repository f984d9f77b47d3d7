/*
 * Hands the encoding hook and the wait straight to the UserDefaults object passed in, and keeps no
 * state of its own.
 */
#include "testing/platform/foundation/UserDefaultsTestAccess.h"

#include <utility>

#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

namespace kestrevane::platform {

void UserDefaultsTestAccess::setWhileEncoding(UserDefaults& defaults, std::function<void()> hook) {
    defaults.setWhileEncoding(std::move(hook));
}

void UserDefaultsTestAccess::waitForWriter(UserDefaults& defaults) { defaults.waitForWriter(); }

} // namespace kestrevane::platform
