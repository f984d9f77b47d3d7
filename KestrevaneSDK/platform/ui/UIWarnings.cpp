#include "KestrevaneSDK/platform/ui/UIWarnings.h"

namespace kestrevane::platform {

UIWarnings& UIWarnings::shared() {
    static UIWarnings instance;
    return instance;
}

} // namespace kestrevane::platform
