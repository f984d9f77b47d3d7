/*
 * Pins down how the story models read JSON: which inputs are accepted, which path a refusal names,
 * and which values come out. One table-driven test runs small inputs through the decoders and
 * compares the failing path; two more cover text that can't be parsed or is nested too deeply. The
 * remaining tests decode valid objects and check defaults, conversions, optional fields and
 * equality. Syntax errors and type errors both arrive as DecodingError, so the tests tell them
 * apart by kind or by coding path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/DeepGameObjectCoding.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Image.h"
#include "KestrevaneSDK/models/KSVBackground.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "tests/stories/StoriesTestSupport.h"

namespace kestrevane::testing {
namespace {

// ---- which inputs decode and which fail -----------------------------------------------------

struct DecodeCase {
    const char* name;
    // Type-erased, so that one table can hold decoders with different result types.
    std::function<void(const JSON&)> decode;
    const char* input;
    /// nullptr: decodes; otherwise the path the failure names.
    const char* failingPath;
};

// These wrappers throw the decoded value away, because the table asks just whether decoding
// succeeds and where it fails.
const auto story = [](const JSON& value) { Story::decode(value); };
const auto feed = [](const JSON& value) { FeedStories::decode(value); };
const auto slide = [](const JSON& value) { Slide::decode(value); };
const auto resource = [](const JSON& value) { Resource::decode(value); };
const auto asset = [](const JSON& value) { StoryAsset::decode(value); };
// Decodes a bare list, so its failing paths start with an index, as in "[1].sha1", not with a key.
const auto assets = [](const JSON& value) { decodeValue<std::vector<StoryAsset>>(value); };
const auto preview = [](const JSON& value) { SimpleStory::decode(value); };
const auto background = [](const JSON& value) { KSVBackground::decode(value); };
const auto image = [](const JSON& value) { Image::decode(value); };

// Holds the eight required members without braces or a trailing comma, so a row can close the
// object at once or append further members. It has to be a macro of string literals: the rows rely
// on the compiler joining adjacent literals, which a constant would not allow.
#define ASSET_REQUIRED                                                                          \
    R"("url": "https://cdn/f.woff2", "type": "font-face", "format": "woff2", "size": 12, )" \
    R"("mimeType": "font/woff2", "sha1": "aa", "key": "k", "filename": "f.woff2")"

// A path joins keys with dots and puts zero-based list positions in brackets: in
// "slides[1].resources[0].purpose" the empty slide 0 passes and the first resource of slide 1 is
// refused. A missing required key is named as if it were there, and "" stands for the root value.
// Whole numbers may be written as 3.0, but 1.5 fails, as does 9223372036854775808, one more than a
// signed 64-bit integer holds. A purpose must match a known word exactly, capitals included, while
// a resource type may be any text.
const DecodeCase kDecodeCases[] = {
    // Story
    {"empty story", story, "{}", nullptr},
    {"story id as text", story, R"({"id": "42"})", "id"},
    {"story id with fraction", story, R"({"id": 1.5})", "id"},
    {"story id integral decimal", story, R"({"id": 3.0})", nullptr},
    {"story id beyond 64 bits", story, R"({"id": 9223372036854775808})", "id"},
    {"story title as number", story, R"({"title": 5})", "title"},
    {"story flag as number", story, R"({"favorite": 1})", "favorite"},
    {"story nulls are absent", story, R"({"id": null, "title": null, "slides": null, "layout": null})", nullptr},
    {"story payload of texts", story, R"({"payload": {"a": "b"}})", nullptr},
    {"story payload with number", story, R"({"payload": {"a": 1}})", "payload.a"},
    {"story tags not a list", story, R"({"tags": "a,b"})", "tags"},
    {"story game instance not an object", story, R"({"game_instance": "7"})", "game_instance"},
    {"story bad resource purpose", story, R"({"slides": [{}, {"resources": [{"purpose": "stream"}]}]})",
     "slides[1].resources[0].purpose"},
    {"story payload without type", story, R"({"slides": [{"event_payload": {"payload": "p"}}]})",
     "slides[0].event_payload.event_type"},
    {"story cover image width as text", story, R"({"image": [{"width": "360"}]})", "image[0].width"},
    {"story not an object", story, "[]", ""},
    // Feed
    {"empty feed", feed, "{}", nullptr},
    {"feed with one text id story", feed, R"({"stories": [{"id": 1}, {"id": "2"}]})", "stories[1].id"},
    {"feed cover url as number", feed, R"({"cover": [{"url": 5}]})", "cover[0].url"},
    {"feed hasFavorite as text", feed, R"({"hasFavorite": "true"})", "hasFavorite"},
    {"feed key in snake case is ignored", feed, R"({"has_favorite": "yes"})", nullptr},
    // Slide
    {"empty slide", slide, "{}", nullptr},
    {"slide event payload null", slide, R"({"event_payload": null})", nullptr},
    {"slide event payload without payload", slide, R"({"event_payload": {"event_type": "x"}})",
     "event_payload.payload"},
    {"slide timeline colour as number", slide, R"({"timeline": {"foreground": 1}})", "timeline.foreground"},
    {"slide html as list", slide, R"({"html": []})", "html"},
    // Resource
    {"empty resource", resource, "{}", nullptr},
    {"resource purpose vod", resource, R"({"purpose": "vod"})", nullptr},
    {"resource purpose in capitals", resource, R"({"purpose": "VOD"})", "purpose"},
    {"resource range as text", resource, R"({"range_end": "10"})", "range_end"},
    {"resource unknown type text", resource, R"({"type": "audio"})", nullptr},
    // Session asset
    {"asset with the required keys", asset, "{" ASSET_REQUIRED "}", nullptr},
    {"asset weight null", asset, "{" ASSET_REQUIRED R"(, "weight": null})", nullptr},
    {"asset without sha1", asset,
     R"({"url": "u", "type": "t", "format": "f", "size": 1, "mimeType": "m", "key": "k", "filename": "n"})", "sha1"},
    {"asset sha1 null", asset,
     R"({"url": "u", "type": "t", "format": "f", "size": 1, "mimeType": "m", "sha1": null, "key": "k", "filename": "n"})",
     "sha1"},
    {"asset mime type in snake case", asset,
     R"({"url": "u", "type": "t", "format": "f", "size": 1, "mime_type": "m", "sha1": "s", "key": "k", "filename": "n"})",
     "mimeType"},
    {"asset size as digits text", asset,
     R"({"url": "u", "type": "t", "format": "f", "size": "12", "mimeType": "m", "sha1": "s", "key": "k", "filename": "n"})",
     "size"},
    {"asset size with fraction", asset,
     R"({"url": "u", "type": "t", "format": "f", "size": 1.5, "mimeType": "m", "sha1": "s", "key": "k", "filename": "n"})",
     "size"},
    {"asset list with one bad asset", assets,
     "[{" ASSET_REQUIRED R"(}, {"url": "u", "type": "t", "format": "f", "size": 1, "mimeType": "m", "key": "k", "filename": "n"}])",
     "[1].sha1"},
    // Covers, previews, backgrounds
    {"image with only url", image, R"({"url": "u"})", nullptr},
    {"preview id as text", preview, R"({"id": "3"})", "id"},
    {"background alpha and solid", background, R"({"alpha": 1, "solid": "#fff"})", nullptr},
    {"background without alpha", background, R"({"solid": "#fff"})", "alpha"},
    {"background alpha as text", background, R"({"alpha": "1"})", "alpha"},
    {"gradient step without position", background,
     R"({"alpha": 1, "linear_gradient": {"angle": 90, "color_step_list": [{"color": "#000"}]}})",
     "linear_gradient.color_step_list[0].position"},
    {"gradient without angle", background, R"({"alpha": 1, "linear_gradient": {"color_step_list": []}})",
     "linear_gradient.angle"},
};

// Uses non-fatal checks, so one wrong row doesn't hide the rows after it; the trace adds the row's
// name to a failure.
TEST(StoryModelDecoding, AcceptsAndRefusesByTheTypeRule) {
    for (const auto& testCase : kDecodeCases) {
        SCOPED_TRACE(testCase.name);
        // Parsed outside the try block, so a typing error in a row's text can't pass for the
        // refusal the row expects.
        const JSON input = json(testCase.input);
        // Tests the pointer, not the text: the row with "" goes on to the failing branch and
        // expects an empty path.
        if (!testCase.failingPath) {
            EXPECT_NO_THROW(testCase.decode(input));
            continue;
        }
        // Written out instead of using EXPECT_THROW because the path inside the error is checked
        // too. An exception of another type is not caught here and fails the test.
        try {
            testCase.decode(input);
            ADD_FAILURE() << "decoded, but should have failed at " << testCase.failingPath;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPath(), testCase.failingPath) << error.what();
        }
    }
}

// The text stops inside an open list. The parser's failure has to arrive as the same exception
// type the models throw, with the kind marking it as broken text.
TEST(StoryModelDecoding, MalformedTextIsADecodingError) {
    try {
        parseJSON(R"({"stories": [)");
        ADD_FAILURE() << "parsed";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    }
}

// Arrays and objects nested past the reading limit fail as malformed text does, wherever they
// sit and however deep they go; at the limit the text still reads.
TEST(StoryModelDecoding, NestingPastTheLimitIsADecodingError) {
    // A depth of 3 gives "[[[]]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::size_t limit = platform::JSONReader::maximumDepth;
    // The enclosing object takes one level itself. With the limit of 512 named in the message
    // below, 511 lists inside it land exactly on the limit and must still parse.
    EXPECT_NO_THROW(parseJSON(R"({"stories": [], "extra": )" + nested(limit - 1) + "}"));
    // The first depth is one level too many because of the enclosing object. The second is large
    // enough to exhaust the stack of a reader that recursed without checking its depth.
    for (std::size_t depth : {limit, std::size_t{1000000}}) {
        try {
            parseJSON(R"({"stories": [], "extra": )" + nested(depth) + "}");
            ADD_FAILURE() << "parsed at depth " << depth;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            // The number is written out here, so changing maximumDepth means changing this text as
            // well.
            EXPECT_NE(error.debugDescription().find("nested deeper than 512"), std::string::npos)
                << error.debugDescription();
        }
    }
}

// ---- the values decoding gives ------------------------------------------------------------------

TEST(StoryModelDecoding, EmptyObjectsGiveTheDefaults) {
    auto empty = Story::decode(json("{}"));
    // The id is a number in the JSON but text in the model, and a missing one reads as "0", not as
    // an empty string.
    EXPECT_EQ(empty->serverID(), "0");
    EXPECT_EQ(empty->type(), StoryType::story);
    // The game object is present even without "game_instance"; it is its id that is missing.
    EXPECT_FALSE(empty->deepGame.id);
    EXPECT_FALSE(empty->layout());
    EXPECT_FALSE(empty->displayTo);
    EXPECT_FALSE(empty->hasContent());

    auto emptyFeed = FeedStories::decode(json("{}"));
    EXPECT_EQ(emptyFeed->hasFavorite, false);
    EXPECT_FALSE(emptyFeed->id);
    EXPECT_FALSE(emptyFeed->feed);
    EXPECT_TRUE(emptyFeed->cover.empty());
    EXPECT_TRUE(emptyFeed->stories.empty());

    auto emptySlide = Slide::decode(json("{}"));
    EXPECT_EQ(emptySlide.index, 0);
    // Both colours have defaults of their own, so a slide without a timeline still gets a complete
    // one.
    EXPECT_EQ(emptySlide.timeline, (Timeline{"#ffffffff", "#ffffff50"}));
    EXPECT_FALSE(emptySlide.eventPayload);
    EXPECT_FALSE(emptySlide.screenshotShare);
    EXPECT_TRUE(emptySlide.html.empty());
    EXPECT_TRUE(emptySlide.resources.empty() && emptySlide.imagesPlaceholders.empty());

    auto emptyResource = Resource::decode(json("{}"));
    // A missing purpose means static, whereas an unknown purpose is refused by the table above.
    EXPECT_EQ(emptyResource->purpose, PurposeType::static_);
    EXPECT_EQ(emptyResource->index, 0);
    EXPECT_EQ(emptyResource->startRange, 0);
    EXPECT_EQ(emptyResource->endRange, 0);
    EXPECT_TRUE(emptyResource->key.empty() && emptyResource->url.empty() && emptyResource->type.empty());

    EXPECT_EQ(SimpleStory::decode(json("{}")).serverID, "0");
    // A preview built in code starts with an empty id, unlike one decoded from an empty object, so
    // the two must not be treated as the same default.
    EXPECT_EQ(SimpleStory().serverID, "");
}

TEST(StoryModelDecoding, FieldsKeepWhatTheBackendSent) {
    auto decoded = Story::decode(json(R"({"id": 42, "display_to": 0, "updated_at": 77, "like": -1,
        "layout": "", "slides": [{"index": 3}], "payload": {"author": "ann"}, "tags": ["a"]})"));
    EXPECT_EQ(decoded->serverID(), "42");
    // The backend counts seconds from the start of 2001 and the model holds Unix seconds, so
    // decoding adds 978307200: an input of 0 becomes exactly that number.
    EXPECT_EQ(decoded->displayTo, 978307200.0);  // 2001-01-01 00:00:00 UTC
    EXPECT_EQ(decoded->updatedAt(), 77);
    // Negative values are kept, so a dislike is not clamped to zero.
    EXPECT_EQ(decoded->likes, -1);
    EXPECT_TRUE(decoded->hasContent());  // an empty layout counts as present
    EXPECT_EQ(decoded->ugcPayload.at("author"), "ann");
    // The id passes through an integer before it becomes text, hence "3" and not "3.0".
    EXPECT_EQ(Story::decode(json(R"({"id": 3.0})"))->serverID(), "3");

    auto withTimeline = Slide::decode(json(R"({"timeline": {"foreground": "#000000ff"}})"));
    EXPECT_EQ(withTimeline.timeline.foreground, "#000000ff");
    // Timeline colours fall back one by one: the foreground that was sent is kept and the missing
    // background takes its default.
    EXPECT_EQ(withTimeline.timeline.background, "#ffffff50");

    EXPECT_EQ(FeedStories::decode(json(R"({"hasFavorite": true})"))->hasFavorite, true);
    // An explicit null counts as an absent key and gives the default.
    EXPECT_EQ(FeedStories::decode(json(R"({"hasFavorite": null})"))->hasFavorite, false);
    // Decoding ignores the "feed" key although the model has such a field, so the field stays
    // empty unless code sets it.
    EXPECT_FALSE(FeedStories::decode(json(R"({"feed": "main"})"))->feed);
}

// Game ids are read more loosely than story ids: text is accepted, and a value of the wrong type
// gives no id where a story id would fail the whole decoding.
TEST(StoryModelDecoding, GameIdIsTakenAsNumberOrText) {
    struct Case {
        const char* input;
        // An empty optional means that decoding succeeds without an id, not that it throws.
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"id": 15})", "15"}, {R"({"id": "15"})", "15"}, {R"({"id": 15.0})", "15"},
        {R"({"id": 1.5})", std::nullopt}, {R"({"id": true})", std::nullopt}, {R"({"id": {}})", std::nullopt},
        {R"({"id": null})", std::nullopt}, {"{}", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        EXPECT_EQ(decodeDeepGameObject(json(testCase.input)).id, testCase.id);
    }
    // The looseness ends at the id: "game_instance" itself must be an object or null, and the
    // table above refuses a plain text there.
    EXPECT_EQ(Story::decode(json(R"({"game_instance": {"id": 7}})"))->deepGame.id, "7");
    EXPECT_FALSE(Story::decode(json(R"({"game_instance": null})"))->deepGame.id);
}

TEST(StoryModelDecoding, SessionAssetOptionalsAndSizes) {
    // The unknown "extra" key, a list of numbers, must be skipped without an error.
    auto required = StoryAsset::decode(json("{" ASSET_REQUIRED R"(, "extra": [1, 2]})"));
    EXPECT_EQ(required.mimeType, "font/woff2");
    EXPECT_EQ(required.size, 12);
    // Optional keys left out stay empty and are not filled with an empty text.
    EXPECT_FALSE(required.weight || required.style || required.title || required.family);

    auto full = StoryAsset::decode(json("{" ASSET_REQUIRED R"(, "weight": "700", "family": "Inter"})"));
    EXPECT_EQ(full.weight, "700");
    EXPECT_EQ(full.family, "Inter");
    EXPECT_FALSE(full.style);
}

TEST(StoryModelDecoding, ValuesAndIdentity) {
    // Images are equal only when every field is; stories and resources by their identity.
    auto a = Image::decode(json(R"({"width": 1, "height": 2, "type": "m", "url": "u"})"));
    // Differs from the first image in height alone, so equality that skipped this field would be
    // noticed.
    auto b = Image::decode(json(R"({"width": 1, "height": 3, "type": "m", "url": "u"})"));
    EXPECT_NE(a, b);
    EXPECT_EQ(Image::decode(json(R"({"url": "u"})")).width, 0);

    // The pointers are dereferenced to compare the stories, not their addresses. The same id with
    // different titles still counts as equal.
    EXPECT_EQ(*Story::decode(json(R"({"id": 5, "title": "A"})")), *Story::decode(json(R"({"id": 5, "title": "B"})")));
    // The keys differ and the addresses match, so a resource's key plays no part in its identity.
    EXPECT_EQ(*Resource::decode(json(R"({"key": "k1", "url": "https://h/a.png"})")),
              *Resource::decode(json(R"({"key": "k2", "url": "https://h/a.png"})")));

    auto gradient = KSVBackground::decode(json(
        R"({"alpha": 0.5, "linear_gradient": {"angle": 45, "color_step_list": [{"color": "#000", "position": 0.5}]}})"));
    // Fatal on purpose: the next line reads through the optional, which must not be empty.
    ASSERT_TRUE(gradient.linearGradient);
    EXPECT_EQ(gradient.linearGradient->colorStepList.at(0).position, 0.5);
    EXPECT_FALSE(gradient.solidColor);
    EXPECT_FALSE(KSVBackground::decode(json(R"({"alpha": 1, "solid": "#fff"})")).linearGradient);
}

} // namespace
} // namespace kestrevane::testing
