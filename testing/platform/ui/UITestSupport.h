#pragma once
// Restores all process-wide UI state (application, screen, device orientation and values,
// pasteboard, the animation, warning, URL and pasteboard recorders and the animation switch) to
// its defaults, with the recorders installed. For test set-up.
namespace kestrevane::platform {

class Application;
class Pasteboard;

void resetUIForTesting();

/// Reaches the state of the UI singletons that only tests reset.
struct ApplicationTestAccess {
    static void reset(Application& application);
    /// The system ends the application: posts "UIApplicationWillTerminateNotification" on the
    /// calling (main) thread, as the platform does before the process goes.
    static void terminate(Application& application);
};
struct PasteboardTestAccess {
    static void reset(Pasteboard& pasteboard);
};

} // namespace kestrevane::platform
