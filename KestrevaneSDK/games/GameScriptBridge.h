#pragma once
// The game page's script bridge: one table of the 26 messages a game page posts, each with how
// its body is read, the keys it must carry, whether a sub-frame may post it, whether it exists
// only with the file-picker module, and its handler. ScriptMessageEngine.h reads and refuses
// bodies: a refused message changes nothing and writes one warning record (level js) naming
// the message and the key.
//
// Beyond the body shapes, a handler refuses: a callback name that is no dotted identifier, a
// vibration entry below 0, "gameInstanceSetLocalData" data that is no object or array, and
// "showGoodsWidget" data that is not all texts. Page API requests, local data and uploads
// come from the game page itself only, never from a frame it embeds.
//
// Answers: an API request is answered whatever its outcome (a failure as {"status": "0",
// "data": null, "headers": null}); a share is answered once; texts placed between quotes are
// escaped. Local data is kept per user and game under `GameManager::instanceDataKey`.
//
// Main thread, as script messages arrive.
#include <string>
#include <vector>

#include "KestrevaneSDK/slide/ScriptMessageEngine.h"

namespace kestrevane {

class GameReader;

struct GameScriptBridge {
    /// The table the game reader dispatches with: 26 messages with the file-picker module, 23
    /// without (the picker messages are then unknown names).
    static const ScriptMessageTable<GameReader>& table(bool withFilePicker);
    /// Every message name, in the order they are tested.
    static std::vector<std::string> allNames();
};

} // namespace kestrevane
