#pragma once
// The local data a page keeps for one user and one content item (a story's slides, a message,
// a banner), in the store of its kind (LocalCacheManager).
//
// Key: the kind's prefix ("" for stories, "IAM_" for messages, "BN_" for banners), then the
// user id and the item's id, each escaped so that no two pairs meet: "<prefix><user>/<item>"
// (SlideScriptBridge::localDataKey).
//
// Older versions wrote the two ids side by side, "<prefix><user><item>", a text two pairs can
// share (user "1" with item "23", user "12" with item "3"). Such a value is read only when no
// other pair gives the same text, an item id being the decimal text of an integer and a user
// id any text (empty included); a value read so moves to the new key, and the old key goes.
// Any thread, as the stores are.
#include <optional>
#include <string>
#include <string_view>

#include "KestrevaneSDK/cache/LocalCacheManager.h"

namespace kestrevane {

struct PageLocalData {
    /// "<prefix><user><item>": the key older versions wrote.
    static std::string legacyKey(std::string_view prefix, std::string_view userID, std::string_view itemID);
    /// True when `userID` followed by `itemID` can be read only as this pair.
    static bool isUnambiguous(std::string_view userID, std::string_view itemID);
    /// The value stored for the pair: under its key, else (moved there as it is read) under the
    /// older key when that one is unambiguous; nothing otherwise.
    static std::optional<std::string> read(LocalCacheType type, std::string_view prefix, std::string_view userID,
                                           std::string_view itemID);
};

} // namespace kestrevane
