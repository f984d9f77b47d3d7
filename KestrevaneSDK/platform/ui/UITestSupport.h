#pragma once
// Restores all process-wide UI state (application, screen, device orientation,
// pasteboard, animation recorder and switch, warnings) to its defaults. For test set-up.
namespace kestrevane::platform {

void resetUIForTesting();

} // namespace kestrevane::platform
