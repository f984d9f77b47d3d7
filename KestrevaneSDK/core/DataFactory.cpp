/*
 * Builds story, slide and game records from one flat payload dictionary. The builders nest:
 * gameStoryData calls slideData, which calls storyData, and each passes the same dictionary on, so
 * a single payload fills the inner records too. No state is kept between calls.
 */
#include "KestrevaneSDK/core/DataFactory.h"

#include <map>

namespace kestrevane {

using platform::userInfoValue;

StoryData DataFactory::storyData(const platform::UserInfo& from, StoryType type) {
    StoryData data;
    data.id = userInfoValue<std::string>(from, "id");
    data.title = userInfoValue<std::string>(from, "title");
    data.tags = userInfoValue<std::vector<std::string>>(from, "tags");
    data.payload = userInfoValue<std::map<std::string, std::string>>(from, "ugcPayload");
    data.feed = userInfoValue<std::string>(from, "feed").value_or("");
    data.slidesCount = userInfoValue<int>(from, "slidesCount").value_or(0);
    data.source = StorySource::list;
    if (auto raw = userInfoValue<std::string>(from, "source")) {
        // An unknown text ends as list, just as a missing key does, so the result does not tell
        // the two apart.
        data.source = fromRawStorySource(*raw).value_or(StorySource::list);
    }
    data.type = type;
    return data;
}

std::vector<StoryData> DataFactory::storiesData(const std::vector<platform::UserInfo>& from,
                                                StoryType type) {
    std::vector<StoryData> result;
    result.reserve(from.size());
    for (const auto& payload : from) result.push_back(storyData(payload, type));
    return result;
}

SlideData DataFactory::slideData(const platform::UserInfo& from, std::optional<StoryType> type) {
    SlideData data;
    // Returns before any key is read, so an "index" of 3 in the dictionary is ignored when there
    // is no type.
    if (!type) return data;
    data.storyData = storyData(from, *type);
    data.index = userInfoValue<int>(from, "index").value_or(0);
    data.payload = userInfoValue<std::string>(from, "payload").value_or("");
    return data;
}

GameStoryData DataFactory::gameStoryData(const platform::UserInfo& from,
                                         std::optional<StoryType> type) {
    GameStoryData data;
    // Read apart from the slide data, so the game id is kept even when the type is missing.
    data.gameID = userInfoValue<std::string>(from, "gameId");
    data.slideData = slideData(from, type);
    return data;
}

} // namespace kestrevane
