/*
 * Pins how loosely typed notification payloads and feed models become the typed data objects
 * handed to a host, and which raw values the enumerations accept. The payload tests go from story
 * to slide to game data, each of which wraps the one before. Bad input is expected to yield
 * defaults or empty optionals rather than errors.
 */
#include <gtest/gtest.h>

#include <map>

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/StackFeedBuilders.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/ShowStoryAction.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/ScrollStyle.h"
#include "KestrevaneSDK/core/PresentationStyle.h"
#include "KestrevaneSDK/core/Quality.h"
#include "KestrevaneSDK/core/ExternalPlatforms.h"

namespace kestrevane {
namespace {

using platform::UserInfo;

TEST(DataFactoryTest, StoryDataFromPayload) {
    UserInfo payload{{"id", std::string("12")},
                     {"title", std::string("Stat title")},
                     {"tags", std::vector<std::string>{"a", "b"}},
                     {"feed", std::string("main")},
                     {"slidesCount", 4},
                     {"source", std::string("favorite")},
                     {"ugcPayload", std::map<std::string, std::string>{{"k", "v"}}}};
    // The story type is an argument and not read from the payload, so the caller has to supply it.
    StoryData data = DataFactory::storyData(payload, StoryType::storyUGC);
    EXPECT_EQ(data.id, "12");
    EXPECT_EQ(data.title, "Stat title");
    EXPECT_EQ(data.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(data.feed, "main");
    EXPECT_EQ(data.slidesCount, 4);
    EXPECT_EQ(data.source, StorySource::favorite);
    EXPECT_EQ(data.type, StoryType::storyUGC);
    EXPECT_EQ(data.payload, (std::map<std::string, std::string>{{"k", "v"}}));
}

TEST(DataFactoryTest, MissingOrMistypedKeysFallBack) {
    struct Case {
        UserInfo payload;
        StorySource source;
    };
    // Source names are matched by exact case: "Favorite" is as unknown as "elsewhere", and both
    // fall back to `list`, as does a missing key.
    const std::vector<Case> cases = {
        {{{"source", std::string("Favorite")}}, StorySource::list},
        {{{"source", std::string("elsewhere")}}, StorySource::list},
        {{}, StorySource::list},
        {{{"source", std::string("onboarding")}}, StorySource::onboarding},
        {{{"source", std::string("inAppMessages")}}, StorySource::inAppMessages},
    };
    for (const auto& c : cases) EXPECT_EQ(DataFactory::storyData(c.payload, StoryType::story).source, c.source);

    // Values of the wrong type are dropped, not converted: the number 12 gives no id, and the text
    // "4" gives a count of 0 instead of 4.
    StoryData data = DataFactory::storyData({{"id", 12}, {"slidesCount", std::string("4")}}, StoryType::story);
    EXPECT_FALSE(data.id);
    EXPECT_EQ(data.slidesCount, 0);
    EXPECT_EQ(data.feed, "");
    EXPECT_FALSE(data.payload);
}

TEST(DataFactoryTest, SlideAndGameData) {
    UserInfo payload{{"id", std::string("1")}, {"index", 3}, {"gameId", std::string("g")}};
    SlideData typed = DataFactory::slideData(payload, StoryType::story);
    ASSERT_TRUE(typed.storyData);
    EXPECT_EQ(typed.storyData->id, "1");
    EXPECT_EQ(typed.index, 3);
    EXPECT_EQ(typed.payload, "");

    // Without a story type the same payload loses more than its story: the index 3 falls back to
    // 0, and the slide's payload is absent instead of an empty string.
    SlideData untyped = DataFactory::slideData(payload, std::nullopt);
    EXPECT_FALSE(untyped.storyData);
    EXPECT_EQ(untyped.index, 0);
    EXPECT_FALSE(untyped.payload);

    // The game id does not depend on the story type. It is read from the payload even though the
    // slide inside holds no story.
    GameStoryData game = DataFactory::gameStoryData(payload, std::nullopt);
    EXPECT_EQ(game.gameID, "g");
    ASSERT_TRUE(game.slideData);
    EXPECT_FALSE(game.slideData->storyData);
    EXPECT_EQ(DataFactory::gameStoryData({}, StoryType::iam).gameID, std::nullopt);
}

struct TestImage {
    std::string type;
    std::string url;
};
// Mirrors the members that the conversion needs from a story model. `title` and `statTitle` differ
// on purpose, so the test can tell which one is used.
struct TestStory {
    std::string id;
    std::string title;
    std::string statTitle;
    std::vector<std::string> tags;
    int count = 0;
    const std::string& serverID() const { return id; }
    std::int64_t cardsCount() const { return count; }
};
struct TestFeed {
    std::optional<std::string> feed;
    std::vector<TestStory> stories;
};

TEST(DataFactoryTest, StoriesOfAFeed) {
    // A feed without a name is reported as "default", unlike a payload without a feed, which gives
    // an empty string. The title comes from `statTitle`: "Stat 1", not "Shown".
    TestFeed feed{std::nullopt, {{"1", "Shown", "Stat 1", {"t"}, 3}, {"2", "Other", "Stat 2", {}, 1}}};
    auto stories = DataFactory::storiesData(feed);
    ASSERT_EQ(stories.size(), 2u);
    EXPECT_EQ(stories[0].id, "1");
    EXPECT_EQ(stories[0].title, "Stat 1");
    EXPECT_EQ(stories[0].feed, "default");
    EXPECT_EQ(stories[0].slidesCount, 3);
    EXPECT_EQ(stories[1].type, StoryType::story);
    EXPECT_EQ(stories[1].source, StorySource::list);
    // Changing the name on the same object shows that "default" is only a fallback.
    feed.feed = "main";
    EXPECT_EQ(DataFactory::storiesData(feed)[1].feed, "main");
}

// Text values are matched by exact case, so "Story" and "flutter" are refused. Numeric values are
// probed at their edges: close positions run from 4 to 7, so 3 and 8 give nothing. An empty string
// is a valid platform value and means `base`.
TEST(EnumerationTest, RawValues) {
    EXPECT_EQ(fromRawStoryType("storyUGC"), StoryType::storyUGC);
    EXPECT_EQ(fromRawStoryType("Story"), std::nullopt);
    EXPECT_EQ(fromRawCloseStoryAction("tap"), std::nullopt);
    EXPECT_EQ(fromRawCloseStoryAction("auto"), CloseStoryAction::auto_);
    EXPECT_EQ(fromRawShowStoryAction("click"), std::nullopt);
    EXPECT_EQ(rawValue(ShowStoryAction::auto_), "auto");
    EXPECT_EQ(fromRawClosePosition(3), std::nullopt);
    EXPECT_EQ(fromRawClosePosition(8), std::nullopt);
    EXPECT_EQ(fromRawClosePosition(4), ClosePosition::left);
    EXPECT_EQ(fromRawClosePosition(7), ClosePosition::bottomRight);
    EXPECT_EQ(fromRawScrollStyle(4), std::nullopt);
    EXPECT_EQ(fromRawPresentationStyle(3), std::nullopt);
    EXPECT_EQ(fromRawQuality(2), std::nullopt);
    EXPECT_EQ(fromRawExternalPlatforms("flutter"), std::nullopt);
    EXPECT_EQ(fromRawExternalPlatforms(""), ExternalPlatforms::base);
    EXPECT_EQ(rawValue(ExternalPlatforms::reactNative), "ReactNative");
}

} // namespace
} // namespace kestrevane
