// The message records: decoding of the backend answers, the display rule on the clock and
// readiness from cached files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/Fixtures.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "tests/messages/MessagesTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

// Pins the values a message has when the backend leaves keys out. They matter to the other tests
// here, whose bodies set only the keys under test and rely on the rest staying neutral: a start of
// 0, no end and no frequency limit.
TEST(MessageDecoding, EmptyObjectsTakeTheDefaults) {
    auto empty = IAMessage::decode(json::object());
    EXPECT_EQ(empty->serverID(), "0");
    EXPECT_EQ(empty->campaignName, "");
    EXPECT_EQ(empty->presentType, IAMPresentType::bottomSheet);
    EXPECT_FALSE(empty->layout());
    EXPECT_TRUE(empty->slides().empty());
    EXPECT_TRUE(empty->events.empty());
    EXPECT_EQ(empty->displayFrom, 0);
    EXPECT_FALSE(empty->displayTo);
    EXPECT_FALSE(empty->frequencyLimit);
    EXPECT_FALSE(empty->appearance);
    EXPECT_EQ(empty->updatedAt(), 0);
    // The three flags are joined so that one expectation covers them; it fails as soon as a single
    // one decodes as true.
    EXPECT_FALSE(empty->hasPlaceholder || empty->disableClose || empty->hasLimit);
    EXPECT_EQ(empty->type(), StoryType::iam);
    EXPECT_EQ(empty->iamData(), (InAppMessageData{"0", ""}));

    // An empty appearance: every field but the close bar gets its value.
    for (const json& ratio : {json(nullptr), json(0), json(-2.5), json(1e-300), json(1e308), json(0.049), json(20.5)}) {
        // Seven rounds, all expecting the ratio 1.33: a missing key, zero, a negative number,
        // extremely small and large values, and 0.049 and 20.5. An out-of-range ratio is therefore
        // replaced by the default; it neither fails the decoding nor gets clamped to the nearest
        // bound.
        json body = {{"id", 12}, {"appearance", json::object()}};
        // Null in the list means that the key is left out, so the first round covers a missing
        // ratio and not an explicit JSON null.
        if (!ratio.is_null()) body["appearance"]["content_ratio"] = ratio;
        auto message = IAMessage::decode(body);
        EXPECT_EQ(message->serverID(), "12");
        // An appearance that is present but empty still yields an object filled with defaults,
        // whereas a message without the key has no appearance at all.
        ASSERT_TRUE(message->appearance);
        const auto& appearance = *message->appearance;
        EXPECT_EQ(appearance.ratio, 1.33) << ratio;
        ASSERT_TRUE(appearance.background);
        EXPECT_EQ(appearance.background->alpha, 1.0F);
        EXPECT_EQ(appearance.background->solidColor, "#FFFFFF");
        EXPECT_FALSE(appearance.background->linearGradient);
        EXPECT_DOUBLE_EQ(appearance.backdrop.alpha, 0.3);
        EXPECT_EQ(appearance.cornerRadius, 16);
        EXPECT_FALSE(appearance.closeBar);
        EXPECT_EQ(appearance.closePosition, IAMClosePosition::none);
        EXPECT_EQ(appearance.padding, 0);
        EXPECT_EQ(appearance.animation, IAMAnimationType::none);
    }
}

TEST(MessageDecoding, TheFixtureListDecodes) {
    auto list = IAMessages::decode(kestrevane::platform::JSONReader::parse(fixtureText("messages.json", "https://h")));
    ASSERT_EQ(list.messages.size(), 3u);
    const auto& first = *list.messages[0];
    EXPECT_EQ(first.serverID(), "17");
    // This message and the next one listen for the same event and differ only in the last value, 9
    // here against 5 there.
    EXPECT_EQ(first.events, (std::vector<IAMShowEvent>{{1, "purchase", 9}}));
    EXPECT_EQ(first.frequencyLimit, 3600);
    // Stops the test here if either optional is empty, because the following lines dereference
    // both.
    ASSERT_TRUE(first.appearance && first.appearance->closeBar);
    EXPECT_EQ(*first.appearance->closeBar, (IAMCloseBar{8, 36, 4, "#C8C8C8FF"}));
    EXPECT_EQ(first.appearance->closePosition, IAMClosePosition::trailing);
    EXPECT_EQ(list.messages[1]->presentType, IAMPresentType::popUp);
    EXPECT_EQ(list.messages[1]->events, (std::vector<IAMShowEvent>{{1, "purchase", 5}}));
    EXPECT_TRUE(list.messages[1]->hasLimit);
    EXPECT_EQ(list.messages[1]->appearance->animation, IAMAnimationType::zoom);
    EXPECT_EQ(list.messages[1]->slides()[0].resources[0]->purpose, PurposeType::vod);
    // The layout is optional inside a list too: a message without one is kept, not rejected.
    EXPECT_FALSE(list.messages[2]->layout());
}

