/*
 * Checks which decoded JSON stories end up in the local record of opened stories. The tests decode
 * JSON through Story, FeedStories or a list of SimpleStory, then ask LocalDataManager::shared()
 * whether an id is held. The last test also goes the other way: it marks an id first and reads it
 * back through a decoded story.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/stories/StoriesTestSupport.h"

namespace kestrevane::testing {
namespace {

// Decoded stories record themselves as opened for the user of the settings in force.
class OpenedStoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter gives each test a user of its own, opened-user-1, then opened-user-2 and so
        // on, so an expectation that an id is absent does not hang on what an earlier test
        // recorded.
        static std::atomic<int> counter{0};
        NetworkServiceTestAccess::reset(NetworkService::shared());
        NetworkService::shared().setSettings(
            Settings("opened-user-" + std::to_string(++counter), std::nullopt, false, {}));
    }
    void TearDown() override { NetworkServiceTestAccess::reset(NetworkService::shared()); }

    static bool recorded(const std::string& id) { return LocalDataManager::shared().isOpened(id); }
};

TEST_F(OpenedStoriesTest, OpenedOrFavoriteStoriesAreRecorded) {
    struct Case {
        const char* input;
        const char* id;
        bool recorded;
    };
    const Case cases[] = {
        {R"({"id": 7, "is_opened": true})", "7", true},
        {R"({"id": 8, "is_opened": false, "favorite": true})", "8", true},
        {R"({"id": 9, "is_opened": false, "favorite": false})", "9", false},
        {R"({"id": 10})", "10", false},
        // A story without id is not the user's story: "0" is never recorded.
        {R"({"is_opened": true, "favorite": true})", "0", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        // The returned story is dropped on purpose: recording is a side effect of decoding.
        Story::decode(json(testCase.input));
        EXPECT_EQ(recorded(testCase.id), testCase.recorded);
    }
}

TEST_F(OpenedStoriesTest, FeedDecodingRecordsItsOpenedStoriesButPreviewsRecordNothing) {
    FeedStories::decode(json(R"({"stories": [{"id": 21, "is_opened": true}, {"id": 22}]})"));
    EXPECT_TRUE(recorded("21"));
    EXPECT_FALSE(recorded("22"));

    decodeValue<std::vector<SimpleStory>>(json(R"([{"id": 31}, {"id": 32}, {}])"));
    EXPECT_FALSE(recorded("31"));
    EXPECT_FALSE(recorded("32"));
    // The empty object in the list above has no id, and "0" is the id such a story would be looked
    // up by.
    EXPECT_FALSE(recorded("0"));
}

TEST_F(OpenedStoriesTest, IsOpenedConsultsTheLocalRecord) {
    LocalDataManager::shared().markOpened("40");
    auto story = Story::decode(json(R"({"id": 40, "is_opened": false})"));
    // The field keeps the decoded false, while isOpened() also takes the local record into
    // account.
    EXPECT_FALSE(story->opened);
    EXPECT_TRUE(story->isOpened());
    EXPECT_FALSE(Story::decode(json(R"({"id": 41})"))->isOpened());
    EXPECT_TRUE(Story::decode(json(R"({"id": 42, "is_opened": true})"))->isOpened());
}

} // namespace
} // namespace kestrevane::testing
