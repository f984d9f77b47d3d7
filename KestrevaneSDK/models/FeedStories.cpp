/*
 * Reads one feed answer into a shared FeedStories and writes it back as ordered JSON, leaving
 * field rules and error paths to the shared decoding helpers.
 */
#include "KestrevaneSDK/models/FeedStories.h"

namespace kestrevane {

std::shared_ptr<FeedStories> FeedStories::decode(const JSON& value) {
    requireObject(value, "feed");
    auto feed = std::make_shared<FeedStories>();
    feed->id = decodeIfPresent<std::int64_t>(value, "id");
    feed->cover = decodeIfPresent<std::vector<Image>>(value, "cover", {});
    // With a default given, the field is filled even for an absent key, so encoding a decoded feed
    // writes "hasFavorite": false.
    feed->hasFavorite = decodeIfPresent<bool>(value, "hasFavorite", false);
    feed->stories = decodeIfPresent<std::vector<std::shared_ptr<Story>>>(value, "stories", {});
    return feed;
}

OrderedJSON FeedStories::encode() const {
    OrderedJSON result = OrderedJSON::object();
    if (hasFavorite) result["hasFavorite"] = *hasFavorite;
    if (id) result["id"] = *id;
    if (feed) result["feed"] = *feed;
    result["cover"] = encodeList(cover);
    result["stories"] = encodeList(stories);
    return result;
}

} // namespace kestrevane
