/*
 * Finds the controller now on top by walking down from the key window's root, with one visited set
 * shared by the inner presentation walk and the outer container walk.
 */
#include "KestrevaneSDK/util/UIApplication.h"

#include <set>

#include "KestrevaneSDK/platform/ui/NavigationController.h"
#include "KestrevaneSDK/platform/ui/TabBarController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane {

std::shared_ptr<platform::ViewController> topViewController(const platform::Application& application) {
    std::shared_ptr<platform::Window> keyWindow;
    for (const auto& window : application.windows()) {
        if (window && window->isKeyWindow()) {
            keyWindow = window;
            break;
        }
    }
    if (!keyWindow) return nullptr;

    auto controller = keyWindow->rootViewController();
    // Each controller is visited once, so a malformed chain cannot loop.
    std::set<const platform::ViewController*> visited;
    while (controller && visited.insert(controller.get()).second) {
        // Presentations come before containers: a navigation controller that presents something is
        // left for the presented controller, not for its visible child.
        while (auto presented = controller->presentedViewController()) {
            if (!visited.insert(presented.get()).second) return presented;
            controller = presented;
        }
        if (auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(controller)) {
            controller = navigation->visibleViewController();
        } else if (auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(controller)) {
            controller = tabs->selectedViewController();
        } else {
            return controller;
        }
    }
    // Null here if the root or a container's child is missing; otherwise a controller met before,
    // which ended the loop.
    return controller;
}

} // namespace kestrevane
