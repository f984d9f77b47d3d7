#include "KestrevaneSDK/platform/ui/UIWarnings.h"

namespace kestrevane::platform {

UIWarnings& UIWarnings::shared() {
    static auto& instance = *new UIWarnings();
    return instance;
}

} // namespace kestrevane::platform
