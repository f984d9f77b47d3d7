/*
 * Converts a game reference from and to JSON, trying its id as an integer first and as text
 * second.
 */
#include "KestrevaneSDK/models/DeepGameObjectCoding.h"

namespace kestrevane {

DeepGameObject decodeDeepGameObject(const JSON& value) {
    // Stands outside the try blocks, so its error reaches the caller.
    requireObject(value, "game instance");
    DeepGameObject game;
    try {
        // A missing id throws nothing: both attempts come back empty and the game has no id.
        if (auto number = decodeIfPresent<std::int64_t>(value, "id")) {
            game.id = std::to_string(*number);
            return game;
        }
    } catch (const DecodingError&) {
        // Not a number: try it as text.
    }
    try {
        game.id = decodeIfPresent<std::string>(value, "id");
    } catch (const DecodingError&) {
        // Neither form fitted, as with true; the game is kept without an id.
        game.id = std::nullopt;
    }
    return game;
}

OrderedJSON encodeDeepGameObject(const DeepGameObject& game) {
    OrderedJSON result = OrderedJSON::object();
    if (game.id) result["id"] = *game.id;
    return result;
}

} // namespace kestrevane
