/*
 * Maps the session answer to a struct and back. Decoding fills a local object in sequence, so a
 * throw leaves the caller with no half-filled result; only a failure in the editor part is
 * absorbed.
 */
#include "KestrevaneSDK/network/SessionObject.h"

#include "KestrevaneSDK/models/ContentRatio.h"
#include "KestrevaneSDK/network/DecodeWrapper.h"

namespace kestrevane {

SessionObject SessionObject::decode(const JSON& value) {
    requireObject(value, "session answer");
    SessionObject object;
    object.session = decodeRequired<Session>(value, "session");
    object.timestemp = decodeWrapper<std::int64_t>(value, "server_timestamp", 0);
    object.placeholders = decodeWrapper<std::vector<Placeholder>>(value, "placeholders", {});
    object.imagePlaceholders = decodeWrapper<std::vector<Placeholder>>(value, "image_placeholders", {});
    object.allowProfiling = decodeWrapper<bool>(value, "is_allow_profiling", true);
    object.allowStatV1 = decodeWrapper<bool>(value, "is_allow_statistic_v1", true);
    object.allowStatV2 = decodeWrapper<bool>(value, "is_allow_statistic_v2", false);
    object.allowUGC = decodeWrapper<bool>(value, "is_allow_ugc", false);
    object.cache = decodeWrapper<std::vector<StoryAsset>>(value, "cache", {});
    object.ratio = decodeWrapper<float>(value, "preview_aspect_ratio", 1.0f);
    // The default above covers a missing ratio; a number that is present but unusable gets past it
    // and is replaced here.
    if (!isSoundContentRatio(object.ratio)) object.ratio = 1.0f;
    object.preloadGame = decodeWrapper<bool>(value, "preloadGame", false);
    // decodeRequired throws for an absent editor as well as a malformed one, so both end in the
    // same catch. Exceptions of other types still reach the caller.
    try {
        object.editor = decodeRequired<EditorObject>(value, "editor");
    } catch (const DecodingError&) {
        object.editor.reset();
    }
    return object;
}

OrderedJSON SessionObject::encode() const {
    OrderedJSON result = OrderedJSON::object();
    // The nested object includes "expire", but decoding it again computes a new end from the clock
    // at that time.
    result["session"] = session.encode();
    result["server_timestamp"] = timestemp;
    result["placeholders"] = placeholders;
    result["image_placeholders"] = imagePlaceholders;
    result["is_allow_profiling"] = allowProfiling;
    result["is_allow_statistic_v1"] = allowStatV1;
    result["is_allow_statistic_v2"] = allowStatV2;
    result["is_allow_ugc"] = allowUGC;
    result["cache"] = encodeList(cache);
    result["preview_aspect_ratio"] = ratio;
    result["preloadGame"] = preloadGame;
    // Decoding tolerates the missing key, so an empty editor stays empty after a round trip.
    if (editor) result["editor"] = editor->encode();
    return result;
}

} // namespace kestrevane
