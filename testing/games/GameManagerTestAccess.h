#pragma once
// What the games tests read of a game manager's state (read on its queue).
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

class Game;
class GameManager;

struct GameManagerTestAccess {
    /// The ids of the queued tasks, head first.
    static std::vector<std::string> queuedIDs(GameManager& manager);
    /// The id of the game whose work runs, if any.
    static std::optional<std::string> runningID(GameManager& manager);
    /// Queues a task for each game, as a preload does (without its splash files), and starts
    /// the head when nothing runs; returns once that start has returned.
    static void enqueue(GameManager& manager, const std::vector<std::shared_ptr<Game>>& games);
    /// Waits until every block queued on the manager's queue so far has run.
    static void drain(GameManager& manager);
    /// Stops everything the manager does and gives it a new downloader, whose transfers use the
    /// network client's current configuration (tests that start a new backend with a new
    /// certificate use the shared manager through the game reader).
    static void reset(GameManager& manager);
};

} // namespace kestrevane
