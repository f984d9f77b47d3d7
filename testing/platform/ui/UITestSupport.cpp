/*
 * Puts the UI singletons back to a known state between tests and makes the test recorders their
 * outputs again. The access structs are thin doors to the singletons' own reset and notification
 * calls, which resetUIForTesting uses in turn.
 */
#include "testing/platform/ui/UITestSupport.h"

#include <optional>

#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "testing/platform/ui/AnimationRecorder.h"
#include "testing/platform/ui/OpenedURLRecorder.h"
#include "testing/platform/ui/PasteboardRecorder.h"
#include "testing/platform/ui/UIWarningRecorder.h"

namespace kestrevane::platform {

void ApplicationTestAccess::reset(Application& application) { application.reset(); }

void ApplicationTestAccess::terminate(Application& application) {
    application.post(Application::willTerminateNotification);
}

void PasteboardTestAccess::reset(Pasteboard& pasteboard) { pasteboard.reset(); }

void resetUIForTesting() {
    ApplicationTestAccess::reset(Application::shared());
    OpenedURLRecorder::shared().clear();
    // Needed besides shared(), which installs the recorder only on its first call: an opener that
    // an earlier test set would otherwise stay in place.
    OpenedURLRecorder::install();
    Screen::main().configure({375, 812}, 3);
    Device::current().setOrientation(DeviceOrientation::portrait);
    DeviceInfo::setCurrent(std::nullopt);
    PasteboardTestAccess::reset(Pasteboard::general());
    // Cleared after the pasteboard's reset, so a write that the reset might report does not show
    // up in the next test's history.
    PasteboardRecorder::shared().clear();
    PasteboardRecorder::install();
    AnimationRecorder::shared().clear();
    AnimationRecorder::install();
    UIWarningRecorder::shared().clear();
    UIWarningRecorder::install();
    View::setAnimationsEnabled(true);
}

} // namespace kestrevane::platform
