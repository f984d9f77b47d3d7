/*
 * Finds the controller to present from by following the presentation chain down from the key
 * window's root.
 */
#include "KestrevaneSDK/core/TopViewController.h"

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane {

std::shared_ptr<platform::ViewController> topViewController() {
    auto window = platform::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto top = window->rootViewController();
    while (top) {
        auto presented = top->presentedViewController();
        // A controller that names itself as presented would otherwise keep the loop running
        // forever.
        if (!presented || presented == top) break;
        top = presented;
    }
    // Still null when the window has no root, because the loop is then skipped.
    return top;
}

} // namespace kestrevane
