#pragma once
// A stack feed as the host draws it: one card showing the current story's cover, with the
// opened flags and a descriptor of every story of the feed.
//
// Built from a loaded feed model (`id`, `feed`, `cover` images, `stories`); each story model
// gives `serverID`, `title`, `statTitle`, `tags`, `cardsCount`, `opened`, `image`, `video`,
// `hasAudio`, `titleColor`, `backgroundColor`, `deepLink`, `deepGame`. A story counts as
// opened when its own flag is set or the opened-stories record holds it. The feed must hold
// at least one story. The builders below are the library's: they are defined in
// StackFeedBuilders.h, which the files that build these values include.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StackFeedCover.h"
#include "KestrevaneSDK/core/StackFeedStory.h"
#include "KestrevaneSDK/core/StoryData.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

struct StackFeedObject {
    std::string feed;
    std::optional<StackFeedCover> cover;
    std::vector<bool> opened;
    std::vector<StoryData> storyData;
    int currentIndex = 0;

    /// The current story's id, deep link and game (library only).
    StackFeedStory topStory;
    /// The loaded feed's numeric id (library only).
    std::optional<int> feedID;

    /// The value of `feedStories` with `currentIndex` unchecked; cover and top story are those
    /// of the first story whatever the index.
    template <class Feed>
    static StackFeedObject make(const Feed& feedStories, int currentIndex);
    /// Moves to the story after the current one (the first after the last), refreshing the
    /// opened flags, the cover and the top story; returns a copy of the changed value.
    template <class Stories>
    StackFeedObject moveToNextStory(const Stories& stories);
    /// The cover choice over the feed's own cover images.
    template <class Feed>
    static std::optional<platform::URL> feedCoverURL(const Feed& feedStories);
};

} // namespace kestrevane
