/*
 * Checks how a feed and its stories become a StackFeedObject, how that object moves on, and how a
 * cover gets its addresses and colours. The plain structs below are the input. make takes a feed
 * and a starting index; moveToNextStory then returns an object for the story after it, wrapping
 * round at the end. Whether a story counts as opened depends on its own flag and on the record in
 * LocalDataManager.
 */
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/StackFeedBuilders.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

struct Picture {
    std::string type;
    std::string url;
};
// The builders are handed this type directly, so its member names and accessors have to match what
// they read.
struct Story {
    std::string id, title, statTitle;
    std::vector<std::string> tags;
    int count = 1;
    bool opened = false;
    std::vector<Picture> image, video;
    bool hasAudio = false;
    std::string titleColor, backgroundColor, deepLink;
    std::optional<DeepGameObject> deepGame;
    const std::string& serverID() const { return id; }
    std::int64_t cardsCount() const { return count; }
};
struct Feed {
    std::optional<int> id;
    std::optional<std::string> feed;
    std::vector<Picture> cover;
    std::vector<Story> stories;
};

Story story(const std::string& id, std::vector<Picture> images = {}) {
    Story s;
    s.id = id;
    s.title = "Title " + id;
    s.statTitle = "Stat " + id;
    s.image = std::move(images);
    return s;
}

// An address that does not parse gives an empty optional, which would compare equal to an empty
// cover, so expected addresses passed here have to be valid.
std::optional<platform::URL> url(const char* text) { return platform::URL::make(text); }

class StackFeedTest : public CoreTest {};

TEST_F(StackFeedTest, BuildAndMoveThroughTheFeed) {
    start(userSettings("u"));
    // The feed has an id but no name, so the object falls back to "default". The third story has
    // no picture, which is why its story cover is empty further down.
    Feed feed{7, std::nullopt, {{"m", "https://x/feed.png"}},
              {story("1", {{"m", "https://x/1.png"}}), story("2", {{"h", "https://x/2h.png"}}), story("3")}};
    // An empty colour text is what gives the white background expected for this story below.
    feed.stories[2].backgroundColor = "";
    auto object = StackFeedObject::make(feed, 0);
    EXPECT_EQ(object.feed, "default");
    EXPECT_EQ(object.feedID, 7);
    EXPECT_EQ(object.opened, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(object.topStory.id, "1");
    EXPECT_EQ(object.cover->storyCover, url("https://x/1.png"));
    EXPECT_EQ(object.cover->feedCover, url("https://x/feed.png"));
    EXPECT_EQ(object.storyData[2].feed, "default");

    // The second story is opened: the host sees the third one next.
    feed.stories[1].opened = true;
    auto next = StackFeedObject::make(feed, 1).moveToNextStory(feed.stories);
    EXPECT_EQ(next.opened, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(next.currentIndex, 2);
    EXPECT_EQ(next.topStory.id, "3");
    EXPECT_FALSE(next.cover->storyCover);
    EXPECT_EQ(next.cover->backgroundColor, platform::Color::white());
    EXPECT_EQ(next.cover->feedCover, url("https://x/feed.png"));

    // After the last story the first comes again; the record of opened stories counts too.
    LocalDataManager::shared().markOpened("3");
    // Index 2 is the last of three, so the move wraps to 0. The second story is opened by its own
    // flag and the third through markOpened, which gives {false, true, true}.
    auto wrapped = StackFeedObject::make(feed, 2).moveToNextStory(feed.stories);
    EXPECT_EQ(wrapped.currentIndex, 0);
    EXPECT_EQ(wrapped.opened, (std::vector<bool>{false, true, true}));

    // A high-quality-only cover is still taken while the quality is medium.
    auto second = StackFeedObject::make(feed, 0).moveToNextStory(feed.stories);
    EXPECT_EQ(second.cover->storyCover, url("https://x/2h.png"));
}

TEST_F(StackFeedTest, CoverAddressesAreURLs) {
    // A quality image whose address does not parse gives way to the first image; a video
    // address that does not parse gives no video cover.
    auto cover = StackFeedCover::make(story("1", {{"h", "https://x/first.png"}, {"m", "https://x/with space.png"}}),
                                      url("https://x/feed.png"));
    EXPECT_EQ(cover.storyCover, url("https://x/first.png"));
    auto withVideo = story("2", {{"m", "not a url"}});
    withVideo.video = {{"", "https://x/v.mp4"}};
    // The story's one picture has no valid address, so there is nothing to fall back on; the video
    // cover is set independently of that.
    auto second = StackFeedCover::make(withVideo, std::nullopt);
    EXPECT_FALSE(second.storyCover);
    EXPECT_EQ(second.videoCover, url("https://x/v.mp4"));
    withVideo.video = {{"", "https://x/a b.mp4"}};
    EXPECT_FALSE(StackFeedCover::make(withVideo, std::nullopt).videoCover);
}

TEST_F(StackFeedTest, HexColours) {
    // The leading # is optional. Each pair of digits is one channel: FF is 255 of 255 and gives 1,
    // 00 gives 0.
    EXPECT_EQ(StackFeedCover::colorFromHex("#FF0000"), platform::Color::rgba(1, 0, 0));
    EXPECT_EQ(StackFeedCover::colorFromHex("00FF00"), platform::Color::rgba(0, 1, 0));
    EXPECT_EQ(StackFeedCover::colorFromHex(""), platform::Color::white());
    // Text that is not hexadecimal ends up black, so it can be told from the empty text above.
    EXPECT_EQ(StackFeedCover::colorFromHex("zz"), platform::Color::black());
}

} // namespace
} // namespace kestrevane::testing
