/*
 * Collects log records in a pool, uploads them one by one while the network is reachable and moves
 * them to the user defaults when they cannot stay in memory. New records pass a level check, and
 * sending empties the pool before any request starts. Each request's completion decides where a
 * failed record goes: back to this logger's pool, or into the defaults under its game id. Creating
 * a logger online also uploads what was stored earlier.
 */
#include "KestrevaneSDK/games/GameLogger.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

namespace kestrevane {

namespace {

using platform::PlistValue;

// Read-modify-write of the kept records is one step for every logger of the process.
std::mutex& gameLogStoreMutex() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static std::mutex mutex;
    return mutex;
}

// The kept records when "GameLog" is a dictionary whose every value is a list of
// dictionaries; nothing otherwise.
std::optional<std::map<std::string, PlistValue::Array>> gameLogStoreContents(const PlistValue& stored) {
    // One malformed entry rejects the whole store. The restore step relies on this: it
    // dereferences each entry as a dictionary without testing again.
    const auto* dictionary = stored.asDictionary();
    if (!dictionary) return std::nullopt;
    std::map<std::string, PlistValue::Array> contents;
    for (const auto& [gameID, value] : *dictionary) {
        const auto* list = value.asArray();
        if (!list) return std::nullopt;
        for (const auto& entry : *list) {
            if (!entry.isDictionary()) return std::nullopt;
        }
        contents[gameID] = *list;
    }
    return contents;
}

} // namespace

GameLogger::GameLogger(Token, std::string gameInstaceID) : gameInstaceID_(std::move(gameInstaceID)) {}

std::shared_ptr<GameLogger> GameLogger::make(std::string gameInstaceID) {
    // Observing and restoring wait until the shared pointer exists, because upload calls
    // weak_from_this, which gives an empty pointer inside a constructor.
    auto logger = std::make_shared<GameLogger>(Token{}, std::move(gameInstaceID));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The logger owns the observer token, so the handler holds only a weak pointer; a shared one
    // could keep the logger alive through its own observer.
    std::weak_ptr<GameLogger> weak = logger;
    logger->reachableObserver_ = platform::ObserverToken(
        center, center.addObserver(ReachabilityService::reachableNotification, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->updateReachable();
        }));
    logger->restore();
    return logger;
}

GameLogger::~GameLogger() = default;

bool GameLogger::isReachable() {
    // Having no reachability object counts as offline, so records wait rather than being sent
    // blindly.
    return ReachabilityService::shared().reachability() != nullptr && ReachabilityService::shared().isOnline();
}

// ---- records ---------------------------------------------------------------------------------

void GameLogger::addLog(GameLogType type, bool gameLaunched, std::int64_t launchTryNumber, std::string message) {
    // At level 1 only the error types pass; at level 2 warnings do too, and console information
    // needs level 3.
    if (logLevel() < leastLevel(type)) return;
    logPool_.append(GameLog::make(type, std::move(message), gameLaunched, launchTryNumber));
    // Records made before the game has launched just wait in the pool until something else sends
    // it.
    if (gameLaunched) send();
}

void GameLogger::addLog(GameLog record) {
    // A type text that matches no known name keeps this value, so such a record is treated like an
    // error and is dropped only below level 1.
    int least = 1;
    for (auto type : {GameLogType::gameError, GameLogType::consoleError, GameLogType::consoleWarn,
                      GameLogType::consoleInfo, GameLogType::sdkError, GameLogType::sdkWarn}) {
        if (typeString(type) == record.type) least = leastLevel(type);
    }
    if (logLevel() >= least) logPool_.append(std::move(record));
    // Unlike the other overload, this sends whether or not the game has launched, and even when
    // the new record was refused, since older ones may be waiting.
    send();
}

std::vector<GameLog> GameLogger::takePool() {
    std::vector<GameLog> taken;
    // The predicate copies each record and returns true to have it removed, so collecting and
    // emptying happen in one pass over the list. A separate read and clear could lose a record
    // added in between.
    logPool_.removeAll([&taken](const GameLog& record) {
        taken.push_back(record);
        return true;
    });
    return taken;
}

// ---- upload ----------------------------------------------------------------------------------

void GameLogger::send() {
    if (logPool_.isEmpty() || !isReachable()) return;
    // The pool is emptied before the first request, so a failed record appended by a completion is
    // not picked up again by this loop.
    for (auto& record : takePool()) upload(gameInstaceID_, std::move(record));
}

void GameLogger::updateReachable() { send(); }

void GameLogger::upload(const std::string& gameID, GameLog record) {
    // The body is built before the record is moved into the completion, which needs it again if
    // the upload fails.
    const auto body = record.dictionary();
    std::weak_ptr<GameLogger> weak = weak_from_this();
    NetworkService::shared().sendGameLog(
        gameID, body, [weak, gameID, record = std::move(record)](NetworkResult result) {
            auto self = weak.lock();
            if (result.isSuccess()) {
                // A success suggests the network works, so records that failed earlier or arrived
                // meanwhile are tried now.
                if (self && !self->logPool_.isEmpty()) self->updateReachable();
                return;
            }
            // Restored records of other games pass through here as well; the id test keeps them
            // out of this pool, whose records are all sent under this logger's own id.
            if (self && gameID == self->gameInstaceID_) {
                self->logPool_.append(record);
            } else {
                keepInDefaults(gameID, {record});
            }
        });
}

// ---- user defaults ---------------------------------------------------------------------------

void GameLogger::keepInDefaults(const std::string& gameID, const std::vector<GameLog>& records) {
    if (records.empty()) return;
    std::lock_guard lock(gameLogStoreMutex());
    auto& defaults = platform::UserDefaults::standard();
    PlistValue::Dictionary stored = defaults.dictionary(storeKey).value_or(PlistValue::Dictionary{});
    PlistValue::Array list;
    // A stored value for this game that is not a list is replaced by the new list; entries of
    // other games are carried over untouched. With two records stored and three given, the list
    // ends with five, the older ones first.
    if (auto found = stored.find(gameID); found != stored.end() && found->second.isArray()) {
        list = *found->second.asArray();
    }
    for (const auto& record : records) list.emplace_back(record.plistDictionary());
    stored[gameID] = PlistValue(std::move(list));
    defaults.set(PlistValue(std::move(stored)), storeKey);
}

void GameLogger::save() {
    if (logPool_.isEmpty()) return;
    keepInDefaults(gameInstaceID_, takePool());
}

void GameLogger::restore() {
    // When offline the store is left alone, for a later logger to restore.
    if (!isReachable()) return;
    std::map<std::string, PlistValue::Array> contents;
    {
        // The lock ends with this block, before any upload. A failing upload may call
        // keepInDefaults, which takes the same non-recursive mutex and would deadlock if that
        // happened while it was still held here.
        std::lock_guard lock(gameLogStoreMutex());
        auto& defaults = platform::UserDefaults::standard();
        auto stored = defaults.object(storeKey);
        if (!stored) return;
        auto readable = gameLogStoreContents(*stored);
        if (!readable || readable->empty()) return;
        contents = std::move(*readable);
        // Taken away before anything is sent: what fails is kept again under its own game.
        defaults.removeObject(storeKey);
    }
    for (const auto& [gameID, list] : contents) {
        for (const auto& entry : list) {
            if (auto record = GameLog::fromDictionary(*entry.asDictionary())) upload(gameID, std::move(*record));
        }
    }
}

} // namespace kestrevane
