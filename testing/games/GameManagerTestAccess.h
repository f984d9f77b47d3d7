#pragma once
// What the games tests read of a game manager's state (read on its queue).
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

class GameManager;

struct GameManagerTestAccess {
    /// The ids of the queued tasks, head first.
    static std::vector<std::string> queuedIDs(GameManager& manager);
    /// The id of the game whose work runs, if any.
    static std::optional<std::string> runningID(GameManager& manager);
    /// Waits until every block queued on the manager's queue so far has run.
    static void drain(GameManager& manager);
};

} // namespace kestrevane
