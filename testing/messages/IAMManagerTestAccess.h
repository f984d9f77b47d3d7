#pragma once
// Gives each test an empty in-app message preloader, and lets a test hand it a list in memory.
#include <memory>
#include <vector>

#include "KestrevaneSDK/messages/IAMManager.h"

namespace kestrevane {

struct IAMManagerTestAccess {
    /// No messages, tags or tasks, and no preload running (a running one's later steps stop).
    static void reset();
    /// A preload whose list request answered `messages` and whose pages are written: the
    /// messages are worked from their resources on, one after another, on the calling (main)
    /// thread; `completion` hears the outcome as a caller of `preload` would.
    static void preloadWithPagesWritten(IAMManager::Messages messages, IAMManager::Completion completion);
};

} // namespace kestrevane
