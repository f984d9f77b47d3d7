/*
 * Creates log records and converts them between three forms: the struct, ordered JSON and a
 * property-list dictionary. The type is kept as text rather than as the enum, so a record read
 * back carries whatever text was stored. The JSON form is only written here, while the
 * property-list form is also read back, by a function that accepts a dictionary only when all five
 * entries have the right kind.
 */
#include "KestrevaneSDK/games/GameLog.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/Clock.h"

namespace kestrevane {

std::string typeString(GameLogType type) {
    switch (type) {
    case GameLogType::gameError: return "gameError";
    case GameLogType::consoleError: return "consoleError";
    case GameLogType::consoleWarn: return "consoleWarn";
    case GameLogType::consoleInfo: return "consoleInfo";
    case GameLogType::sdkError: return "sdkError";
    case GameLogType::sdkWarn: return "sdkWarn";
    }
    // Reached only by a value cast from outside the enumerators; it is then treated as a game
    // error, which matches the fallback level 1 in leastLevel.
    return "gameError";
}

int leastLevel(GameLogType type) {
    switch (type) {
    case GameLogType::consoleWarn:
    case GameLogType::sdkWarn: return 2;
    case GameLogType::consoleInfo: return 3;
    case GameLogType::gameError:
    case GameLogType::consoleError:
    case GameLogType::sdkError: return 1;
    }
    return 1;
}

GameLog GameLog::make(GameLogType type, std::string message, bool gameLaunched, std::int64_t launchTryNumber) {
    GameLog log;
    log.type = typeString(type);
    // A clock reading of 1700.9 is stored as 1700.
    log.timestamp = static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now()));
    log.message = std::move(message);
    log.gameLaunched = gameLaunched;
    log.launchTryNumber = launchTryNumber;
    return log;
}

nlohmann::ordered_json GameLog::dictionary() const {
    // ordered_json keeps insertion order, whereas the plain json type would sort the keys, so the
    // order of these assignments is the order in the output.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["type"] = type;
    body["timestamp"] = timestamp;
    body["message"] = message;
    body["gameLaunched"] = gameLaunched;
    body["launchTryNumber"] = launchTryNumber;
    return body;
}

platform::PlistValue::Dictionary GameLog::plistDictionary() const {
    // fromDictionary looks up these same keys and kinds of value; renaming one here alone would
    // make it reject the stored records.
    return {{"type", type},
            {"timestamp", timestamp},
            {"message", message},
            {"gameLaunched", gameLaunched},
            {"launchTryNumber", launchTryNumber}};
}

std::optional<GameLog> GameLog::fromDictionary(const platform::PlistValue::Dictionary& dictionary) {
    auto entry = [&](const char* key) -> const platform::PlistValue* {
        auto found = dictionary.find(key);
        return found == dictionary.end() ? nullptr : &found->second;
    };
    const auto* type = entry("type");
    const auto* timestamp = entry("timestamp");
    const auto* message = entry("message");
    const auto* launched = entry("gameLaunched");
    const auto* tryNumber = entry("launchTryNumber");
    // Each missing-key test stands before the matching kind test, because entry gives a null
    // pointer for an absent key. Past this point every dereference below is valid.
    if (!type || !type->asString() || !timestamp || !timestamp->asInteger() || !message || !message->asString() ||
        !launched || !launched->asBoolean() || !tryNumber || !tryNumber->asInteger()) {
        return std::nullopt;
    }
    // The type text is not compared with the known names, so an unfamiliar one is restored
    // unchanged.
    GameLog log;
    log.type = *type->asString();
    log.timestamp = *timestamp->asInteger();
    log.message = *message->asString();
    log.gameLaunched = *launched->asBoolean();
    log.launchTryNumber = *tryNumber->asInteger();
    return log;
}

} // namespace kestrevane
