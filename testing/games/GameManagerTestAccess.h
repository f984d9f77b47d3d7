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
    /// Stops everything the manager does and gives it a new downloader, whose transfers use the
    /// network client's current configuration (tests that start a new backend with a new
    /// certificate use the shared manager through the game reader).
    static void reset(GameManager& manager);
};

} // namespace kestrevane
