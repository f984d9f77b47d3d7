#include "KestrevaneSDK/platform/ui/UIWarnings.h"

namespace kestrevane::platform {

UIWarnings& UIWarnings::shared() {
    static UIWarnings instance;
    return instance;
}

bool UIWarnings::contains(const std::string& fragment) const {
    for (const auto& w : warnings_)
        if (w.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace kestrevane::platform
