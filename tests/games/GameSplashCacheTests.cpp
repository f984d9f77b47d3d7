// The splash image and animation cache against the local backend.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/games/GameSplashCache.h"
#include "KestrevaneSDK/games/GameSplashPreloader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/games/GameSplashCacheTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/games/GameNetworkFixture.h"

namespace kestrevane::testing {

namespace {

// The decoded result is dereferenced without a check, so only text known to be valid base64 may be
// passed.
Data splashPNG(const char* base64) { return *platform::base64Decode(base64); }
// A 1×1 and a 3×2 grey picture: the old and the new splash.
const Data kOldSplash = splashPNG("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==");
// The widths, 1 and 3, are how the tests tell which of the two pictures was delivered.
const Data kNewSplash =
    splashPNG("iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAAAAAC4HznGAAAADklEQVR4nGNoaGhgAGIADAgDAcWhuYYAAAAASUVORK5CYII=");
const std::string kAnimationText = R"({"v":"5.7","fr":30,"op":90})";

std::string splashBody(const Data& data) { return std::string(data.begin(), data.end()); }
Data dataOf(const std::string& text) { return Data(text.begin(), text.end()); }

// Size and SHA-1 are computed from `expected`, which need not be what lies on disk. Describing
// kNewSplash while kOldSplash is in the file is how a test makes that file stale.
GameResource splashResource(std::optional<std::string> url, const Data& expected) {
    GameResource resource;
    resource.url = std::move(url);
    resource.size = static_cast<std::int64_t>(expected.size());
    resource.sha1 = sha1(expected);
    return resource;
}

// Nothing means the file could not be read; an empty file gives empty data instead, so the two
// stay apart in comparisons.
std::optional<Data> fileData(const std::string& path) {
    auto contents = platform::FileManager::defaultManager().contents(path);
    if (!contents.isSuccess()) return std::nullopt;
    return contents.value();
}

// The path must contain a slash, as everything before the last one is created as a folder. A
// failed ASSERT leaves only this helper: the calling test goes on.
void writeFile(const std::string& path, const Data& data) {
    auto& files = platform::FileManager::defaultManager();
    files.createDirectory(path.substr(0, path.rfind('/')), true);
    ASSERT_TRUE(files.writeData(data, path, true));
}

// What a completion received, and on which thread.
template <class Value>
struct Delivery {
    // Keeps every value and not just the last, so a completion that is called twice shows up as a
    // size of 2.
    std::vector<Value> values;
    // Stays true when nothing is delivered, so it means something only together with a check of
    // how many values came.
    bool allOnMain = true;
    // The callback holds a pointer to this object, which therefore has to stay alive and in place
    // until the last delivery. The list has no lock and counts on completions running on the main
    // thread that the test pumps.
    auto completion() {
        return [this](Value value) {
            allOnMain = allOnMain && platform::MainQueue::isMainThread();
            values.push_back(std::move(value));
        };
    }
};

} // namespace

class GameSplashCacheTest : public GameNetworkTest {
protected:
    // These settings are shared by all tests, so they are undone even when a test stopped early.
    // Queues go first: a test that failed while holding them would otherwise leave its work
    // blocked. The base fixture is torn down last.
    void TearDown() override {
        GameSplashCacheTestAccess::releaseQueues();
        GameSplashCacheTestAccess::setReadTimeout(std::nullopt);
        platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
        GameNetworkTest::TearDown();
    }

    std::shared_ptr<Game> gameWithSplash(std::optional<GameResource> splash, const std::string& id = "42") {
        auto game = std::make_shared<Game>(id);
        game->splashScreen = std::move(splash);
        return game;
    }
    std::string splashURL() const { return backend.baseURL() + "/media/games/42/splash.png"; }
    // Matches by the start of the path, so requests for animations below the same folder are
    // counted too.
    std::vector<RecordedRequest> splashRequests() const { return requestsTo("/media/games/"); }

