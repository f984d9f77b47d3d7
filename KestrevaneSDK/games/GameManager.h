#pragma once
// The process-wide coordinator of game work: launching a game instance on the backend, making
// a game ready on disk (archive, unpacking, resource files), preloading announced games, and
// stopping everything.
//
// All state lives on one serial queue, "com.kestrevane.game"; every operation returns at once.
//
// - `launchGame(id, complete)`: POST "game/{id}/launch". `complete` runs once on the main queue
//   with the decoded answer, the network client's failure, or NetworkError::task for an answer
//   that does not decode. An answer's "instanceUserData" object is stored (compact JSON) in the
//   local data store under `instanceDataKey(userID, id)`; without settings nothing is stored.
// - `getGame(game, progress, complete)`: a game on disk whose files pass every digest the game
//   lists (GameFileCheck.h) is answered with its "index.html" path at once, without progress;
//   one with a file that fails gets NetworkError::file (its files stay); one whose folder holds
//   no record of the stated archive is fetched again. Otherwise the game's task goes to the
//   head of the queue and runs: archive 0-0.5, unpacking 0.5-0.9, resource files 0.9-1.0,
//   then the index path; any failure answers NetworkError::game (with the failed transfer's
//   HTTP status or transport failure when a transfer failed), the task leaves the queue and
//   the next one starts. Work already running for the same archive of the game (a preload) is
//   joined, not restarted; work for another archive of it is replaced. Requesting another
//   game cancels the running transfers; a reader left waiting that way, or by
//   `cancelAllTasks()`, is answered NetworkError::cancelled. The answer says whether the
//   files passed digests that cover the game's code (`GameFiles::digestsChecked`).
//   `complete` is called exactly once, `progress` never after it; both on the manager's queue,
//   not the main queue: the caller moves them where it needs them.
// - `preloadGames()`: GET "game/preload"; each announced game's splash files are cached and
//   the games not yet queued are appended; the head starts when nothing runs. Failures are
//   silent (no reader waits).
// - `cancelAllTasks()`: stops the transfers and empties the queue.
//
// A task that ends inside the call that started it (a game without an archive address, a game
// already on disk) hands the start of the next one to a loop: a queue of any length is worked
// in constant stack.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/GameTask.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/models/SingleGame.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane {

struct GameTransferError;

class GameManager : public std::enable_shared_from_this<GameManager> {
public:
    using LaunchResult = Result<SingleGame, NetworkError>;
    using GameResult = GameTask::GameResult;

    /// The process-wide manager (never released).
    static GameManager& shared();
    /// A manager of its own (tests); `shared()` is the one the library uses.
    static std::shared_ptr<GameManager> make();
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    void launchGame(const std::string& id, std::function<void(LaunchResult)> complete);
    void getGame(std::shared_ptr<Game> game, std::function<void(double)> progress,
                 std::function<void(GameResult)> complete);
    void preloadGames();
    void cancelAllTasks();

    /// The local data key of a game instance's data for a user: both parts percent-encoded
    /// (letters and digits kept), joined by "/", so no two users or games share a key.
    static std::string instanceDataKey(const std::string& userID, const std::string& gameID);
    /// The stored instance data of the game for the user; a value stored under the older key
    /// (user id and game id run together) is found too.
    static std::optional<std::string> instanceData(const std::string& userID, const std::string& gameID);

    const std::shared_ptr<platform::DispatchQueue>& gameQueue() const { return gameQueue_; }

private:
    friend struct GameManagerTestAccess;
    GameManager();
    void wireDownloader();

    // On the game queue.
    void handleGetGame(const std::shared_ptr<Game>& game, std::function<void(double)> progress,
                       std::function<void(GameResult)> complete);
    void handlePreload(const std::vector<PreloadGame>& entries);
    void handleCancelAll();
    void start(const std::shared_ptr<GameTask>& task);
    void startNext();
    /// Takes the task out of the queue.
    void removeTask(const std::shared_ptr<GameTask>& task);
    void stopRunning();
    /// Answers the running task of `game` with `error` and starts the next one.
    void finishFailed(const std::shared_ptr<Game>& game, const NetworkError& error);
    /// `run` is the downloader's run the work belongs to (`GameDownloader::Run`).
    void onArchiveComplete(Result<std::string, GameTransferError> result, const std::shared_ptr<Game>& game,
                           std::uint64_t run);
    void onResourcesProgress(double fraction, const std::shared_ptr<Game>& game);
    void onResourcesUpdated(const std::shared_ptr<Game>& game, std::uint64_t run);
    bool isCurrent(const std::shared_ptr<Game>& game) const;
    void report(double fraction);

    const std::shared_ptr<platform::DispatchQueue> gameQueue_;
    /// The queue of tasks, the current and running tasks, the downloader and the step loop
    /// (GameManagerState.h).
    struct Impl;
    platform::PrivateState<Impl> impl_;
};

} // namespace kestrevane
