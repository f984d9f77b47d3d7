/*
 * Reads a page's stored value under its current key and, failing that, under the older joined key,
 * carrying the value over on the way. The older key is tried only after the id pair proves to be
 * the one reading of the joined text.
 */
#include "KestrevaneSDK/slide/PageLocalData.h"

#include "KestrevaneSDK/slide/SlideScriptBridge.h"

namespace kestrevane {

namespace {

// The decimal text of an integer: "0", or an optional "-", a digit other than 0 and digits.
bool isItemID(std::string_view text) {
    // Zero is accepted here because a leading 0 is refused below, which also turns away "-0" and
    // "05"; length is not limited.
    if (text == "0") return true;
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty() || text.front() == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

std::string PageLocalData::legacyKey(std::string_view prefix, std::string_view userID, std::string_view itemID) {
    std::string key;
    key.reserve(prefix.size() + userID.size() + itemID.size());
    key.append(prefix).append(userID).append(itemID);
    return key;
}

bool PageLocalData::isUnambiguous(std::string_view userID, std::string_view itemID) {
    if (!isItemID(itemID)) return false;
    std::string joined;
    joined.reserve(userID.size() + itemID.size());
    joined.append(userID).append(itemID);
    const std::string_view text = joined;
    // Every other split into a user id and an item id: the item id is the text's end.
    for (std::size_t length = 1; length <= text.size(); ++length) {
        // User "a0" with item "5" gives "a05": this split is skipped, "05" and "a05" are no item
        // ids, so the pair stands. A negative item always fails, since "-5" also ends in "5".
        if (length == itemID.size()) continue;
        if (isItemID(text.substr(text.size() - length))) return false;
    }
    return true;
}

std::optional<std::string> PageLocalData::read(LocalCacheType type, std::string_view prefix, std::string_view userID,
                                               std::string_view itemID) {
    auto& store = LocalCacheManager::shared();
    const std::string key = std::string(prefix) + SlideScriptBridge::localDataKey(userID, itemID);
    if (auto value = store.get(key, type)) return value;
    if (!isUnambiguous(userID, itemID)) return std::nullopt;
    const std::string older = legacyKey(prefix, userID, itemID);
    auto value = store.get(older, type);
    if (!value) return std::nullopt;
    // Written before the old key is removed, so an interruption between the two leaves two copies
    // rather than none.
    store.set(*value, key, type);
    store.remove(older, type);
    return value;
}

} // namespace kestrevane
