// Session fonts: fetched once into the fonts folder, checked against their listing and
// registered before the session's queued requests run.
#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/media/FontRegistry.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

// A listed font is stored under this same digest plus ".ttf", so the helper supplies both the
// listing and the file name a test expects.
std::string digestOf(const std::string& bytes) { return sha1(Data(bytes.begin(), bytes.end())); }

class FontLoaderTest : public TransferTest {
protected:
    // Describes a font but does not serve it; the test has to route `path` itself. With `listed`
    // false, size and sha1 keep their defaults, and the tests then expect a stored name taken from
    // the address instead of the digest.
    StoryAsset asset(const std::string& path, const std::string& bytes, bool listed = true) {
        StoryAsset font;
        font.url = backend.url(path).absoluteString();
        font.type = "font-face";
        font.format = "truetype";
        font.key = "{{%font}}";
        font.filename = "font.ttf";
        if (listed) {
            font.size = static_cast<std::int64_t>(bytes.size());
            font.sha1 = digestOf(bytes);
        }
        return font;
    }
    /// Runs the font step and waits for its one completion.
    void load(std::vector<StoryAsset> fonts) {
        // The counter is shared with the callback because a failed wait leaves this helper early,
        // and a late completion would otherwise write to a dead local.
        auto calls = std::make_shared<std::atomic<int>>(0);
        network().downloadFonts(std::move(fonts), 0, [calls] { ++*calls; });
        ASSERT_TRUE(waitFor([&] { return calls->load() > 0; }));
        // Pumps a little longer after the first completion, so that a second one would still be
        // counted by the check below.
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(calls->load(), 1);
    }
    // The count covers the whole shared registry, so the absolute numbers the tests expect need it
    // to be empty when a test starts.
    static std::size_t registered() { return platform::FontRegistry::shared().registeredFonts().size(); }
    static std::vector<std::string> storedNames() {
        auto names = platform::FileManager::defaultManager().contentsOfDirectory(NetworkService::fontsFolderPath());
        // A folder that cannot be listed reads as an empty one; a test that cares whether the
        // folder exists has to ask for that separately.
        return names.isSuccess() ? names.value() : std::vector<std::string>{};
    }
};

TEST_F(FontLoaderTest, SessionFontsAreRegisteredBeforeTheQueuedRequestsRun) {
    const std::string font = fileBytes(kFontPath);
    ASSERT_FALSE(font.empty());
    // The delay gives the queued feed request time to overtake the font if nothing held it back.
    backend.route("GET", "/fonts/sans.ttf", BackendAnswer::bytes(font, "font/ttf").withDelay(0.1));
    std::atomic<bool> fontReadyAtFeed{false};
    backend.route("GET", "/v2/feed/main", [&](const RecordedRequest&) {
        // Looks at the registry while the feed request is being answered, since a check after the
        // test's wait could not tell which came first.
        fontReadyAtFeed = platform::FontRegistry::shared().font("DejaVuSans").has_value();
        return BackendAnswer::jsonText(R"({"stories":[]})");
    });
    auto session = kestrevane::platform::JSONReader::parse(sessionAnswerText());
    // Replaces the fixture's whole list, so the font is the only asset the session names and the
    // exact request order below can hold.
    session["cache"] = nlohmann::json::array({asset("/fonts/sans.ttf", font).encode()});
    routeSession(BackendAnswer::json(session));
    // Only the font step fetches here: the session's asset store is the caching area's.
    ScopedService<StoryAssets> noAssetStore{std::make_shared<StoryAssetsStub>()};

    entry().isNativeFontsEnable = true;
    start(user("user-1"));
    // Queued before the session has been answered, so the task has to wait for both the session
    // and the font step.
    auto feed = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get, RequestParameters{{"feedID", "main"}}, "feed");
    advance(0.01); // the session gate
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_TRUE(feed->succeeded());
    EXPECT_TRUE(fontReadyAtFeed.load());
    std::vector<std::string> order;
    for (const auto& request : backend.requests()) order.push_back(request.path);
    // Comparing the full list also catches a repeated or additional request, not just a wrong
    // order.
    EXPECT_EQ(order, (std::vector<std::string>{"/v2/session/open", "/fonts/sans.ttf", "/v2/feed/main"}));
    auto request = requestsTo("/fonts/sans.ttf").front();
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("X-Request-id"));
    EXPECT_EQ(storedNames(), std::vector<std::string>{digestOf(font) + ".ttf"});
}

TEST_F(FontLoaderTest, AStoredFontIsRegisteredWithoutARequest) {
    const std::string font = fileBytes(kFontPath);
    backend.route("GET", "/fonts/a/f.ttf", BackendAnswer::bytes(font, "font/ttf"));
    load({asset("/fonts/a/f.ttf", font)});
    ASSERT_EQ(registered(), 1u);

    // Unregistering leaves the file on disk, so the next load can only succeed from the stored
    // copy; nothing is routed under /fonts/b/.
    platform::FontRegistry::shared().unregisterAll();
    load({asset("/fonts/b/f.ttf?v=2", font)}); // same listing elsewhere: the stored file serves
    EXPECT_EQ(registered(), 1u);
    EXPECT_EQ(backend.requestCount(), 1u);

    load({asset("/fonts/a/f.ttf", font)}); // registered already: nothing visible happens
    EXPECT_EQ(registered(), 1u);

    // A damaged stored copy is fetched again.
    platform::FileManager::defaultManager().writeData(Data{'x'}, NetworkService::fontsFolderPath() + "/" +
                                                                     digestOf(font) + ".ttf");
    // One byte matches neither the listed size nor the digest. The font has to be unregistered
    // too, because a registered one is not loaded again, as the step above shows.
    platform::FontRegistry::shared().unregisterAll();
    load({asset("/fonts/a/f.ttf", font)});
    EXPECT_EQ(registered(), 1u);
    EXPECT_EQ(backend.requestCount(), 2u);
}