    // Loads and waits for the completion; the work queue is then given time to finish its
    // refresh, so that any second completion would have arrived.
    Delivery<platform::Image::Pointer> loadSplash(const std::shared_ptr<Game>& game) {
        Delivery<platform::Image::Pointer> delivery;
        GameSplashCache::loadSplashImage(game, delivery.completion());
        // EXPECT is used because ASSERT cannot leave a function that returns a value. Callers
        // therefore check the number of values before they index into them.
        EXPECT_TRUE(waitFor([&] { return !delivery.values.empty(); })) << "no completion";
        settle();
        return delivery;
    }
    // Lets the splash queues run out of work.
    void settle() {
        // The order matters: work on the splash queues can post completions to the main queue, and
        // pumping first would leave those undelivered.
        GameSplashCacheTestAccess::waitForQueues();
        pump();
    }
    // Unlike loadSplash, this checks the single delivery and its thread itself and hands back only
    // the value.
    std::optional<Data> loadAnimation(const std::shared_ptr<Game>& game) {
        Delivery<std::optional<Data>> delivery;
        GameSplashCache::loadLottieAnimationInBackground(game, delivery.completion());
        EXPECT_TRUE(waitFor([&] { return !delivery.values.empty(); })) << "no completion";
        pump();
        EXPECT_EQ(delivery.values.size(), 1u);
        EXPECT_TRUE(delivery.allOnMain);
        // A missing delivery and a delivered nothing both return nullopt here; the size check
        // above is what tells them apart.
        return delivery.values.empty() ? std::nullopt : delivery.values.front();
    }
};

// With no file on disk the load has to wait for the download. The one answer serves both purposes:
// it is decoded for the completion and its bytes are stored unchanged.
TEST_F(GameSplashCacheTest, FirstStartFetchesDeliversAndKeepsTheSplash) {
    backend.route("GET", "/media/games/42/splash.png", BackendAnswer::bytes(splashBody(kOldSplash), "image/png"));
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));

    auto delivery = loadSplash(game);

    ASSERT_EQ(delivery.values.size(), 1u);
    EXPECT_TRUE(delivery.allOnMain);
    ASSERT_NE(delivery.values[0], nullptr);
    EXPECT_EQ(delivery.values[0]->pixelSize().width, 1);
    EXPECT_EQ(fileData(GameSplashCache::splashFilePath(*game)), kOldSplash);
    EXPECT_NE(GameSplashCache::splashFilePath(*game).find("/Kestrevane/Games/gamesSplashes/splash_42"), std::string::npos);
    EXPECT_EQ(splashRequests().size(), 1u);
}

// The file has the size and SHA-1 that the game announces, which is enough to skip the network. No
// route is set up, and a request would still be seen in the backend's record.
TEST_F(GameSplashCacheTest, UnchangedSplashComesFromDiskWithoutARequest) {
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));
    writeFile(GameSplashCache::splashFilePath(*game), kOldSplash);

    auto delivery = loadSplash(game);

    ASSERT_EQ(delivery.values.size(), 1u);
    ASSERT_NE(delivery.values[0], nullptr);
    EXPECT_TRUE(splashRequests().empty());
}

// The file on disk does not match the announced size and digest, but it is delivered anyway so
// that the start need not wait. The download then replaces it without a second completion, and the
// next load finds a match.
TEST_F(GameSplashCacheTest, ChangedSplashShowsTheOldOneAndTheNextStartTheNewOne) {
    backend.route("GET", "/media/games/42/splash.png", BackendAnswer::bytes(splashBody(kNewSplash), "image/png"));
    auto game = gameWithSplash(splashResource(splashURL(), kNewSplash));
    const auto path = GameSplashCache::splashFilePath(*game);
    writeFile(path, kOldSplash);

    auto first = loadSplash(game);
    ASSERT_EQ(first.values.size(), 1u);
    ASSERT_NE(first.values[0], nullptr);
    EXPECT_EQ(first.values[0]->pixelSize().width, 1) << "the image on disk is shown";
    EXPECT_EQ(fileData(path), kNewSplash) << "and replaced for the next start";

    auto second = loadSplash(game);
    ASSERT_EQ(second.values.size(), 1u);
    ASSERT_NE(second.values[0], nullptr);
    EXPECT_EQ(second.values[0]->pixelSize().width, 3);
    // The count covers both loads: the first made the request, and the second was served by the
    // file it left.
    EXPECT_EQ(splashRequests().size(), 1u);
}

