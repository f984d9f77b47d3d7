/*
 * Pins down the JSON that the story models write: which keys appear, in which order and with which
 * value types. Models are decoded from short texts or fixtures, or built in code, then encoded and
 * compared through their key lists or dumped text. Key order is part of the expected result, so
 * adding or moving a field in an encoder means updating the lists here. The last two tests use
 * complete fixtures to check that encoding can be read back and that stories can be sorted by id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/KSVBackground.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/util/Reorderable.h"
#include "testing/Fixtures.h"
#include "tests/stories/StoriesTestSupport.h"

namespace kestrevane::testing {
namespace {

using Keys = std::vector<std::string>;

TEST(StoryModelEncoding, StoryWritesItsKeysInDeclarationOrder) {
    auto full = Story::decode(json(R"({"id": 9, "display_to": 100.5, "layout": "<html></html>",
        "game_instance": {"id": "g1"}, "payload": {"k": "v"}})"));
    const OrderedJSON encoded = full->encode();
    // The lists are compared position by position, so a key in the wrong place fails just as a
    // missing one does.
    EXPECT_EQ(keysOf(encoded),
              (Keys{"id", "title", "stat_title", "source", "image", "video_cover", "slides_count",
                    "background_color", "title_color", "deeplink", "game_instance", "hide_in_reader",
                    "hide_timeline", "disable_close", "display_to", "is_opened", "like", "favorite",
                    "has_audio", "tags", "script", "slides", "layout", "updated_at", "like_functional",
                    "favorite_functional", "share_functional", "payload"}));
    EXPECT_EQ(encoded["id"], "9");  // text, not a number
    // The model holds this date shifted to Unix seconds, so getting 100.5 back shows that encoding
    // reverses the shift made by decoding.
    EXPECT_EQ(encoded["display_to"], 100.5);
    EXPECT_EQ(encoded["game_instance"], OrderedJSON({{"id", "g1"}}));

    const OrderedJSON bare = Story::decode(json("{}"))->encode();
    // The full story above has 28 keys; without "layout" and "display_to", the two left out when
    // empty, 26 remain. A new key that is always written changes this count too.
    EXPECT_EQ(bare.size(), 26u);
    EXPECT_FALSE(bare.contains("layout"));
    EXPECT_FALSE(bare.contains("display_to"));
    EXPECT_EQ(bare["id"], "0");
    // A game without an id is written as an empty object, not left out.
    EXPECT_EQ(bare["game_instance"], OrderedJSON::object());
}

TEST(StoryModelEncoding, NestedModelsWriteTheirKeysInOrder) {
    EXPECT_EQ(keysOf(Resource::decode(json(R"({"url": "u", "purpose": "vod"})"))->encode()),
              (Keys{"slide_index", "type", "content_type", "key", "url", "filename", "purpose", "range_start",
                    "range_end"}));
    EXPECT_EQ(Resource::decode(json(R"({"purpose": "vod"})"))->encode()["purpose"], "vod");
    // A purpose that was never set is still written, under its default word.
    EXPECT_EQ(Resource().encode()["purpose"], "static");

    EXPECT_EQ(keysOf(Slide::decode(json("{}")).encode()),
              (Keys{"index", "timeline", "duration", "screenshot_share", "html", "resources",
                    "img_placeholders_resources"}));
    const auto withPayload = Slide::decode(json(R"({"event_payload": {"payload": "p", "event_type": "t"}})")).encode();
    // The payload is optional and takes index 2, between "timeline" and "duration", so the keys
    // after it move up by one.
    EXPECT_EQ(keysOf(withPayload)[2], "event_payload");
    // The input names "payload" first; the model's own order decides the output.
    EXPECT_EQ(keysOf(withPayload["event_payload"]), (Keys{"event_type", "payload"}));
    EXPECT_EQ(withPayload["timeline"], OrderedJSON({{"foreground", "#ffffffff"}, {"background", "#ffffff50"}}));

    // The input lists its keys in the opposite order, so the expected list can't come from copying
    // the input.
    EXPECT_EQ(keysOf(KSVBackground::decode(json(R"({"linear_gradient": {"color_step_list": [{"position": 1,
        "color": "#fff"}], "angle": 0}, "solid": "#000", "alpha": 1})")).encode()),
              (Keys{"alpha", "solid", "linear_gradient"}));
    EXPECT_EQ(keysOf(KSVBackground::decode(json(R"({"alpha": 1})")).encode()), (Keys{"alpha"}));
}

TEST(StoryModelEncoding, EmptyFeedAndSessionAsset) {
    // Empty lists are written as [] while an unset id and feed name are left out, so a reader
    // finds "cover" and "stories" even in an empty feed.
    EXPECT_EQ(FeedStories().encode().dump(), R"({"hasFavorite":false,"cover":[],"stories":[]})");
    FeedStories named;
    named.id = 4;
    named.feed = "main";
    EXPECT_EQ(keysOf(named.encode()), (Keys{"hasFavorite", "id", "feed", "cover", "stories"}));

    // These keys run in exactly the reverse of the expected output, which shows that the encoder
    // sets the order.
    const char* required = R"({"filename": "f", "key": "k", "sha1": "s", "mimeType": "m", "size": 3,
        "format": "woff", "type": "font-face", "url": "u"})";
    EXPECT_EQ(keysOf(StoryAsset::decode(json(required)).encode()),
              (Keys{"url", "type", "format", "size", "mimeType", "sha1", "key", "filename"}));
    auto withStyle = StoryAsset::decode(json(required));
    withStyle.style = "italic";
    withStyle.title = "Body";
    // Optional keys follow the required ones, and the unset weight and family leave no null
    // behind.
    EXPECT_EQ(keysOf(withStyle.encode()),
              (Keys{"url", "type", "format", "size", "mimeType", "sha1", "key", "filename", "style", "title"}));
}

TEST(StoryModelEncoding, FixtureFeedSurvivesARoundTrip) {
    const auto feed = FeedStories::decode(parseJSON(fixtureText("feed.json", "https://127.0.0.1:8443")));
    // Fatal, because the lines below index up to stories[2].
    ASSERT_EQ(feed->stories.size(), 3u);
    EXPECT_EQ(feed->id, 101);
    EXPECT_FALSE(feed->feed);  // the answer's "feed" is not read
    EXPECT_EQ(feed->stories[0]->title, "Spring collection");
    EXPECT_EQ(feed->stories[0]->image.at(0).url, "https://127.0.0.1:8443/media/covers/1001_m.jpg");
    EXPECT_EQ(feed->stories[1]->video.size(), 1u);
    EXPECT_EQ(feed->stories[2]->deepGame.id, "77");

    const OrderedJSON encoded = feed->encode();
    EXPECT_FALSE(encoded.contains("feed"));
    EXPECT_EQ(encoded["stories"][0]["id"], "1001");  // ids are written as text
    // Written in seconds from 2001 again; in memory the same moment is 804124800 + 978307200 =
    // 1782432000.
    EXPECT_EQ(encoded["stories"][1]["display_to"], 804124800.0);
    EXPECT_EQ(encoded["stories"][2]["game_instance"], OrderedJSON({{"id", "77"}}));

    // Slides and their resources read back what they wrote.
    const auto story = Story::decode(parseJSON(fixtureText("story.json", "https://127.0.0.1:8443")));
    ASSERT_EQ(story->slides().size(), 2u);
    EXPECT_TRUE(story->hasContent());
    EXPECT_EQ(story->slides()[1].resources.at(1)->purpose, PurposeType::vod);
    for (const auto& slide : story->slides()) {
        const std::string text = slide.encode().dump();
        // Compares the first encoding with the encoding of its own decoded text. This catches a
        // key that is written but not read back, though not one that was already dropped when the
        // fixture was first read.
        EXPECT_EQ(Slide::decode(parseJSON(text)).encode().dump(), text);
    }
}

TEST(StoryModelEncoding, StoriesReorderByTheirIds) {
    const auto feed = FeedStories::decode(parseJSON(fixtureText("feed.json")));
    // Names two of the three stories, in reverse order. The unnamed 1002 must not be lost: it
    // follows after the named ones.
    const auto ordered = reorder(feed->stories, std::vector<std::string>{"1003", "1001"});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0]->serverID(), "1003");
    EXPECT_EQ(ordered[1]->serverID(), "1001");
    EXPECT_EQ(ordered[2]->serverID(), "1002");
}

} // namespace
} // namespace kestrevane::testing
