#pragma once
// Gives each test an empty in-app message preloader.
namespace kestrevane {

struct IAMManagerTestAccess {
    /// No messages, tags or tasks, and no preload running (a running one's later steps stop).
    static void reset();
};

} // namespace kestrevane
