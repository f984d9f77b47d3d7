#pragma once
// The log collector of one game reader.
//
// Records about the game (its own errors, its page's console output, the library's errors and
// warnings about it) wait in a pool and are uploaded one request per record (POST
// "game/{gameID}/logger" with the record's dictionary as body, timed "game_logger") while the
// network is reachable. What was not sent when the reader goes away is kept in the standard
// user defaults under "GameLog" (game id → list of record dictionaries) and uploaded by the
// next logger made while online, each record under the game id it was kept for.
//
// What callers may rely on:
// - A record is kept only when the logger's level is at least its type's least level (see
//   GameLog.h); level 0 keeps nothing. A kept record of a launched game starts an upload.
// - `send()` does nothing while the pool is empty or the network is unreachable; otherwise it
//   takes the whole pool and starts one request per record. A failed upload puts its record
//   back at the end of the pool (no retry of its own); a successful one sends the pool again
//   when records wait in it. A record whose logger is gone when its upload fails is kept in
//   the user defaults under its game id instead.
// - `save()` moves the pool into the user defaults, after any records already kept there for
//   the same game; an empty pool changes nothing.
// - Restoring (when a logger is made while online) takes "GameLog" away and uploads every
//   record it can rebuild under its own game id; a record that cannot be rebuilt is dropped,
//   and a stored value of another shape is left as it is. A restored record whose upload fails
//   returns to this logger's pool when it belongs to this game, else to the user defaults
//   under its own game id.
// - The logger observes "Reachable" and sends its pool on each post.
//
// Thread-safe: records may be added, sent and saved from any thread; the pool is one guarded
// list, the user-defaults record is read and written under one lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/GameLog.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AtomicArray.h"

namespace kestrevane {

class GameLogger : public std::enable_shared_from_this<GameLogger> {
public:
    /// The user-defaults key of kept records.
    static constexpr const char* storeKey = "GameLog";

    /// A logger for game `gameInstaceID` at level 1: observes "Reachable", then restores what
    /// earlier loggers kept.
    static std::shared_ptr<GameLogger> make(std::string gameInstaceID);
    ~GameLogger();
    GameLogger(const GameLogger&) = delete;
    GameLogger& operator=(const GameLogger&) = delete;

    const std::string& gameInstaceID() const { return gameInstaceID_; }
    int logLevel() const { return logLevel_.load(); }
    void setLogLevel(int level) { logLevel_.store(level); }

    /// Makes a record now and keeps it when the level allows; a kept record of a launched game
    /// starts an upload.
    void addLog(GameLogType type, bool gameLaunched, std::int64_t launchTryNumber, std::string message);
    /// Keeps a record made by the caller when the level allows its type, then sends the pool.
    void addLog(GameLog record);
    /// Uploads the pool (see above).
    void send();
    /// What the "Reachable" notification runs: `send()`.
    void updateReachable();
    /// Moves the pool into the user defaults.
    void save();

    /// The records waiting in the pool, in order.
    std::vector<GameLog> logPool() const { return logPool_.allElements(); }

private:
    struct Token {};

public:
    GameLogger(Token, std::string gameInstaceID);

private:
    static bool isReachable();
    /// Adds `records` after those already kept for `gameID`.
    static void keepInDefaults(const std::string& gameID, const std::vector<GameLog>& records);
    void restore();
    /// One request for `record` under `gameID`; a failure goes back to this logger (when it
    /// still exists and `gameID` is its game) or to the user defaults.
    void upload(const std::string& gameID, GameLog record);
    std::vector<GameLog> takePool();

    std::string gameInstaceID_;
    AtomicArray<GameLog> logPool_;
    std::atomic<int> logLevel_{1};
    platform::ObserverToken reachableObserver_;
};

} // namespace kestrevane
