#pragma once
// One entry of the game manager's queue: the game to make ready and, while a reader waits for
// it, the reader's callbacks. Touched only on the manager's queue.
#include <functional>
#include <memory>
#include <string>

#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

struct GameTask {
    using GameResult = Result<std::string, NetworkError>;

    explicit GameTask(std::shared_ptr<Game> game) : game(std::move(game)) {}

    std::shared_ptr<Game> game;
    /// The share of the resource files finished so far (each counts 1 / number of entries).
    double fullResourceProgress = 0;
    /// The path of the game's "index.html", or why there is none. Called at most once.
    std::function<void(GameResult)> readerGameComplete;
    std::function<void(double)> readerGameProgress;

    /// Two tasks are the same when their games have the same id.
    bool operator==(const GameTask& other) const { return game->id == other.game->id; }
};

} // namespace kestrevane
