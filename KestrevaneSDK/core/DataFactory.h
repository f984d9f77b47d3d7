#pragma once
// Turns event payload dictionaries into the host's story, slide and game records.
//
// Keys read (a value of another type counts as missing): "id" (std::string), "title"
// (std::string), "tags" (std::vector<std::string>), "feed" (std::string), "slidesCount"
// (int), "source" (std::string, a StorySource raw value), "ugcPayload"
// (std::map<std::string, std::string>), "index" (int), "payload" (std::string), "gameId"
// (std::string). The builders never fail: missing or mistyped keys fall back to defaults.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/GameStoryData.h"
#include "KestrevaneSDK/core/SlideData.h"
#include "KestrevaneSDK/core/StoryData.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class DataFactory {
public:
    DataFactory() = delete;

    /// `feed` "" and `slidesCount` 0 when missing; `source` `list` unless "source" is exactly
    /// a StorySource raw value.
    static StoryData storyData(const platform::UserInfo& from, StoryType type);
    static std::vector<StoryData> storiesData(const std::vector<platform::UserInfo>& from,
                                              StoryType type);
    /// One record per story of a loaded feed, in order: type `story`, source `list`, feed
    /// the feed's name or "default". `Feed` is the story model's loaded feed (fields `feed`
    /// and `stories`; each story's `serverID`, `statTitle`, `tags`, `cardsCount`). Defined in
    /// StackFeedBuilders.h.
    template <class Feed>
    static std::vector<StoryData> storiesData(const Feed& feed);
    /// Without a type: no story data, index 0, no payload. With a type: the story data of the
    /// same dictionary, "index" (0 when missing) and "payload" ("" when missing).
    static SlideData slideData(const platform::UserInfo& from, std::optional<StoryType> type);
    /// Always carries the slide data of the same dictionary and type; "gameId" when present.
    static GameStoryData gameStoryData(const platform::UserInfo& from,
                                       std::optional<StoryType> type);
};

} // namespace kestrevane
