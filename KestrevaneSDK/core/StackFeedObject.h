#pragma once
// A stack feed as the host draws it: one card showing the current story's cover, with the
// opened flags and a descriptor of every story of the feed.
//
// Built from a loaded feed model (`id`, `feed`, `cover` images, `stories`); each story model
// gives `serverID`, `title`, `statTitle`, `tags`, `cardsCount`, `opened`, `image`, `video`,
// `hasAudio`, `titleColor`, `backgroundColor`, `deepLink`, `deepGame`. A story counts as
// opened when its own flag is set or the opened-stories record holds it. The feed must hold
// at least one story.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/StackFeedCover.h"
#include "KestrevaneSDK/core/StackFeedStory.h"
#include "KestrevaneSDK/core/StoryData.h"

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
    static std::optional<platform::URL> feedCoverURL(const Feed& feedStories) {
        return StackFeedCover::coverURL(feedStories.cover);
    }

private:
    // Feeds hold their stories by pointer; plain story values work too.
    template <class Entry>
    static const auto& storyOf(const Entry& entry) {
        if constexpr (requires { *entry; }) return *entry; else return entry;
    }
    template <class Stories>
    static std::vector<bool> openedFlags(const Stories& stories);
    template <class Story>
    static StackFeedStory topStoryOf(const Story& story);
};

template <class Stories>
std::vector<bool> StackFeedObject::openedFlags(const Stories& stories) {
    std::vector<bool> flags;
    flags.reserve(stories.size());
    for (const auto& entry : stories) {
        const auto& story = storyOf(entry);
        flags.push_back(story.opened || LocalDataManager::shared().isOpened(story.serverID()));
    }
    return flags;
}

template <class Story>
StackFeedStory StackFeedObject::topStoryOf(const Story& story) {
    return StackFeedStory{std::string(story.serverID()), story.deepLink, story.deepGame};
}

template <class Feed>
StackFeedObject StackFeedObject::make(const Feed& feedStories, int currentIndex) {
    StackFeedObject object;
    object.feedID = feedStories.id;
    object.feed = feedStories.feed ? std::string(*feedStories.feed) : std::string("default");
    object.opened = openedFlags(feedStories.stories);
    object.currentIndex = currentIndex;
    object.storyData = DataFactory::storiesData(feedStories);
    const auto& first = storyOf(feedStories.stories.front());
    object.topStory = topStoryOf(first);
    object.cover = StackFeedCover::make(first, feedCoverURL(feedStories));
    return object;
}

template <class Stories>
StackFeedObject StackFeedObject::moveToNextStory(const Stories& stories) {
    opened = openedFlags(stories);
    std::size_t next = static_cast<std::size_t>(currentIndex + 1);
    if (currentIndex + 1 < 0 || next >= stories.size()) next = 0;
    const auto& story = storyOf(stories[next]);
    std::optional<platform::URL> feedCover = cover ? cover->feedCover : std::nullopt;
    cover = StackFeedCover::make(story, std::move(feedCover));
    topStory = topStoryOf(story);
    currentIndex = static_cast<int>(next);
    return *this;
}

} // namespace kestrevane
