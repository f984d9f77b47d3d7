#pragma once
// A decoded feed answer (a story list or the onboarding list): the feed's stories with a few
// facts about the feed. Shared by reference (std::shared_ptr); its stories are the shared
// Story objects.
//
// Decoding: "id" (optional integer), "cover" (images), "hasFavorite" (camel case; absent or
// null gives false) and "stories" (each decoded as a Story, with that decoding's recording of
// opened stories). A value of another JSON type, or one story or cover image that fails, fails
// the whole feed with DecodingError; no story is skipped on its own. The key "feed" is not
// read: `feed` is the client's own name of the feed and is absent after decoding.
// Encoding writes "hasFavorite", "id" and "feed" only when present, then "cover" and
// "stories" always.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/Image.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/Story.h"

namespace kestrevane {

class FeedStories {
public:
    /// Whether the user has favorite stories ("hasFavorite").
    std::optional<bool> hasFavorite;
    /// The feed's numeric id ("id").
    std::optional<std::int64_t> id;
    /// The name of the feed as the client requested it.
    std::optional<std::string> feed;
    /// The feed's cover images ("cover").
    std::vector<Image> cover;
    /// "stories", in the backend's order.
    std::vector<std::shared_ptr<Story>> stories;

    /// An empty feed: `hasFavorite` false, no id or feed, no cover, no stories.
    FeedStories() : hasFavorite(false) {}

    /// Throws DecodingError (see above).
    static std::shared_ptr<FeedStories> decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