// The message the demo backend serves by id only, outside any list.
TEST(MessageDecoding, TheUnlistedFixtureMessageDecodes) {
    auto message = IAMessage::decode(kestrevane::platform::JSONReader::parse(fixtureText("unlisted_message.json", "https://h")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->serverID(), "20");
    EXPECT_EQ(message->presentType, IAMPresentType::popUp);
    EXPECT_TRUE(message->layout());
    EXPECT_EQ(message->slides().size(), 1u);
}

// One bad message fails the whole list: there is no per-element recovery.
TEST(MessageDecoding, AnyFaultFailsTheWholeList) {
    // Each entry is a message body with a single defect, so a failure points at one decoding rule.
    // The defects are of three kinds: a wrong JSON type, a number no enumeration value has, and a
    // nested object that lacks a required key. Nested objects are thus stricter than the message
    // itself, whose own keys may be missing.
    const std::vector<std::pair<const char*, json>> faults{
        {"text id", {{"id", "12"}}},
        {"type outside the enumeration", {{"type", 4}}},
        {"animation outside the enumeration", {{"appearance", {{"animation_type", 3}}}}},
        {"close position outside the enumeration", {{"appearance", {{"close_button_position", 7}}}}},
        {"backdrop without alpha", {{"appearance", {{"backdrop", json::object()}}}}},
        {"close bar without colour", {{"appearance", {{"close_button", {{"top_margin", 4}, {"width", 32}, {"height", 4}}}}}}},
        {"event without priority", {{"events", {{{"id", 1}, {"name", "purchase"}}}}}},
        {"text frequency limit", {{"frequency_limit", "60"}}},
    };
    for (const auto& [what, bad] : faults) {
        // The faulty body follows a valid one, so a decoder that skipped bad elements or returned
        // what it had read so far would not throw and would be caught here.
        const json list = {{"messages", {{{"id", 1}}, bad}}};
        EXPECT_THROW(IAMessages::decode(list), DecodingError) << what;
    }
    EXPECT_THROW(IAMessages::decode(json::object()), DecodingError) << "the list key is required";
    // Explicit nulls for the type and the appearance are accepted, unlike a wrong value such as
    // type 4 above.
    EXPECT_NO_THROW(IAMessages::decode(json{{"messages", {{{"type", nullptr}, {"appearance", nullptr}}}}}));
}

// A limit has no defaults, in contrast to a message: without its expire key the whole array is
// refused.
TEST(MessageDecoding, LimitsNeedEveryKey) {
    EXPECT_EQ(decodeValue<std::vector<IAMessageLimit>>(kestrevane::platform::JSONReader::parse(R"([{"messageId":5,"canOpen":true,"expire":9}])")),
              (std::vector<IAMessageLimit>{{5, true, 9}}));
    EXPECT_THROW(decodeValue<std::vector<IAMessageLimit>>(kestrevane::platform::JSONReader::parse(R"([{"messageId":5,"canOpen":true}])")),
                 DecodingError);
}

// ---- display rule and readiness (library started for "user-1") ---------------------------------

class MessageRulesTest : public MessagesTest {
protected:
    // The base fixture has to be set up before the library is started on top of it.
    void SetUp() override {
        MessagesTest::SetUp();
        start();
    }
    // A constant: it stays at the start date even after advance() has moved the clock. Bodies
    // built from it are relative to the present only as long as the test has not advanced.
    static std::int64_t now() { return static_cast<std::int64_t>(kTestStartDate); }
    // Moves the main queue's clock, which the frequency rule follows, so hours pass without
    // waiting.
    static void advance(double seconds) { platform::MainQueue::shared().advance(seconds); }
};

TEST_F(MessageRulesTest, DisplayWindowIsOpenStrictlyAfterItsStartAndBeforeItsEnd) {
    struct Case {
        const char* what;
        json body;
        bool canShow;
    };
    // Both bounds are exclusive. With the clock at T, a start of T is refused and T - 1 accepted;
    // an end of T is refused and T + 1 accepted. Each case sets one bound and leaves the other at
    // its default, and no message is marked as shown, so the frequency rule cannot affect the
    // result.
    const std::vector<Case> cases{
        {"starts this second", {{"id", 1}, {"display_from", now()}}, false},
        {"started a second ago", {{"id", 1}, {"display_from", now() - 1}}, true},
        {"ends this second", {{"id", 1}, {"display_to", now()}}, false},
        {"ends in a second", {{"id", 1}, {"display_to", now() + 1}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(message(c.body)->canShow(), c.canShow) << c.what;
}

TEST_F(MessageRulesTest, FrequencyLimitCountsFromTheLastShow) {
    struct Case {
        const char* what;
        // An empty optional leaves the key out of the body, which means something different from
        // 0: without a limit a message is shown once, with 0 it may be shown again at once.
        std::optional<std::int64_t> limit;
        double after;
        bool canShow;
    };
    // The time since the last show must exceed the limit: with 3600, a wait of 3600 s is refused
    // and 3601 s accepted. Zero does not follow from that comparison, since 0 s after the show is
    // not more than 0, yet the message may be shown; it is a case of its own.
    const std::vector<Case> cases{
        {"no limit: once only", std::nullopt, 100000, false},
        {"limit 0: always", 0, 0, true},
        {"limit 3600, 3600 s later", 3600, 3600, false},
        {"limit 3600, 3601 s later", 3600, 3601, true},
    };
    // Shows are recorded by server id, so each case takes a fresh one, 101 to 104; with a shared
    // id the first check of a later case would see the earlier show. The clock keeps running from
    // case to case, which does no harm because the wait is counted from the mark.
    std::int64_t id = 100;
    for (const auto& c : cases) {
        json body = {{"id", ++id}};
        if (c.limit) body["frequency_limit"] = *c.limit;
        auto shown = message(body);
        EXPECT_TRUE(shown->canShow()) << c.what << ": never shown yet";
        LocalDataManager::shared().markMessageShown(shown->serverID());
        advance(c.after);
        EXPECT_EQ(shown->canShow(), c.canShow) << c.what;
    }
}

// Walks one message from nothing cached to ready, adding one condition at a time: the page, the
// first image, the second image, the shared assets. The order matters, because each refusal is
// meant to have a single cause.
TEST_F(MessageRulesTest, ReadinessNeedsPageAssetsAndEveryResourceOfTheFirstSlide) {
    // Pages of other versions and of another message whose id starts the same.
    cachePage("iam_1_3.html");
    cachePage("iam_12_5.html");
    const std::string hero = backend().url("/media/hero.png").absoluteString();
    const std::string back = backend().url("/media/back.png").absoluteString();
    // With id 1 and updated_at 7 the page file that belongs to this message is iam_1_7.html.
    auto card = message({{"id", 1},
                         {"updated_at", 7},
                         {"layout", "<html></html>"},
                         {"slides",
                          {{{"index", 0},
                            {"html", "<img src='{{@resource:hero}}'><img src='{{@resource:back}}'>"},
                            {"resources",
                             {{{"type", "image"}, {"key", "{{@resource:hero}}"}, {"url", hero}},
                              {{"type", "image"}, {"key", "{{@resource:back}}"}, {"url", back}}}}}}}});

    // The page must match the version exactly: iam_1_3.html was cached for the same id but does
    // not count for version 7.
    EXPECT_FALSE(card->isReady()) << "no page for version 7";
    EXPECT_FALSE(inCacheFolder("iam_1_3.html")) << "an older version of the same message is dropped";
    // Old pages have to be matched with the separator after the id; the bare prefix iam_1 would
    // also hit iam_12_5.html.
    EXPECT_TRUE(inCacheFolder("iam_12_5.html")) << "message 12 is another message";

    cachePage("iam_1_7.html");
    // Completing the shared assets now leaves the uncached image as the only reason for the
    // refusal below.
    StoryAssetsManager::shared().checkingAssets(); // no shared assets: complete
    ASSERT_EQ(StoryAssetsManager::shared().state(), StoryAssetsState::complete);

    // Only the first resource is cached: not ready, and the slide keeps every key, the one of
    // the cached file included (a half-local page would be shown as if it were ready).
    const auto heroFile = card->slides()[0].resources[0]->cacheFileName();
    // A copy, not a reference: isReady() rewrites the slide's html in place when it succeeds, and
    // the comparisons need the decoded text.
    const std::string asDecoded = card->slides()[0].html;
    cacheResource(*card->slides()[0].resources[0]);
    EXPECT_FALSE(card->isReady());
    EXPECT_EQ(card->slides()[0].html, asDecoded);

    cacheResource(*card->slides()[0].resources[1]);
    // Everything of the message is there, but the session's shared assets are not complete yet
    // (or failed): not ready, and the slide is left as it was.
    for (auto state : {StoryAssetsState::idle, StoryAssetsState::process, StoryAssetsState::cancel,
                       StoryAssetsState::failure}) {
        // The state is forced through the test access, so every state other than complete can be
        // tried without running a download.
        StoryAssetsManagerTestAccess::enterState(StoryAssetsManager::shared(), state);
        EXPECT_FALSE(card->isReady()) << static_cast<int>(state);
        EXPECT_EQ(card->slides()[0].html, asDecoded);
    }
    StoryAssetsManagerTestAccess::enterState(StoryAssetsManager::shared(), StoryAssetsState::complete);
    // Besides answering, this call replaces the resource keys in the slide by the URLs of the
    // cached files, which the following lines check.
    EXPECT_TRUE(card->isReady());
    const auto& html = card->slides()[0].html;
    // Searching for the common prefix catches a leftover of either key.
    EXPECT_EQ(html.find("{{@resource:"), std::string::npos) << html;
    const auto heroURL = card->slides()[0].resources[0]->cachedFileURL();
    ASSERT_TRUE(heroURL);
    EXPECT_EQ(heroURL->path(), NSFileManager::lruCacheFolderPath() + "/" + heroFile);
    EXPECT_NE(html.find(heroURL->absoluteString()), std::string::npos) << html;
}

TEST_F(MessageRulesTest, ResolvingNeedsEveryFileRecordedAndInTheFolder) {
    // The cache index and the folder can disagree: an index restored after its files went, or
    // a file written whose entry was never recorded. Each resource counts as cached only when
    // both hold, the image placeholder's file included, and a slide with one that does not
    // keeps every key.
    enum class Fault { fileRemoved, neverRecorded };
    struct Case {
        const char* what;
        // Index into the vector all built below. Resource 0 is never the broken one, so every case
        // has a properly cached key that must still stay unreplaced.
        std::size_t broken;  // 0, 1: the slide's resources; 2: its image placeholder
        Fault fault;
    };
    const std::vector<Case> cases{
        {"an image's file removed behind the cache", 1, Fault::fileRemoved},
        {"an image's file never recorded", 1, Fault::neverRecorded},
        {"the placeholder's file removed behind the cache", 2, Fault::fileRemoved},
        {"the placeholder's file never recorded", 2, Fault::neverRecorded},
    };
    std::int64_t id = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ids run from 301 to 304 and go into the keys and the media URLs, as in /media/301/a.png,
        // so that files cached by one case cannot satisfy the next.
        const std::string tag = std::to_string(++id);
        auto media = [&](const std::string& name) {
            return backend().url("/media/" + tag + "/" + name).absoluteString();
        };
        // Keys of their own in each case: an image's key is its cache key.
        const std::string a = "{{@resource:a" + tag + "}}";
        const std::string b = "{{@resource:b" + tag + "}}";
        auto card = message({{"id", id},
                             {"slides",
                              {{{"index", 0},
                                {"html", "<img src='" + a + "'><img src='" + b + "'>{{@placeholder:p}}"},
                                {"resources",
                                 {{{"type", "image"}, {"key", a}, {"url", media("a.png")}},
                                  {{"type", "video"}, {"key", b}, {"url", media("b.mp4")}}}},
                                {"img_placeholders_resources",
                                 {{{"type", "image-placeholder"}, {"key", "{{@placeholder:p}}"}, {"url", media("p.png")}}}}}}}});
        const auto& slide = card->slides()[0];
        // The order gives broken its meaning: the two slide resources first, then the placeholder.
        const std::vector<std::shared_ptr<Resource>> all{slide.resources[0], slide.resources[1],
                                                        slide.imagesPlaceholders[0]};
        const std::string asDecoded = slide.html;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i == c.broken && c.fault == Fault::neverRecorded) {
                // Writes the file by hand, so the folder has it while the cache index knows
                // nothing of it. The temporary stream is closed at the end of the statement, so
                // the file is complete before the slide is resolved.
                std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + all[i]->cacheFileName()) << "bytes";
            } else {
                cacheResource(*all[i]);
            }
        }
        if (c.fault == Fault::fileRemoved) {
            // Deletes through the file manager and not through the cache, so the index entry
            // outlives its file.
            ASSERT_TRUE(platform::FileManager::defaultManager().removeItem(NSFileManager::lruCacheFolderPath() + "/" +
                                                                          all[c.broken]->cacheFileName()));
        }

        EXPECT_FALSE(card->resolveCachedResources(0));
        EXPECT_EQ(card->slides()[0].html, asDecoded);

        // Once the cache holds the file again the slide is resolved; the placeholder's token is
        // left to the page.
        cacheResource(*all[c.broken]);
        // The same card is asked again: a refused attempt leaves nothing behind that would block a
        // later one.
        EXPECT_TRUE(card->resolveCachedResources(0));
        const auto& html = card->slides()[0].html;
        EXPECT_EQ(html.find("{{@resource:"), std::string::npos) << html;
        // The placeholder's file is required for success although its token is not replaced.
        EXPECT_NE(html.find("{{@placeholder:p}}"), std::string::npos) << html;
        // Stops before the placeholder at index 2, whose URL is not written into the html.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto url = all[i]->cachedFileURL();
            ASSERT_TRUE(url);
            EXPECT_NE(html.find(url->absoluteString()), std::string::npos) << html;
        }
    }
}

