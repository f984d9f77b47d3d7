/*
 * Sends each warning down one of two routes, the handler or standard error.
 */
#include "KestrevaneSDK/platform/ui/UIWarnings.h"

#include <cstdio>

namespace kestrevane::platform {

UIWarnings& UIWarnings::shared() {
    // Never deleted, so code running during process exit still finds a live object.
    static auto& instance = *new UIWarnings();
    return instance;
}

void UIWarnings::report(const std::string& warning) const {
    if (handler_) {
        handler_(warning);
        return;
    }
    std::fprintf(stderr, "[KestrevaneSDK platform] %s\n", warning.c_str());
}

} // namespace kestrevane::platform
