// The banner records: what decodes, with which defaults, what fails a whole place, how a
// banner is written back, where its cached page is, and which slide files it finds cached.
#include <gtest/gtest.h>

#include <filesystem>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "tests/banners/BannerTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

// Turns a DecodingError into an empty optional, so a table row can state success or failure as a
// plain bool. An exception of another type is not caught here and fails the test that called it.
std::optional<KSVBannerPlace> decodeBannerPlace(const json& body) {
    try {
        return KSVBannerPlace::decode(body);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

TEST(BannerModelTest, APlaceDecodesOnlyWhenEveryBannerDoes) {
    struct Case {
        const char* name;
        json body;
        bool decodes;
    };
    // In these initialisers a list of string-keyed pairs becomes a JSON object, and one more pair
    // of braces around it makes an array. So {{{"id", "7"}}} is a list holding one banner, not a
    // banner by itself. The last row starts with a valid banner, which shows that one bad entry
    // rejects the whole place instead of being dropped.
    const std::vector<Case> cases = {
        {"empty banner list", {{"id", 3}, {"banners", json::array()}}, true},
        {"banner without any key", {{"id", 3}, {"banners", {json::object()}}}, true},
        {"no id", {{"banners", json::array()}}, false},
        {"no banners", {{"id", 3}}, false},
        {"banner id as text", {{"id", 3}, {"banners", {{{"id", "7"}}}}}, false},
        {"display_from as text", {{"id", 3}, {"banners", {{{"id", 7}, {"display_from", "1"}}}}}, false},
        {"appearance not an object", {{"id", 3}, {"banners", {{{"id", 7}, {"appearance", 2}}}}}, false},
        {"second banner broken", {{"id", 3}, {"banners", {{{"id", 7}}, {{"slides", "none"}}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBannerPlace(c.body).has_value(), c.decodes);
    }
}

TEST(BannerModelTest, DefaultsApplyToAbsentKeysAndInsideAPresentAppearanceOnly) {
    // Every key is absent here, so the missing id reads as 0 and is kept as the text "0".
    const auto bare = KSVBanner::decode(json::object());
    EXPECT_EQ(bare->serverID(), "0");
    EXPECT_EQ(bare->type(), StoryType::banner);
    EXPECT_FALSE(bare->appearance) << "no appearance object gives no appearance";
    EXPECT_FALSE(bare->displayTo);
    EXPECT_FALSE(bare->frequencyLimit);
    EXPECT_FALSE(bare->hasContent());
    // An explicit null counts as an absent key, not as an object to be filled with defaults.
    EXPECT_FALSE(KSVBanner::decode({{"appearance", nullptr}})->appearance);

    struct RatioCase {
        json appearance;
        double ratio;
    };
    // The accepted range is 0.05 to 20 with both ends included. A value outside it falls back to
    // 1.33 and is not clamped to the nearest end: 20.01 gives 1.33, not 20.
    const std::vector<RatioCase> ratios = {
        {json::object(), 1.33},
        {{{"content_ratio", nullptr}}, 1.33},
        {{{"content_ratio", 0}}, 1.33},
        {{{"content_ratio", -2}}, 1.33}, // a negative ratio would give a negative height
        {{{"content_ratio", 2.5}}, 2.5},
        // Ratios that would make a banner infinitely tall or flat, and the edges of the range.
        {{{"content_ratio", 1e-320}}, 1.33},
        {{{"content_ratio", 1e-300}}, 1.33},
        {{{"content_ratio", 1e308}}, 1.33},
        {{{"content_ratio", 0.049}}, 1.33},
        {{{"content_ratio", 0.05}}, 0.05},
        {{{"content_ratio", 20}}, 20},
        {{{"content_ratio", 20.01}}, 1.33},
    };
    for (const auto& c : ratios) {
        SCOPED_TRACE(c.appearance.dump());
        const auto banner = KSVBanner::decode({{"id", 42}, {"appearance", c.appearance}});
        // ASSERT leaves the test here when the appearance is missing, since the lines below
        // dereference it. The remaining rows then do not run.
        ASSERT_TRUE(banner->appearance);
        EXPECT_DOUBLE_EQ(banner->appearance->ratio, c.ratio);
        // No row names a colour, so the white, opaque background must be filled in whether or not
        // the ratio itself was accepted.
        EXPECT_EQ(banner->appearance->backgroundColor, "#FFFFFF");
        EXPECT_FLOAT_EQ(banner->appearance->background.alpha, 1.0F);
        EXPECT_EQ(banner->appearance->background.solidColor, "#FFFFFF");
        EXPECT_EQ(banner->serverID(), "42");
    }
}

TEST(BannerModelTest, ContentNeedsALayoutAndASlide) {
    // Each half is tried alone first, so a check that looked at only the layout or only the slides
    // would fail one of these lines.
    EXPECT_FALSE(KSVBanner::decode({{"layout", "<html/>"}})->hasContent());
    EXPECT_FALSE(KSVBanner::decode({{"slides", {{{"html", "x"}}}}})->hasContent());
    EXPECT_TRUE(KSVBanner::decode({{"layout", "<html/>"}, {"slides", {{{"html", "x"}}}}})->hasContent());
}

TEST(BannerModelTest, EncodingWritesTheKeysInOrderAndDecodesBackToTheSameBanner) {
    const json source = {{"id", 9},       {"name", "Sale"},       {"need_placeholders", true},
                         {"display_to", 20}, {"display_from", 10}, {"frequency_limit", 60},
                         {"appearance", {{"content_ratio", 2.0}}}, {"slides", json::array()},
                         {"layout", "<html/>"}, {"style", "s"},    {"updated_at", 77}};
    const auto banner = KSVBanner::decode(source);
    const auto written = banner->encode();
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    // This order is not alphabetical, so encode has to return JSON that keeps insertion order. A
    // plain nlohmann::json sorts its keys and would put "appearance" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "need_placeholders", "appearance", "display_to",
                                              "display_from", "frequency_limit", "slides", "layout", "style",
                                              "updated_at"}));
    EXPECT_EQ(written["id"], "9") << "the id is written as the text it is kept as";
    // A banner without an appearance leaves the key out, so decoding it again does not create one.
    EXPECT_EQ(KSVBanner::decode({{"id", 9}})->encode().contains("appearance"), false);
    // The text id does not decode again: the backend's own form is an integer.
    json reread = kestrevane::platform::JSONReader::parse(written.dump());
    reread["id"] = 9;
    const auto again = KSVBanner::decode(reread);
    EXPECT_TRUE(*again == *banner);
    // Comparing the text as well catches a change in key order or in a written value that the
    // equality operator might not look at.
    EXPECT_EQ(again->encode().dump(), written.dump());
}

class BannerFilesTest : public BannerTest {};

TEST_F(BannerFilesTest, ANewVersionFindsNoPageAndDeletesTheOlderOnes) {
    // The page name is built from the id and updated_at: id 42 with version 5 looks for
    // bn_42_5.html.
    cachePage("bn_42_5.html");
    cachePage("bn_420_5.html"); // another banner whose id starts alike
    auto banner = KSVBanner::decode({{"id", 42}, {"updated_at", 5}});
    ASSERT_TRUE(banner->htmlFileURL());
    EXPECT_EQ(banner->htmlFileURL()->lastPathComponent(), "bn_42_5.html");

    auto newer = KSVBanner::decode({{"id", 42}, {"updated_at", 6}});
    // Version 6 would be bn_42_6.html, which was never cached. The checks below must come after
    // this lookup, because by then the version 5 page has to be gone.
    EXPECT_FALSE(newer->htmlFileURL());
    const std::string folder = NSFileManager::lruCacheFolderPath();
    EXPECT_FALSE(std::filesystem::exists(folder + "/bn_42_5.html"));
    // The file on disk and the cache manager's entry are checked separately, as removing just one
    // would leave the two out of step.
    EXPECT_FALSE(LRUCacheManager::shared().object("bn_42_5.html"));
    // Matching old pages on "bn_42" alone would also delete this one; the underscore after the id
    // is what keeps banner 420 apart from banner 42.
    EXPECT_TRUE(std::filesystem::exists(folder + "/bn_420_5.html"));
}

TEST_F(BannerFilesTest, ResolvingASlidePointsItsHTMLAtCachedFilesButNotAtPlaceholders) {
    const auto imageA = resourceJSON("{{@resource:a}}", media("a.png"), 1);
    const auto imageB = resourceJSON("{{@resource:b}}", media("b.png"), 1);
    const auto placeholder = resourceJSON("{{@placeholder:p}}", media("p.png"), 1, "image-placeholder");
    auto banner = BannerTest::banner(bannerJSON("42", {imageA, imageB, placeholder}, 3));
    // Held by reference, so the changes resolving makes to the banner's own slide show up in
    // slide.html below.
    auto& slide = banner->slides()[1];
    // Replacing only the first mention of a token would leave this one behind and fail the search
    // for it further down.
    slide.html += "<b>{{@resource:a}}</b>"; // named twice
    const std::string untouched = banner->slides()[0].html;

    // The resources all belong to slide 1, so slide 0 succeeds with an empty cache. Valid indexes
    // here are 0 to 2.
    EXPECT_TRUE(banner->resolveCachedResources(0)) << "nothing to fetch";
    EXPECT_FALSE(banner->resolveCachedResources(3)) << "no such slide";
    EXPECT_FALSE(banner->resolveCachedResources(-1));

    cacheResource(*slide.resources[0]);
    // A false result does not mean the HTML is unchanged: what is cached is substituted even while
    // something else is missing. Later calls therefore work on HTML that is already partly
    // rewritten.
    EXPECT_FALSE(banner->resolveCachedResources(1)) << "b is missing";
    EXPECT_EQ(slide.html.find("{{@resource:a}}"), std::string::npos) << "a stays substituted";
    EXPECT_NE(slide.html.find("{{@resource:b}}"), std::string::npos);

    cacheResource(*slide.resources[1]);
    // Both ordinary resources are cached by now, so only the placeholder can hold the result at
    // false. It counts towards readiness although its token stays in the HTML.
    EXPECT_FALSE(banner->resolveCachedResources(1)) << "the placeholder is missing";
    cacheResource(*slide.imagesPlaceholders[0]);
    EXPECT_TRUE(banner->resolveCachedResources(1));
    EXPECT_EQ(slide.html.find("{{@resource:"), std::string::npos);
    EXPECT_NE(slide.html.find("{{@placeholder:p}}"), std::string::npos) << "placeholders are never substituted";
    EXPECT_NE(slide.html.find(slide.resources[0]->cachedFileURL()->absoluteString()), std::string::npos);
    // The copy taken before any resolving shows that work on slide 1 leaves its neighbour alone.
    EXPECT_EQ(banner->slides()[0].html, untouched);
}

} // namespace
} // namespace kestrevane::testing