// A slide resolved once has had its files seen in the folder; a file that leaves the folder
// afterwards, or a cache folder moved away whole, is noticed at the next look.
TEST_F(MessageRulesTest, AFileGoneAfterASlideWasResolvedIsNoticed) {
    // Key and URL are shared by all messages decoded in this test and only the id differs, so they
    // all depend on the same cached file.
    const std::string key = "{{@resource:seen}}";
    const std::string url = backend().url("/media/seen/a.png").absoluteString();
    auto decode = [&](std::int64_t id) {
        return message({{"id", id},
                        {"slides",
                         {{{"index", 0},
                           {"html", "<img src='" + key + "'>"},
                           {"resources", {{{"type", "image"}, {"key", key}, {"url", url}}}}}}}});
    };
    auto first = decode(401);
    cacheResource(*first->slides()[0].resources[0]);
    ASSERT_TRUE(first->resolveCachedResources(0));
    const std::string folder = NSFileManager::lruCacheFolderPath();
    const std::string file = folder + "/" + first->slides()[0].resources[0]->cacheFileName();

    ASSERT_TRUE(platform::FileManager::defaultManager().removeItem(file));
    EXPECT_FALSE(first->resolveCachedResources(0)) << "the slide already resolved needs its file too";
    // A freshly decoded message still has its key in the html, so this also covers a slide that
    // was never resolved while the file is gone.
    auto second = decode(402);
    EXPECT_FALSE(second->resolveCachedResources(0));
    EXPECT_EQ(second->slides()[0].html, "<img src='" + key + "'>");

    cacheResource(*second->slides()[0].resources[0]);
    ASSERT_TRUE(second->resolveCachedResources(0));
    const std::string moved = folder + "-moved";
    // Clears what an interrupted run may have left, since renaming onto a folder with content
    // fails. Usually there is nothing to remove, so the result is ignored.
    platform::FileManager::defaultManager().removeItem(moved);
    // Takes all files away in one step without telling the cache, whose entries still name them.
    ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
    // With an empty folder at the same path, checking that the folder exists is not enough; the
    // file itself has to be looked for.
    ASSERT_TRUE(platform::FileManager::defaultManager().createDirectory(folder, true));
    EXPECT_FALSE(decode(403)->resolveCachedResources(0)) << "an empty folder in the cache folder's place";
    platform::FileManager::defaultManager().removeItem(folder);
    ASSERT_EQ(std::rename(moved.c_str(), folder.c_str()), 0);
    // Nothing was cached again in between, so the refusal while the folder was away must not have
    // cost the file its record.
    EXPECT_TRUE(decode(404)->resolveCachedResources(0));
}

