/*
 * Turns a loaded feed model into the values a host draws. StackFeedObject::make builds the whole
 * object once, combining the opened flags, the story descriptors and the first story's cover;
 * moveToNextStory then advances that object in place, recomputing only what depends on the current
 * story or on what has been opened. Both go through the same helpers, so a story gives the same
 * kind of cover and top story on either path.
 */
#pragma once
// The builders of the stack feed values over a loaded feed model: `DataFactory::storiesData`
// of a feed, `StackFeedCover::make` and `coverURL`, and `StackFeedObject::make`,
// `moveToNextStory` and `feedCoverURL`. Library only: the public headers declare them, the
// files that build stack feed values include this header.
//
// A feed model gives `id`, `feed`, `cover` images and `stories`; each story (held by pointer or
// as a value) gives `serverID()`, `title`, `statTitle`, `tags`, `cardsCount()`, `opened`,
// `image`, `video`, `hasAudio`, `titleColor`, `backgroundColor`, `deepLink` and `deepGame`.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/StackFeedCover.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/core/StackFeedStory.h"
#include "KestrevaneSDK/core/StoryData.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

namespace stackfeed_detail {

// Feeds hold their stories by pointer; plain story values work too.
template <class Entry>
const auto& storyOf(const Entry& entry) {
    // Anything that can be dereferenced counts as a pointer, so an entry must not be null. The
    // result refers into the feed, which has to outlive it.
    if constexpr (requires { *entry; }) return *entry; else return entry;
}

// Flags follow story order, so flag i belongs to story i.
template <class Stories>
std::vector<bool> openedFlags(const Stories& stories) {
    std::vector<bool> flags;
    flags.reserve(stories.size());
    for (const auto& entry : stories) {
        const auto& story = storyOf(entry);
        // The model's own flag is tested first; the opened-stories record is asked only when that
        // flag is false.
        flags.push_back(story.opened || LocalDataManager::shared().isOpened(story.serverID()));
    }
    return flags;
}

template <class Story>
StackFeedStory topStoryOf(const Story& story) {
    return StackFeedStory{std::string(story.serverID()), story.deepLink, story.deepGame};
}

} // namespace stackfeed_detail

template <class Feed>
std::vector<StoryData> DataFactory::storiesData(const Feed& feed) {
    std::vector<StoryData> result;
    // A feed without a name is reported as "default", the same fallback StackFeedObject::make uses
    // for `feed`.
    std::string feedName = feed.feed ? std::string(*feed.feed) : std::string("default");
    int index = 0;
    for (const auto& entry : feed.stories) {
        const auto& story = stackfeed_detail::storyOf(entry);
        // The story is described as a keyed payload because storyData takes its input in that
        // form; `index` is the story's position in the feed, starting at 0.
        platform::UserInfo payload{
            {"id", std::string(story.serverID())},
            {"title", std::string(story.statTitle)},
            {"tags", std::vector<std::string>(story.tags.begin(), story.tags.end())},
            {"slidesCount", static_cast<int>(story.cardsCount())},
            {"index", index},
            {"source", std::string("list")},
            {"feed", feedName},
        };
        result.push_back(storyData(payload, StoryType::story));
        ++index;
    }
    return result;
}

template <class Images>
std::optional<platform::URL> StackFeedCover::coverURL(const Images& images) {
    if (images.empty()) return std::nullopt;
    const std::string type = qualityType();
    // Only the first image of the wanted type is tried. With type "h" and images m, h
    // (unparsable), h (valid), the loop stops at the second image and the m image's URL is used.
    for (const auto& image : images) {
        if (image.type == type) {
            if (auto url = parsedURL(image.url)) return url;
            break;
        }
    }
    // This can still be empty, when the first image's URL does not parse either.
    return parsedURL(images.front().url);
}

template <class Story>
StackFeedCover StackFeedCover::make(const Story& story, std::optional<platform::URL> feedCover) {
    StackFeedCover cover;
    cover.feedCover = std::move(feedCover);
    cover.storyCover = coverURL(story.image);
    // The first video is taken whatever its type, as the quality setting applies to images only;
    // without videos videoCover stays empty.
    if (!story.video.empty()) cover.videoCover = parsedURL(story.video.front().url);
    cover.hasAudio = story.hasAudio;
    cover.title = story.title;
    cover.titleColor = colorFromHex(story.titleColor);
    cover.backgroundColor = colorFromHex(story.backgroundColor);
    return cover;
}

template <class Feed>
std::optional<platform::URL> StackFeedObject::feedCoverURL(const Feed& feedStories) {
    return StackFeedCover::coverURL(feedStories.cover);
}

template <class Feed>
StackFeedObject StackFeedObject::make(const Feed& feedStories, int currentIndex) {
    StackFeedObject object;
    object.feedID = feedStories.id;
    object.feed = feedStories.feed ? std::string(*feedStories.feed) : std::string("default");
    object.opened = stackfeed_detail::openedFlags(feedStories.stories);
    // Stored as given, while the cover below is the first story's. After make(feed, 2) on four
    // stories the card shows story 0, and the next move goes to story 3.
    object.currentIndex = currentIndex;
    object.storyData = DataFactory::storiesData(feedStories);
    // Requires a non-empty feed, since front() of an empty container is undefined.
    const auto& first = stackfeed_detail::storyOf(feedStories.stories.front());
    object.topStory = stackfeed_detail::topStoryOf(first);
    object.cover = StackFeedCover::make(first, feedCoverURL(feedStories));
    return object;
}

// `stories` must be the non-empty list of the same feed: storyData and the feed name are left as
// make set them, so another list would no longer match them.
template <class Stories>
StackFeedObject StackFeedObject::moveToNextStory(const Stories& stories) {
    opened = stackfeed_detail::openedFlags(stories);
    std::size_t next = static_cast<std::size_t>(currentIndex + 1);
    // Wraps to the first story. With three stories, index 2 gives next = 3 and so 0; a negative
    // sum, such as -4 from index -5, also gives 0 instead of a huge unsigned value.
    if (currentIndex + 1 < 0 || next >= stories.size()) next = 0;
    const auto& story = stackfeed_detail::storyOf(stories[next]);
    // Copied out before `cover` is overwritten, because the feed's own image cannot be derived
    // from the stories.
    std::optional<platform::URL> feedCover = cover ? cover->feedCover : std::nullopt;
    cover = StackFeedCover::make(story, std::move(feedCover));
    topStory = stackfeed_detail::topStoryOf(story);
    currentIndex = static_cast<int>(next);
    return *this;
}

} // namespace kestrevane
