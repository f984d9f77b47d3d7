#pragma once
// The top-most view controller of the application's key window: the window's root, then
// each presented controller in turn to the last one. Null without a key window or root.
// Main thread only.
#include <memory>

namespace kestrevane {

namespace platform {
class ViewController;
}

std::shared_ptr<platform::ViewController> topViewController();

} // namespace kestrevane
