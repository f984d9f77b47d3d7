/*
 * Exercises how stories and their resources find files in the cache, and how slides become ready
 * to show. The page tests look up a story's HTML file by type, id and version, and follow which
 * older pages that lookup removes. The resource tests cover the names files are cached under and
 * the need for both a registry entry and a file. The slide tests build on these: isSlideReady
 * checks the cached resources and also rewrites slide HTML, so the order of caching, asking and
 * comparing matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/Fixtures.h"
#include "tests/stories/StoriesTestSupport.h"

namespace kestrevane::testing {
namespace {

using Names = std::vector<std::string>;

class StoryPageTest : public CacheFolderTest {
protected:
    static bool isRegistered(const std::string& key) {
        const auto keys = registryKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
};

TEST_F(StoryPageTest, PageKeysFollowTheContentType) {
    struct Case {
        StoryType type;
        const char* key;
    };
    // Id and version join to "123_77.html"; the type adds a prefix in front, none for story,
    // "ugc_", "iam_" or "bn_" for the others.
    const Case cases[] = {{StoryType::story, "123_77.html"},
                          {StoryType::storyUGC, "ugc_123_77.html"},
                          {StoryType::iam, "iam_123_77.html"},
                          {StoryType::banner, "bn_123_77.html"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        EXPECT_EQ(htmlFileKey(testCase.type, "123", 77), testCase.key);
        cacheFile(testCase.key, testCase.key);
        auto url = cachedHTMLFileURL(testCase.type, "123", 77);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), cacheFolder() + "/" + testCase.key);
    }
    // Here the version comes from updated_at and the prefix from setType, so the lookup lands on
    // the "ugc_123_77.html" cached by the loop above.
    auto story = Story::decode(json(R"({"id": 123, "updated_at": 77})"));
    story->setType(StoryType::storyUGC);
    ASSERT_TRUE(story->htmlFileURL());
    EXPECT_EQ(story->htmlFileURL()->lastPathComponent(), "ugc_123_77.html");
}

TEST_F(StoryPageTest, MissingVersionDropsOnlyThisStorysOlderPages) {
    // Story "1" at version 5 is not cached; older pages of it and pages of its neighbours are.
    const Names own = {"1_3.html", "1_4.html"};
    // Each name comes close to "1_", digits and ".html" without being a page of story "1": the id
    // is part of a longer one (12, 21), a type prefix stands in front, more text follows the
    // extension, the version is not a number, or "1_3" sits inside a resource key.
    const Names neighbours = {"12_3.html", "21_3.html", "ugc_1_3.html", "iam_1_3.html", "bn_1_3.html",
                              "1_3.html.png", "1_x.html", "{{@resource:1_3}}.png"};
    for (const auto& name : own) cacheFile(name, name);
    for (const auto& name : neighbours) cacheFile(name, name);

    auto story = Story::decode(json(R"({"id": 1, "updated_at": 5})"));
    // Asking for the URL is what drops the older pages, so this call has to come before the checks
    // below.
    EXPECT_FALSE(story->htmlFileURL());

    for (const auto& name : own) {
        EXPECT_FALSE(cacheFileExists(name)) << name;
        EXPECT_FALSE(isRegistered(name)) << name;
    }
    for (const auto& name : neighbours) {
        EXPECT_TRUE(cacheFileExists(name)) << name;
        EXPECT_TRUE(isRegistered(name)) << name;
    }
}

TEST_F(StoryPageTest, CurrentPageLegacyPageAndVanishedFiles) {
    cacheFile("1_4.html", "1_4.html");
    cacheFile("1_5.html", "1_5.html");
    cacheFile("1.html", "1.html");  // a page of the older naming
    auto story = Story::decode(json(R"({"id": 1, "updated_at": 5})"));

    auto url = story->htmlFileURL();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->lastPathComponent(), "1_5.html");
    EXPECT_TRUE(cacheFileExists("1_4.html"));  // only a missing current version drops older ones
    // The page without a version goes even though the current one was found, and it loses both its
    // file and its registry entry.
    EXPECT_FALSE(cacheFileExists("1.html"));
    EXPECT_EQ(registryKeys().front(), "1_5.html");  // the lookup counts as a use
    EXPECT_FALSE(isRegistered("1.html"));

    // Recorded, but the file is gone: no page, and the entry stays.
    recordOnly("7_1.html", "7_1.html");
    EXPECT_FALSE(Story::decode(json(R"({"id": 7, "updated_at": 1})"))->htmlFileURL());
    EXPECT_EQ(registryKeys().front(), "7_1.html");

    // A legacy entry whose file is gone stays too.
    recordOnly("8.html", "8.html");
    cacheFile("8_1.html", "8_1.html");
    EXPECT_TRUE(Story::decode(json(R"({"id": 8, "updated_at": 1})"))->htmlFileURL());
    EXPECT_TRUE(isRegistered("8.html"));
}

// ---- resource cache names ---------------------------------------------------------------------

class ResourceCacheTest : public CacheFolderTest {};

std::shared_ptr<Resource> makeResource(const std::string& type, const std::string& key, const std::string& url) {
    auto resource = std::make_shared<Resource>();
    resource->type = type;
    resource->key = key;
    resource->url = url;
    return resource;
}

TEST_F(ResourceCacheTest, CacheNamesFollowKindKeyAndExtension) {
    const std::string placeholderURL = "https://cdn.example/p/avatar.webp?s=64";
    // The hash covers the whole URL with its query, so "?s=64" is part of what names the
    // placeholder.
    const std::string placeholderKey = "{{@placeholder:" + MD5(placeholderURL) + "}}";
    struct Case {
        const char* type;
        std::string key;
        std::string url;
        std::string cacheKey;
        std::string fileName;
    };
    // The extension comes from the last path component: query and fragment are cut off
    // ("a.png?x=1" gives "png"), and the dot in the folder "dir.d" does not count. Without an
    // extension the dot stays, as in "k2.". The type is compared with case: "image-placeholder" is
    // named by the hash of its URL, "Image-Placeholder" by its own key.
    const std::vector<Case> cases = {
        {"image", "k1", "https://cdn.example/img/a.png?x=1", "k1", "k1.png"},
        {"image", "k2", "https://cdn.example/img/a", "k2", "k2."},
        {"video", "k3", "https://cdn.example/v/clip.mp4#t=3", "k3", "k3.mp4"},
        {"video", "k4", "not a url", "k4", "k4."},
        {"IMAGE", "k5", "https://cdn.example/b.jpeg", "k5", "k5.jpeg"},  // no kind: named by key
        {"image-placeholder", "{{@placeholder:avatar}}", placeholderURL, placeholderKey, placeholderKey + ".webp"},
        {"Image-Placeholder", "{{@placeholder:avatar}}", placeholderURL, "{{@placeholder:avatar}}",
         "{{@placeholder:avatar}}.webp"},
        {"image", "k6", "https://cdn.example/dir.d/file", "k6", "k6."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.type + (" " + testCase.url));
        auto resource = makeResource(testCase.type, testCase.key, testCase.url);
        EXPECT_EQ(resource->cacheKey(), testCase.cacheKey);
        EXPECT_EQ(resource->cacheFileName(), testCase.fileName);
        // cachedFileURL depends on the file alone: it is empty before the write and set after it,
        // though writeCacheFile adds no registry entry.
        EXPECT_FALSE(resource->cachedFileURL());
        writeCacheFile(testCase.fileName);
        auto url = resource->cachedFileURL();
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), cacheFolder() + "/" + testCase.fileName);
    }
}

TEST_F(ResourceCacheTest, ANameThatIsNoSinglePathComponentNamesNoFile) {
    writeCacheFile("x.png");
    // The file name built from this key would be "../LRUCache/x.png", which is several path
    // components, so it yields no URL.
    auto escaping = makeResource("image", "../LRUCache/x", "https://cdn.example/x.png");
    EXPECT_FALSE(escaping->cachedFileURL());
    // Now an entry exists under the very key of the resource and its file is on disk, so what
    // keeps isCached false is the name itself.
    cacheFile("../LRUCache/x", "x.png");
    EXPECT_FALSE(escaping->isCached());
}

TEST_F(ResourceCacheTest, CachedNeedsBothEntryAndFile) {
    auto onlyEntry = makeResource("image", "e1", "https://cdn.example/e1.png");
    recordOnly("e1", "e1.png");
    EXPECT_FALSE(onlyEntry->isCached());

    auto onlyFile = makeResource("image", "f1", "https://cdn.example/f1.png");
    writeCacheFile("f1.png");
    EXPECT_FALSE(onlyFile->isCached());

    auto both = makeResource("image", "b1", "https://cdn.example/b1.png");
    cacheFile("b1", "b1.png");
    // Recorded after "b1", so "other" is the most recent entry until isCached moves "b1" back to
    // the front.
    recordOnly("other", "other.png");
    EXPECT_TRUE(both->isCached());
    EXPECT_EQ(registryKeys().front(), "b1");  // the check counts as a use
}

// ---- slide readiness ------------------------------------------------------------------------------

class SlideReadinessTest : public CacheFolderTest {
protected:
    // Stores the file and the entry under the names the resource computes itself, which satisfies
    // both halves of isCached.
    static void cacheResource(const Resource& resource) {
        cacheFile(resource.cacheKey(), resource.cacheFileName());
    }
};

TEST_F(SlideReadinessTest, FixtureSlideBecomesReadyWhenAllItsResourcesAreCached) {
    auto story = Story::decode(parseJSON(fixtureText("story.json", "https://127.0.0.1:8443")));
    ASSERT_EQ(story->slides().size(), 2u);
    // The two lists behave differently: a cached entry of resources has its key replaced in the
    // HTML, while one of imagesPlaceholders counts for readiness but leaves its marker in the
    // text.
    const auto hero = story->slides()[0].resources.at(0);
    const auto avatar = story->slides()[0].imagesPlaceholders.at(0);

    EXPECT_FALSE(story->isSlideReady(2));  // past the end
    EXPECT_FALSE(story->isSlideReady(-1));
    EXPECT_FALSE(story->isSlideReady(0));  // nothing cached yet

    cacheResource(*hero);
    EXPECT_FALSE(story->isSlideReady(0));  // the placeholder is still missing
    // The cached resource was substituted on the way.
    const std::string heroURL = hero->cachedFileURL()->absoluteString();
    EXPECT_NE(story->slides()[0].html.find(heroURL), std::string::npos);
    EXPECT_EQ(story->slides()[0].html.find(hero->key), std::string::npos);

    cacheResource(*avatar);
    EXPECT_TRUE(story->isSlideReady(0));
    EXPECT_NE(story->slides()[0].html.find("{{@placeholder:avatar}}"), std::string::npos);  // placeholders stay
    EXPECT_NE(story->slides()[1].html.find("{{@resource:bg-1001-1}}"), std::string::npos);  // other slide untouched
}

TEST_F(SlideReadinessTest, ResourceIndexesOutsideTheSlidesAreSkipped) {
    // slide_index selects the slide whose HTML is rewritten. With two slides, 5 lies past the end
    // and -1 before the start; the third resource has a valid index but an empty key, which must
    // not be used as a search text.
    auto story = Story::decode(json(R"({"id": 4, "slides": [
        {"html": "<img src=\"{{@resource:a}}\"><img src=\"{{@resource:b}}\">", "resources": [
            {"slide_index": 5, "key": "{{@resource:a}}", "url": "https://cdn.example/a.png"},
            {"slide_index": -1, "key": "{{@resource:b}}", "url": "https://cdn.example/b.png"},
            {"slide_index": 1, "key": "", "url": "https://cdn.example/c.png"}]},
        {"html": "second"}]})"));
    // With each resource cached, slide 0 can be ready, so the unchanged HTML below is due to the
    // skipped indexes and not to absent files.
    for (const auto& resource : story->slides()[0].resources) cacheResource(*resource);
    // Copied, because isSlideReady may change the HTML in place.
    const std::string before = story->slides()[0].html;

    EXPECT_TRUE(story->isSlideReady(0));
    EXPECT_EQ(story->slides()[0].html, before);
    EXPECT_EQ(story->slides()[1].html, "second");
    EXPECT_TRUE(story->isSlideReady(1));  // no resources at all
}

TEST_F(SlideReadinessTest, ResourceOfAnotherSlideRewritesThatSlide) {
    // The resource is listed on slide 0 but aimed at slide 1, where its key occurs twice.
    auto story = Story::decode(json(R"({"slides": [
        {"html": "first", "resources": [{"slide_index": 1, "key": "{{@resource:x}}", "url": "https://cdn.example/x.gif"}]},
        {"html": "<img src=\"{{@resource:x}}\"> and {{@resource:x}}"}]})"));
    cacheResource(*story->slides()[0].resources[0]);
    // Asking about slide 0 is enough to rewrite slide 1, and both occurrences of the key are
    // replaced.
    EXPECT_TRUE(story->isSlideReady(0));
    const std::string url = story->slides()[0].resources[0]->cachedFileURL()->absoluteString();
    EXPECT_EQ(story->slides()[1].html, "<img src=\"" + url + "\"> and " + url);
    EXPECT_EQ(story->slides()[0].html, "first");
}

TEST(StorySlidePayload, FindsTheSlideByItsIndexField) {
    // slide() matches the index field, not the position: slide(1) finds nothing although a slide
    // stands at position 1, and of the two slides with index 4 the first one answers.
    auto story = Story::decode(json(R"({"slides": [
        {"index": 4, "event_payload": {"event_type": "t", "payload": "four"}},
        {"index": 0},
        {"index": 4, "event_payload": {"event_type": "t", "payload": "second four"}}]})"));
    EXPECT_EQ(story->slide(4), "four");
    EXPECT_EQ(story->slide(0), "");  // no event payload
    EXPECT_EQ(story->slide(1), "");  // no such slide
}

} // namespace
} // namespace kestrevane::testing