// The file does not match and there is no address to refresh it from. It is still shown this once,
// then removed, so the next start cannot show it again.
TEST_F(GameSplashCacheTest, StaleSplashWithoutAnAddressIsDeletedAfterShowingIt) {
    auto game = gameWithSplash(splashResource(std::nullopt, kNewSplash));
    const auto path = GameSplashCache::splashFilePath(*game);
    writeFile(path, kOldSplash);

    auto delivery = loadSplash(game);

    ASSERT_EQ(delivery.values.size(), 1u);
    EXPECT_NE(delivery.values[0], nullptr);
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(path));
}

// Without a splash description there is no size or digest to compare with, so the file does not
// count as stale. This is the difference from a splash that merely lacks its address, where the
// old file is deleted.
TEST_F(GameSplashCacheTest, SplashOnDiskOfAGameWithoutSplashIsShownAndKept) {
    auto game = gameWithSplash(std::nullopt);
    const auto path = GameSplashCache::splashFilePath(*game);
    writeFile(path, kOldSplash);

    auto delivery = loadSplash(game);

    ASSERT_EQ(delivery.values.size(), 1u);
    EXPECT_NE(delivery.values[0], nullptr);
    EXPECT_EQ(fileData(path), kOldSplash);
}

TEST_F(GameSplashCacheTest, FailedRefreshLeavesTheOldFileWhole) {
    backend.route("GET", "/media/games/42/splash.png", BackendAnswer::bytes(splashBody(kNewSplash), "image/png"));
    auto game = gameWithSplash(splashResource(splashURL(), kNewSplash));
    const auto path = GameSplashCache::splashFilePath(*game);
    writeFile(path, kOldSplash);
    // Returning false refuses the rename that would put the new picture in place. It is set after
    // writeFile so that it cannot affect the write of the old picture.
    platform::FileManagerTestAccess::setBeforeRenameHook([](const std::string&, const std::string&) { return false; });

    auto delivery = loadSplash(game);

    EXPECT_EQ(delivery.values.size(), 1u);
    // The download itself succeeds, so the old bytes can only survive if the new ones are not
    // written straight into the final file.
    EXPECT_EQ(fileData(path), kOldSplash);
}

TEST_F(GameSplashCacheTest, NothingFoundIsReportedOnceAndKeepsNoFile) {
    backend.route("GET", "/media/games/missing.png", BackendAnswer::empty(404));
    // The body is a picture that would decode, so only the status 500 can be the reason for
    // delivering nothing.
    backend.route("GET", "/media/games/error.png", BackendAnswer::text(splashBody(kOldSplash), "image/png", 500));
    backend.route("GET", "/media/games/dropped.png", BackendAnswer::dropped());
    struct Row {
        const char* name;
        std::optional<std::string> address; // nothing: the game has no splash
    };
    const Row rows[] = {
        {"no splash", std::nullopt},
        {"splash without address", std::string()},
        {"not a web address", std::string("file:///etc/passwd")},
        {"not found", backend.baseURL() + "/media/games/missing.png"},
        {"server error with an image body", backend.baseURL() + "/media/games/error.png"},
        {"dropped connection", backend.baseURL() + "/media/games/dropped.png"},
    };
    // Each row gets an id of its own, from 100 to 105, and so a file path of its own; a file left
    // by one row cannot answer the next.
    int gameNumber = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<GameResource> splash;
        if (row.address) {
            splash = GameResource{};
            // An empty address leaves the url unset but keeps the splash itself, which is a
            // different case from a game that has no splash.
            if (!row.address->empty()) splash->url = row.address;
        }
        auto game = gameWithSplash(splash, std::to_string(gameNumber++));

        auto delivery = loadSplash(game);

        ASSERT_EQ(delivery.values.size(), 1u);
        EXPECT_EQ(delivery.values[0], nullptr);
        EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(GameSplashCache::splashFilePath(*game)));
    }
}

TEST_F(GameSplashCacheTest, FetchThatStallsEndsAfterTheReadTimeOut) {
    // The shorter limit has to be in place before the load starts. TearDown takes it back, as it
    // would otherwise apply to later tests.
    GameSplashCacheTestAccess::setReadTimeout(0.3);
    backend.route("GET", "/media/games/42/splash.png", BackendAnswer::hanging());
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));

    auto delivery = loadSplash(game);

    ASSERT_EQ(delivery.values.size(), 1u);
    EXPECT_EQ(delivery.values[0], nullptr);
}

