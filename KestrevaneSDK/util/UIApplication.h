#pragma once
// The view controller on which the library presents its own screens. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

/// From the root controller of the application's first key window: follows presented
/// controllers to the end of the chain, continues into a navigation controller's visible
/// controller and a tab bar controller's selected one, and repeats until a controller is
/// neither. Null without a key window or root controller, or when a navigation or tab bar
/// controller along the way shows nothing.
std::shared_ptr<platform::ViewController> topViewController(
    const platform::Application& application = platform::Application::shared());

} // namespace kestrevane