TEST_F(FontLoaderTest, AnUnlistedFontIsFoundByItsAddressAtTheNextOpening) {
    const std::string font = fileBytes(kFontPath);
    // The prefix answers both folders, so a needless second download would succeed and show up
    // only in the request count.
    backend.route("GET", RouteMatch::prefix("/fonts/"), BackendAnswer::bytes(font, "font/ttf"));
    load({asset("/fonts/a/sans.ttf?v=1", font, false)});
    // The stored name is the last part of the path without its query: "/fonts/a/sans.ttf?v=1"
    // gives "sans.ttf".
    EXPECT_EQ(storedNames(), std::vector<std::string>{"sans.ttf"});

    platform::FontRegistry::shared().unregisterAll();
    load({asset("/fonts/a/sans.ttf?v=1", font, false)});
    load({asset("/fonts/b/sans.ttf", font, false)}); // the same name elsewhere shares the file
    EXPECT_EQ(registered(), 1u);
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(FontLoaderTest, BodiesThatDoNotMatchTheirListingOrAreNoFontAreNeitherKeptNorRegistered) {
    const std::string font = fileBytes(kFontPath);
    backend.route("GET", "/fonts/font.ttf", BackendAnswer::bytes(font, "font/ttf"));
    backend.route("GET", "/fonts/junk.ttf", BackendAnswer::bytes("not a font", "font/ttf"));
    backend.route("GET", "/fonts/empty.ttf", BackendAnswer::bytes("", "font/ttf"));

    StoryAsset wrongDigest = asset("/fonts/font.ttf", font);
    // Has the length of a real hex SHA-1 while the size stays correct, so only the digest
    // comparison can reject this body.
    wrongDigest.sha1 = std::string(40, 'a');
    StoryAsset wrongSize = asset("/fonts/font.ttf", font);
    // Here the digest is right and the size is one byte too large, so only the size check can
    // reject it.
    wrongSize.size += 1;
    // The last two are unlisted, leaving the content itself as the only ground for refusing them.
    load({wrongDigest, wrongSize, asset("/fonts/junk.ttf", "", false), asset("/fonts/empty.ttf", "", false)});
    EXPECT_EQ(registered(), 0u);
    EXPECT_TRUE(storedNames().empty());
    // Two assets share one address and are still fetched separately, which with the other two
    // makes four requests and no repeats.
    EXPECT_EQ(backend.requestCount(), 4u);
}

TEST_F(FontLoaderTest, AFailedFontIsSkippedAndTheOthersAreRegistered) {
    const std::string first = fileBytes(kFonts[1]);
    const std::string third = fileBytes(kFonts[2]);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(third.empty());
    backend.route("GET", "/fonts/1.ttf", BackendAnswer::bytes(first, "font/ttf"));
    backend.route("GET", "/fonts/2.ttf", BackendAnswer::text("missing", "text/plain", 404));
    backend.route("GET", "/fonts/3.ttf", BackendAnswer::dropped());
    backend.route("GET", "/fonts/4.ttf", BackendAnswer::bytes(third, "font/ttf"));
    StoryAsset noURL = asset("/fonts/x.ttf", "", false);
    noURL.url = "not a url";
    // Only the first and last entries have both a good answer and a listing of their own bytes.
    // They are different fonts, hence two registrations and two files, and the last one shows that
    // the list is worked through to its end.
    load({asset("/fonts/1.ttf", first), asset("/fonts/2.ttf", first), noURL, asset("/fonts/3.ttf", first),
          asset("/fonts/4.ttf", third)});
    EXPECT_EQ(registered(), 2u);
    EXPECT_EQ(storedNames().size(), 2u);
}

TEST_F(FontLoaderTest, NamesFromTheAddressNeverBecomePaths) {
    const std::string font = fileBytes(kFontPath);
    backend.route("GET", RouteMatch::prefix("/fonts/"), BackendAnswer::bytes(font, "font/ttf"));
    load({asset("/fonts/..%2F..%2F..%2Fevil.ttf", font, false)});
    EXPECT_EQ(registered(), 1u);
    // The name is hashed as it stands in the address, with "%2F" still encoded; decoded, it would
    // read "../../../evil.ttf" and lead out of the folder.
    EXPECT_EQ(storedNames(), std::vector<std::string>{MD5("..%2F..%2F..%2Fevil.ttf") + ".ttf"});
    EXPECT_FALSE(exists(NetworkService::fontsFolderPath() + "/../evil.ttf"));
}

TEST_F(FontLoaderTest, AnEmptyListCompletesAtOnceWithoutTouchingTheDisk) {
    int calls = 0;
    // Nothing is pumped between the call and the check, so the completion has to run inside the
    // call; that is also why a plain local counter is enough.
    network().downloadFonts({}, 0, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(exists(NetworkService::fontsFolderPath()));
}

} // namespace
} // namespace kestrevane::testing
