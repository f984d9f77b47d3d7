#pragma once
// Gives each test a session assets manager of its own, and lets it see when a pass is over.
#include <cstddef>

namespace kestrevane {

class StoryAssetsManager;
enum class StoryAssetsState;

struct StoryAssetsManagerTestAccess {
    /// Makes a new shared manager (idle, no list, nothing running); the one before lives on
    /// for downloads still holding it.
    static void resetShared();
    /// Downloads whose outcome the manager has not taken yet, cancelled and superseded ones
    /// included (main queue). When there are none and the state is not `process`, nothing of
    /// the passes so far can change the state, the files, the record or the console any more.
    static std::size_t runningDownloads(const StoryAssetsManager& manager);
    /// How many state observers are registered.
    static std::size_t stateObservers(const StoryAssetsManager& manager);
    /// Enters `state` as a pass would, telling the observers (main queue).
    static void enterState(StoryAssetsManager& manager, StoryAssetsState state);
};

} // namespace kestrevane
