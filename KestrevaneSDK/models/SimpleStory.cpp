/*
 * Converts the short form of a favorite story to and from JSON, reading the id as an integer but
 * holding it as text.
 */
#include "KestrevaneSDK/models/SimpleStory.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

SimpleStory SimpleStory::decode(const JSON& value) {
    requireObject(value, "favorite preview");
    SimpleStory story;
    auto id = decodeIfPresent<std::int64_t>(value, "id");
    // An id of 42 becomes "42"; an absent or null id becomes "0", so a decoded preview has no
    // empty id.
    story.serverID = id ? std::to_string(*id) : std::string("0");
    story.image = decodeIfPresent<std::vector<Image>>(value, "image", {});
    story.backgroundColor = decodeIfPresent<std::string>(value, "background_color", "");
    return story;
}

OrderedJSON SimpleStory::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = serverID;
    result["image"] = encodeList(image);
    result["background_color"] = backgroundColor;
    return result;
}

} // namespace kestrevane