// Queued work must not keep the game alive, yet the completion is still owed an answer. Holding
// the queues makes the order certain: both games are released before either piece of work can look
// for its game.
TEST_F(GameSplashCacheTest, GameReleasedBeforeTheWorkRunsGetsNothingFound) {
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));
    auto animated = std::make_shared<Game>("43");
    GameSplashCacheTestAccess::holdQueues();
    Delivery<platform::Image::Pointer> image;
    Delivery<std::optional<Data>> animation;
    GameSplashCache::loadSplashImage(game, image.completion());
    GameSplashCache::loadLottieAnimationInBackground(animated, animation.completion());
    game.reset();
    animated.reset();
    GameSplashCacheTestAccess::releaseQueues();

    ASSERT_TRUE(waitFor([&] { return !image.values.empty() && !animation.values.empty(); }));
    // Comparing the whole list also proves that the answer came exactly once.
    EXPECT_EQ(image.values, std::vector<platform::Image::Pointer>{nullptr});
    EXPECT_EQ(animation.values, std::vector<std::optional<Data>>{std::nullopt});
    EXPECT_TRUE(splashRequests().empty());
}

TEST_F(GameSplashCacheTest, LoadsOfTheSameFileFetchItOnce) {
    BackendAnswer slow = BackendAnswer::bytes(splashBody(kOldSplash), "image/png");
    // The delay keeps the first fetch open while the second load arrives. With an instant answer
    // the second load could simply find the finished file, and sharing a running fetch would not
    // be tested.
    slow.delay = 0.2;
    backend.route("GET", "/media/games/42/splash.png", slow);
    BackendAnswer slowAnimation = BackendAnswer::text(kAnimationText, "application/json");
    slowAnimation.delay = 0.2;
    backend.route("GET", "/media/games/42/splash.lottie", slowAnimation);
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));
    game->lottieAnimation = LottieAnimation{backend.baseURL() + "/media/games/42/splash.lottie",
                                            static_cast<std::int64_t>(kAnimationText.size()),
                                            sha1(dataOf(kAnimationText)), 3000};

    Delivery<platform::Image::Pointer> images;
    GameSplashCache::loadSplashImage(game, images.completion());
    GameSplashCache::loadSplashImage(game, images.completion());
    // Two animation loads on threads of their own, as a preload and a reader start would.
    std::atomic<int> animations{0};
    // The threads and their completions refer to `game` and `animations` on this stack, so the
    // threads are joined before the test goes on. The counter is atomic because the two loads may
    // report from different threads.
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&game, &animations] {
            GameSplashCache::loadLottieAnimation(game, [&animations](std::optional<Data> data) {
                if (data) ++animations;
            });
        });
    }
    for (auto& thread : threads) thread.join();

    // Only loads that delivered data raise the counter, so reaching 2 means that neither thread
    // was turned away while the other was fetching.
    ASSERT_TRUE(waitFor([&] { return images.values.size() == 2 && animations == 2; }));
    EXPECT_NE(images.values[0], nullptr);
    EXPECT_NE(images.values[1], nullptr);
    EXPECT_EQ(requestsTo("/media/games/42/splash.png").size(), 1u);
    EXPECT_EQ(requestsTo("/media/games/42/splash.lottie").size(), 1u);
}

// An animation differs from a splash when the file does not match: the old file is never shown. It
// is fetched again first, and the load delivers the new data.
TEST_F(GameSplashCacheTest, AnimationIsKeptAndServedOnlyWhenItMatches) {
    const Data animationData = dataOf(kAnimationText);
    backend.route("GET", "/media/games/42/splash.lottie", BackendAnswer::text(kAnimationText, "application/json"));
    auto game = std::make_shared<Game>("42");
    game->lottieAnimation = LottieAnimation{backend.baseURL() + "/media/games/42/splash.lottie",
                                            static_cast<std::int64_t>(animationData.size()), sha1(animationData), 3000};
    const auto path = GameSplashCache::animationFilePath(*game);
    EXPECT_NE(path.find("/Kestrevane/Games/gamesAnimations/animation_42.lottie"), std::string::npos);

    EXPECT_EQ(loadAnimation(game), animationData) << "first start";
    EXPECT_EQ(fileData(path), animationData);
    EXPECT_EQ(loadAnimation(game), animationData) << "from disk";
    EXPECT_EQ(requestsTo("/media/games/").size(), 1u);

    // The text is 7 bytes long and the announced animation 27, so the size alone gives the damage
    // away.
    writeFile(path, dataOf("damaged"));
    EXPECT_EQ(loadAnimation(game), animationData) << "a file that does not match is fetched again";
    EXPECT_EQ(fileData(path), animationData);
    EXPECT_EQ(requestsTo("/media/games/").size(), 2u);
}