TEST_F(MessageRulesTest, ResolvingSlidesOutsideTheListOrWithoutResources) {
    auto card = message({{"slides", {{{"html", "<p>{{@resource:}}</p>"}}}}});
    // The card has one slide, so 1 is the first index past the end. Indexes outside the list,
    // negative ones included, give false and do not throw.
    EXPECT_FALSE(card->resolveCachedResources(1));
    EXPECT_FALSE(card->resolveCachedResources(-1));
    // A slide without resources lacks nothing and counts as resolved, and key-like text that no
    // resource names stays in the page.
    EXPECT_TRUE(card->resolveCachedResources(0));
    EXPECT_EQ(card->slides()[0].html, "<p>{{@resource:}}</p>");

    // A cached resource with an empty key names nothing in the page.
    auto resource = std::make_shared<Resource>();
    resource->type = "image";
    resource->url = backend().url("/media/x.png").absoluteString();
    // slides() gives access to the card's own slides, so the resource added here is seen by the
    // next call.
    card->slides()[0].resources.push_back(resource);
    cacheResource(*resource);
    card->resolveCachedResources(0);
    // An empty search text is found at position 0 of any string, so replacing by an empty key
    // would put the URL where no key stands; the html has to stay untouched.
    EXPECT_EQ(card->slides()[0].html, "<p>{{@resource:}}</p>");
}

} // namespace
} // namespace kestrevane::testing
