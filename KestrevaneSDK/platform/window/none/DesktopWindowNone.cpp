// Builds without a desktop window: opening one fails with `unavailable`.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/window/DesktopWindow.h"

namespace kestrevane::platform {

const char* DesktopWindow::backend() { return "none"; }

Result<std::shared_ptr<DesktopWindow>, DesktopWindowError> DesktopWindow::open(std::shared_ptr<Window>,
                                                                              const std::string&) {
    return Result<std::shared_ptr<DesktopWindow>, DesktopWindowError>::failure(
        {DesktopWindowError::Kind::unavailable, "the library was built without desktop windows"});
}

} // namespace kestrevane::platform