TEST_F(GameSplashCacheTest, AnimationThatCannotBeCheckedOrFetchedIsNotDelivered) {
    const Data animationData = dataOf(kAnimationText);
    backend.route("GET", "/media/games/42/splash.lottie", BackendAnswer::text(kAnimationText, "application/json"));
    backend.route("GET", "/media/games/42/missing.lottie", BackendAnswer::empty(404));
    struct Row {
        const char* name;
        std::optional<LottieAnimation> animation;
    };
    const std::string served = backend.baseURL() + "/media/games/42/splash.lottie";
    // The last two rows are each wrong in one point only: size 3 with the right digest, then the
    // right size with the digest of "x". Both checks are thus needed, as the address they use
    // answers with good data.
    const Row rows[] = {
        {"no animation", std::nullopt},
        {"no address", LottieAnimation{std::nullopt, static_cast<std::int64_t>(animationData.size()), sha1(animationData), 0}},
        {"not found", LottieAnimation{backend.baseURL() + "/media/games/42/missing.lottie",
                                      static_cast<std::int64_t>(animationData.size()), sha1(animationData), 0}},
        {"other size", LottieAnimation{served, 3, sha1(animationData), 0}},
        {"other digest", LottieAnimation{served, static_cast<std::int64_t>(animationData.size()), sha1(dataOf("x")), 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto game = std::make_shared<Game>("42");
        game->lottieAnimation = row.animation;
        EXPECT_EQ(loadAnimation(game), std::nullopt);
        // Data that fails the check must not reach the disk either. The rows share the id 42, so a
        // file left behind would also be there for the next row.
        EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(GameSplashCache::animationFilePath(*game)));
    }
}

// The caller drops its game straight after asking, and the splash must still arrive on disk. A
// plain load gives up when its game is gone, so preloading has to hold on to it for as long as it
// needs it.
TEST_F(GameSplashCacheTest, PreloadingCachesTheSplashOfAGameNobodyKeeps) {
    backend.route("GET", "/media/games/42/splash.png", BackendAnswer::bytes(splashBody(kOldSplash), "image/png"));
    auto game = gameWithSplash(splashResource(splashURL(), kOldSplash));
    const auto path = GameSplashCache::splashFilePath(*game);

    AreaService<GameSplashPreloader>::get()->preloadSplash(game);
    game.reset();
    // Preloading has no completion to wait for, so the test waits for the queues to run dry.
    settle();

    EXPECT_EQ(fileData(path), kOldSplash);
}

TEST_F(GameSplashCacheTest, UnsafeGameIdsNeverLeaveTheirFolder) {
    struct Row {
        std::string id;
        std::string splashName;
    };
    // An id with a slash, a backslash or a zero byte is replaced by its MD5, which has only hex
    // digits. The id ".." stays as it is, because behind the prefix it becomes the ordinary name
    // "splash_..". The length 3 is passed since a plain literal would end at the zero byte.
    const Row rows[] = {
        {"../../x", "splash_" + MD5("../../x")},
        {"a/b", "splash_" + MD5("a/b")},
        {"a\\b", "splash_" + MD5("a\\b")},
        {std::string("a\0b", 3), "splash_" + MD5(std::string("a\0b", 3))},
        {"..", "splash_.."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        Game game(row.id);
        const auto splash = GameSplashCache::splashFilePath(game);
        const auto animation = GameSplashCache::animationFilePath(game);
        EXPECT_EQ(splash, NSFileManager::gamesPath() + "/gamesSplashes/" + row.splashName);
        EXPECT_EQ(animation.substr(0, animation.rfind('/')), NSFileManager::gamesPath() + "/gamesAnimations");
        // 17 is the length of "/gamesAnimations/", so the search starts at the file name, where no
        // further slash may appear.
        EXPECT_EQ(animation.find('/', NSFileManager::gamesPath().size() + 17), std::string::npos);
    }
}

} // namespace kestrevane::testing
