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

/// A game made ready on disk.
struct GameFiles {
    /// The path of the game's "index.html".
    std::string indexPath;
    /// True when a digest the launch answer lists covers the game's code and every digest it
    /// lists held for the files on disk (GameFileCheck.h).
    bool digestsChecked = false;

    bool operator==(const GameFiles&) const = default;
};

struct GameTask {
    using GameResult = Result<GameFiles, NetworkError>;

    explicit GameTask(std::shared_ptr<Game> game) : game(std::move(game)) {}

    std::shared_ptr<Game> game;
    /// The share of the resource files finished so far (each counts 1 / number of entries).
    double fullResourceProgress = 0;
    /// The game's files, or why there are none. Called at most once.
    std::function<void(GameResult)> readerGameComplete;
    std::function<void(double)> readerGameProgress;

    /// Two tasks are the same when their games have the same id.
    bool operator==(const GameTask& other) const { return game->id == other.game->id; }
};

} // namespace kestrevane
