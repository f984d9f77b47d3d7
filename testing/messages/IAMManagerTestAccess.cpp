#include "testing/messages/IAMManagerTestAccess.h"

#include "KestrevaneSDK/messages/IAMManager.h"

namespace kestrevane {

void IAMManagerTestAccess::reset() { IAMManager::shared().reset(); }

} // namespace kestrevane
