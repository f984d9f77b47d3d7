/*
 * Puts the UI layer's shared objects back to their starting state one after another, so a test
 * does not inherit state from the one before it.
 */
#include "KestrevaneSDK/platform/ui/UITestSupport.h"

#include "KestrevaneSDK/platform/ui/AnimationRecorder.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/UIWarnings.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

void resetUIForTesting() {
    Application::shared().resetForTesting();
    Screen::main().resetForTesting();
    Device::current().resetForTesting();
    Pasteboard::general().resetForTesting();
    AnimationRecorder::shared().clear();
    UIWarnings::shared().clear();
    // The animation switch is static state of View, outside the singletons above, so it is turned
    // back on separately.
    View::setAnimationsEnabled(true);
}

} // namespace kestrevane::platform
