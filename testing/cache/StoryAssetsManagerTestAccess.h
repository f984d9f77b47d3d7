#pragma once
// Gives each test a session assets manager of its own.
namespace kestrevane {

struct StoryAssetsManagerTestAccess {
    /// Makes a new shared manager (idle, no list, nothing running); the one before lives on
    /// for downloads still holding it.
    static void resetShared();
};

} // namespace kestrevane
