/*
 * Collects UI warnings through a handler set on first use or by install(). The one recorder is
 * never deleted, so the pointer its handler captures stays valid until the process ends.
 */
#include "testing/platform/ui/UIWarningRecorder.h"

#include "KestrevaneSDK/platform/ui/UIWarnings.h"

namespace kestrevane::platform {

UIWarningRecorder& UIWarningRecorder::shared() {
    static UIWarningRecorder* instance = [] {
        auto* recorder = new UIWarningRecorder();
        UIWarnings::shared().setHandler(
            [recorder](const std::string& warning) { recorder->warnings_.push_back(warning); });
        return recorder;
    }();
    return *instance;
}

void UIWarningRecorder::install() {
    UIWarnings::shared().setHandler([](const std::string& warning) { shared().warnings_.push_back(warning); });
}

// The match is case-sensitive, and an empty fragment matches as soon as one warning is recorded.
bool UIWarningRecorder::contains(const std::string& fragment) const {
    for (const auto& w : warnings_)
        if (w.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace kestrevane::platform
