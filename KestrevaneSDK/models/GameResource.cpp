/*
 * Decodes the small records nested in game answers, each from one JSON object into a plain value.
 * The first bad field throws, so no partly filled record reaches the caller.
 */
#include "KestrevaneSDK/models/GameResource.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

GameResource GameResource::decode(const JSON& value) {
    // Needed because a key lookup on a JSON array or text finds nothing: without this check such a
    // value would pass as a resource with no fields set.
    requireObject(value, "game resource");
    GameResource resource;
    resource.url = decodeIfPresent<std::string>(value, "url");
    resource.size = decodeIfPresent<std::int64_t>(value, "size");
    resource.key = decodeIfPresent<std::string>(value, "key");
    resource.sha1 = decodeIfPresent<std::string>(value, "sha1");
    return resource;
}

LottieAnimation LottieAnimation::decode(const JSON& value) {
    requireObject(value, "splash animation");
    LottieAnimation animation;
    animation.url = decodeIfPresent<std::string>(value, "url");
    animation.size = decodeRequired<std::int64_t>(value, "size");
    animation.sha1 = decodeRequired<std::string>(value, "sha1");
    // Kept in milliseconds as sent; 1500.0 is read as 1500, while 1500.5 fails the record.
    animation.minTime = decodeRequired<std::int64_t>(value, "durationMinimalMs");
    return animation;
}

GameArchiveResource GameArchiveResource::decode(const JSON& value) {
    requireObject(value, "archive item");
    GameArchiveResource item;
    item.item = decodeRequired<std::string>(value, "item");
    item.sha1 = decodeRequired<std::string>(value, "sha1");
    return item;
}

GmaeScreenOptions GmaeScreenOptions::decode(const JSON& value) {
    requireObject(value, "screen options");
    GmaeScreenOptions options;
    options.fullScreen = decodeRequired<bool>(value, "fullScreen");
    // Any text is accepted here, since it is not compared with a list of known orientations.
    options.orientation = decodeRequired<std::string>(value, "orientation");
    return options;
}

} // namespace kestrevane
