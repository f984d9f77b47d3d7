#pragma once
// One log record about a game, and the kinds of record a game logger keeps.
//
// The dictionary form has exactly five entries, in this order: "type" (text), "timestamp"
// (integer, whole seconds since 1970), "message" (text), "gameLaunched" (flag) and
// "launchTryNumber" (integer). It is the JSON body of an upload and the form kept in the user
// defaults.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/foundation/PlistValue.h"

namespace kestrevane {

/// Codes 0 … 5.
enum class GameLogType { gameError = 0, consoleError = 1, consoleWarn = 2, consoleInfo = 3, sdkError = 4, sdkWarn = 5 };

/// "gameError", "consoleError", "consoleWarn", "consoleInfo", "sdkError", "sdkWarn".
std::string typeString(GameLogType type);
/// The least logger level at which such records are kept: errors 1, warnings 2, console
/// information 3.
int leastLevel(GameLogType type);

struct GameLog {
    std::string type;
    std::int64_t timestamp = 0;
    std::string message;
    bool gameLaunched = false;
    std::int64_t launchTryNumber = 0;

    /// A record made now: the clock's date with its fraction cut off.
    static GameLog make(GameLogType type, std::string message, bool gameLaunched, std::int64_t launchTryNumber);

    nlohmann::ordered_json dictionary() const;
    platform::PlistValue::Dictionary plistDictionary() const;
    /// The record a stored dictionary describes; nothing when a key is missing or holds
    /// another kind of value.
    static std::optional<GameLog> fromDictionary(const platform::PlistValue::Dictionary& dictionary);

    friend bool operator==(const GameLog&, const GameLog&) = default;
};

} // namespace kestrevane
