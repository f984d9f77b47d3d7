// The banner carousel a host places: filtering, filling from the preload cache or the server,
// the reports to the host, the active banner through drags and moves, show tracking, and the
// visibility poll on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/banners/InfiniteCenteredLayout.h"
#include "KestrevaneSDK/banners/KSVBannerCell.h"
#include "KestrevaneSDK/banners/KSVBannersCollectionView.h"
#include "KestrevaneSDK/banners/KSVBannersManager.h"
#include "KestrevaneSDK/banners/KSVBannersView.h"
#include "KestrevaneSDK/banners/KSVBannerVisibilityTracker.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "testing/platform/ui/ScrollDriver.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/banners/BannerPageTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::MainQueue;
using platform::WebViewDriver;

// One call of the host's `bannersDidUpdated`, with its arguments in the order the callback takes
// them. It is filled by position, both in `placeView` and in the poll test, so the order of the
// fields must match the callback's.
struct HostUpdate {
    bool isContent;
    int count;
    // For a filled carousel the tests expect (width − 40) / ratio: a 375 point view with ratio 2.0
    // gives 335 / 2.0 = 167.5.
    double height;
};

// Records what the host hears from one carousel: updates, failures, notices and loaded events. A
// test calls `start()`, routes its places, then places a view and calls `create()` on it. From
// there the test moves the clock and plays the web page's part itself, by posting the messages a
// page would send. The backend, the window, `bannerEvents` and the script helpers come from the
// base.
class BannersCarouselTest : public BannerPageTest {
protected:
    // The base is set up first. The observers are added before the session starts, so `notices`
    // may already hold entries when a test body begins; tests that compare the whole list clear it
    // first.
    void SetUp() override {
        BannerPageTest::SetUp();
        // Show times outlive a test in the user defaults (and a repetition of the suite): each
        // test starts with no banner shown, in the record's layout and the earlier one.
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObject(std::string(LocalDataManager::keyPrefix) + "IAB_user-1");
        defaults.removeObject("IAB_user-1");
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {NotificationNames::NetworkFailure, NotificationNames::KSVBannersFailure}) {
            tokens_.push_back(center.addObserver(name, [this](const platform::Notification& n) {
                // An entry reads "<name>:<message>". A notification with no message in its user
                // info still leaves an entry, "<name>:", so a missing message shows up in a
                // comparison instead of vanishing.
                notices.push_back(n.name + ":" + platform::userInfoValue<std::string>(n.userInfo, "message").value_or(""));
            }));
        }
    }
    // The observers capture `this`, so they are removed while the fixture still exists; a later
    // post would otherwise write into a destroyed test.
    void TearDown() override {
        for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
        BannerPageTest::TearDown();
    }
    // Opens the session and then hooks the library's callbacks. The order matters: the banner
    // handler is chained onto the one in place after `startSession()`, so hooking earlier would
    // chain onto a different one.
    void start() {
        startSession();
        MainQueue::shared().runUntilIdle();
        Kestrevane::shared().failureEvent = [this](const KSVEvent::Failure& failure) {
            // The kind is written as its enum number, so a refusal reads like "3:UserID size
            // exceeds 255 bytes". Renumbering the enum changes the texts the tests expect.
            failures.push_back(std::to_string(static_cast<int>(failure.kind)) + ":" + failure.message);
        };
        // The handler already installed is copied and called from the new one, so the show entries
        // in `bannerEvents` keep coming while loaded events are counted here as well. It must not
        // be empty, since calling an empty `std::function` throws.
        auto recordBanner = Kestrevane::shared().ksvBannerEvent;
        Kestrevane::shared().ksvBannerEvent = [this, recordBanner](const KSVEvent::KSVBanner& event) {
            if (std::holds_alternative<KSVEvent::KSVBanner::BannersLoaded>(event.value)) ++loadedEvents;
            recordBanner(event);
        };
    }
    // The JSON of a banner whose page is cached; `ratio` 0 gives no appearance.
    static nlohmann::json bannerJSON(const std::string& id, double ratio) {
        // Called for its effect on the cache; the result is not used.
        makeBanner(id);
        // The id goes into the JSON as a number, so `id` has to be decimal digits: `std::stoll`
        // throws on text that does not start with a number. Together with `updated_at` it shows up
        // in the page's file name, as in "bn_11_5.html" for banner 11.
        nlohmann::json json = {{"id", std::stoll(id)},
                               {"updated_at", 5},
                               {"layout", "<html>banner " + id + "</html>"},
                               {"slides", {{{"index", 0}, {"html", "<p>" + id + "</p>"}}}}};
        // 0 is a marker here and not a ratio: the `appearance` key is left out altogether, which
        // lets a test mix banners with and without a ratio.
        if (ratio != 0) json["appearance"] = {{"content_ratio", ratio}};
        return json;
    }
    // Routing the same place again replaces its answer, which the refresh test uses to change the
    // place on the server between two loads.
    void routePlace(const std::string& place, const std::vector<nlohmann::json>& banners) {
        // Converting the vector explicitly gives a JSON array for one banner too, where nested
        // braces could be read differently.
        api.route("GET", "/v2/banner/place/" + place,
                  BackendAnswer::json({{"id", 1}, {"banners", nlohmann::json(banners)}}));
    }
    // Preloads `place` through the entry object and waits for its success.
    void preloadPlace(const std::string& place) {
        // Empty means no answer yet, false means the preload failed. The two checks below tell a
        // timeout from a refusal.
        std::optional<bool> preloaded;
        Kestrevane::shared().preloadBanners(place, [&](Result<bool, KSVError> result) { preloaded = result.isSuccess(); });
        // A fatal check in a helper ends the helper and not the test that called it, so the test
        // body runs on after a failed preload.
        ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return preloaded.has_value(); }, 10));
        ASSERT_TRUE(*preloaded);
    }
    // Builds the view, hooks its updates and lays it out in the window, but leaves `create()` to
    // the test. That gap lets a test add more callbacks, or change the state of the library,
    // before anything is loaded. Several views in one test write into the same `updates`.
    std::shared_ptr<KSVBannersView> placeView(const std::string& place, bool loop, double width = 375) {
        auto view = KSVBannersView::create(place, KSVBannersAppearance{loop, 16, 8, 16}, platform::Rect{0, 0, width, 300});
        view->bannersDidUpdated = [this](bool content, int count, double height) {
            updates.push_back(HostUpdate{content, count, height});
        };
        window->addSubview(view);
        // Work queued by joining the window is run before the forced layout, so that `create()`
        // meets a view that already has its final width.
        MainQueue::shared().runUntilIdle();
        view->setNeedsLayout();
        view->layoutIfNeeded();
        return view;
    }
    // Half a second on the clock, then whatever that started (pages, requests, statistics)
    // runs to its end.
    void settle() {
        // The clock moves first because timed work, such as the visibility poll, becomes due only
        // through it; the queue driver then waits for what that work started.
        MainQueue::shared().advance(0.5);
        const auto outcome = platform::QueueDriver::settle();
        EXPECT_TRUE(outcome.settled) << outcome.describe();
        // Cells and pages changed by the settled work take their places here, so that a test can
        // ask for the centred cell right after.
        window->layoutIfNeeded();
    }
    // The centred cell's page loads and plays.
    static std::shared_ptr<KSVBannerContentView> playCentred(KSVBannersCollectionView& collection) {
        // The centred cell is looked up by position, so pending layout has to be done first; after
        // a move the old cell could still be found otherwise.
        collection.setNeedsLayout();
        collection.layoutIfNeeded();
        auto cell = collection.centredCell();
        // An empty carousel has no centred cell. The null result lets a test assert on it instead
        // of crashing here.
        if (!cell) return nullptr;
        auto page = cell->bannerContentView();
        // The web view does not load by itself in these tests. The steps follow a real page's
        // order: navigation ends, the page is ready to render, the story is loaded, and the
        // timeline starts. After the "start" message the page's state is `play`, which the pausing
        // and stopping tests build on.
        WebViewDriver::finishNavigation(*page->webView());
        post(*page, "storyRenderReady");
        post(*page, "storyLoaded");
        post(*page, "updateTimeline",
             R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"start","showLoader":false,"showError":false})");
        return page;
    }

    // In the order of arrival, from all the views a test placed. Tests wait on its size, and clear
    // it between rounds.
    std::vector<HostUpdate> updates;
    // Entries of the form "<kind number>:<message>", filled once `start()` has run.
    std::vector<std::string> failures;
    // The observed notifications, written as "<name>:<message>".
    std::vector<std::string> notices;
    // Counts the `BannersLoaded` events. It is separate from `updates` because the event can come
    // at another time than the host's update, or without one while the view has no width.
    int loadedEvents = 0;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

// The cases pin the borders of the filter. Both ends of the display window are exclusive: a banner
// starting or ending at this very second is not shown. A frequency limit needs more than its
// seconds to have passed, so 60 after 60 s is refused and after 61 s accepted. A limit of 0 puts
// no restriction on repeats, while a missing limit allows a single show.
TEST_F(BannersCarouselTest, TheFilterFollowsTheDisplayWindowAndTheFrequencyRule) {
    start();
    // Whole seconds, read anew at each use, because the cases that mark a show move the clock
    // forward.
    const auto now = [] { return static_cast<std::int64_t>(platform::Clock::shared().now()); };
    struct Case {
        const char* name;
        // Times are offsets in seconds from the moment the case is checked; `frequency_limit` is a
        // duration and is passed on as it stands.
        nlohmann::json keys;
        // Empty means no show is recorded, which is not the same as 0, a show at this very moment.
        std::optional<double> shownSecondsAgo;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"from one second ago", {{"display_from", -1}}, std::nullopt, true},
        {"from this second", {{"display_from", 0}}, std::nullopt, false},
        {"to this second", {{"display_from", -10}, {"display_to", 0}}, std::nullopt, false},
        {"to the next second", {{"display_from", -10}, {"display_to", 1}}, std::nullopt, true},
        {"limit 60, shown 60 s ago", {{"display_from", -10}, {"frequency_limit", 60}}, 60, false},
        {"limit 60, shown 61 s ago", {{"display_from", -10}, {"frequency_limit", 60}}, 61, true},
        {"limit 0, shown now", {{"display_from", -10}, {"frequency_limit", 0}}, 0, true},
        {"no limit, shown once", {{"display_from", -10}}, 3600, false},
        {"no limit, never shown", {{"display_from", -10}}, std::nullopt, true},
    };
    // Each case gets an id of its own, 101 to 109, so a show recorded for one case cannot filter
    // out the banner of another.
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bannerID = std::to_string(++id);
        if (c.shownSecondsAgo) {
            // The show is recorded at the current time and the clock then moved on, which puts it
            // exactly the wanted number of seconds into the past.
            LocalDataManager::shared().markBannerShown(bannerID);
            MainQueue::shared().advance(*c.shownSecondsAgo);
        }
        nlohmann::json json = {{"id", id}};
        // The offsets become absolute times after the clock has moved. Worked out before the
        // advance, a `display_from` of -10 would lie 70 s back in the 60 s case.
        for (const auto& [key, value] : c.keys.items())
            json[key] = key == "frequency_limit" ? value.get<std::int64_t>() : now() + value.get<std::int64_t>();
        EXPECT_EQ(KSVBannersCollectionView::mayShow(*KSVBanner::decode(json), now()), c.shown);
    }
}

// Follows the active banner through the three ways it changes: the first fill, a drag by the user
// and a move the page asks for. After each, the item, the banner at it and the index reported to
// the host must agree.
TEST_F(BannersCarouselTest, ALoadedPlaceFillsTheCarouselAndTheCentredBannerBecomesActive) {
    start();
    routePlace("p1", {bannerJSON("11", 1.5), bannerJSON("12", 2.0), bannerJSON("13", 0)});
    auto view = placeView("p1", true);
    std::vector<int> scrolled;
    // Set before `create()`, so that the report for the first centred banner is caught as well.
    view->setBannersDidScroll([&](int index) { scrolled.push_back(index); });
    std::vector<std::string> actions;
    view->setOnActionWith([&](const std::string& link) { actions.push_back(link); });
    view->create();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !updates.empty(); }, 10));
    EXPECT_TRUE(updates[0].isContent);
    EXPECT_EQ(updates[0].count, 3);
    // 375 − 40 = 335, and 335 / 1.5 is about 223.3. Ratio 1.5 belongs to the first banner and is
    // also the smallest of the place, so it gives the greatest height.
    EXPECT_NEAR(updates[0].height, 335 / 1.5, 1e-9);
    settle();
    EXPECT_EQ(loadedEvents, 1);

    auto& collection = *view->bannersCollection();
    // A looping carousel has 10000 items whatever the number of banners, and item i shows banner i
    // modulo that number.
    EXPECT_EQ(collection.numberOfItems(0), 10000);
    auto cell = collection.centredCell();
    ASSERT_TRUE(cell);
    // The start is near the middle and on a first banner: 4998 = 3 × 1666 is the last multiple of
    // 3 up to 5000. Starting at 5000 would show the third banner, as 5000 % 3 = 2.
    EXPECT_EQ(collection.indexPathForCell(*cell)->item, 4998);
    EXPECT_EQ(cell->banner->serverID(), "11");
    EXPECT_TRUE(cell->isActive && cell->bannerContentView()->isActive);
    EXPECT_EQ(scrolled.back(), 0);
    auto page = playCentred(collection);
    // The host hears the link because the page is active; the drag below takes that handler away.
    post(*page, "storyClick", R"({"type":"button","link":{"target":"https://a"}})");
    EXPECT_EQ(actions, std::vector<std::string>{"https://a"});

    // A drag pauses the centred page and drops its action; the banner at rest is active.
    newScripts(*page);
    platform::ScrollDriver::drag(collection, platform::Point{-100, 0}, platform::Point{0.5, 0});
    // Checked before the clock moves: the pause belongs to the start of the drag and does not wait
    // for the carousel to come to rest.
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_pause();"});
    EXPECT_FALSE(page->isActive);
    EXPECT_FALSE(page->onActionWith);
    // Three seconds let the movement after the drag run out; the next banner becomes active at
    // rest.
    MainQueue::shared().advance(3);
    MainQueue::shared().runUntilIdle();
    auto next = collection.centredCell();
    ASSERT_TRUE(next);
    // One item on, 4999 % 3 = 1, hence banner "12" and index 1.
    EXPECT_EQ(collection.indexPathForCell(*next)->item, 4999);
    EXPECT_EQ(next->banner->serverID(), "12");
    EXPECT_TRUE(next->bannerContentView()->isActive);
    EXPECT_EQ(scrolled.back(), 1);

    // A page asking to move on advances the carousel; the banner it left is no longer active.
    auto nextPage = playCentred(collection);
    post(*nextPage, "storyShowNext");
    settle();
    // 5000 % 3 = 2, the third banner, which matches the index reported below.
    EXPECT_EQ(collection.indexPathForCell(*collection.centredCell())->item, 5000);
    EXPECT_FALSE(nextPage->isActive) << "only the centred banner is active";
    EXPECT_EQ(scrolled.back(), 2);
}

// The carousel as the user meets it, looping or not: nothing that takes taps reaches outside
// the window or is too small for a finger.
TEST_F(BannersCarouselTest, ACarouselPassesTheLayoutCheck) {
    start();
    routePlace("p1", {bannerJSON("11", 1.5), bannerJSON("12", 2.0), bannerJSON("13", 0)});
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        // Left over from the first round, an entry would end the wait below at once, before the
        // second carousel is filled.
        updates.clear();
        auto view = placeView("p1", loop);
        view->create();
        ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !updates.empty(); }, 10));
        settle();
        // The check runs on a carousel whose centred page is loaded and playing.
        ASSERT_TRUE(playCentred(*view->bannersCollection()));
        window->layoutIfNeeded();
        const auto problems = checkLayout(*window);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        // The whole window is checked, so the first carousel has to be gone before the second is
        // placed.
        view->removeFromSuperview();
        settle();
    }
}

// A carousel filled while the shared assets are still being fetched loads its pages when they
// complete, though a story reader started and stopped listening to them meanwhile.
TEST_F(BannersCarouselTest, ACarouselHearsTheSharedAssetsCompleteAfterAReaderCameAndWent) {
    start();
    routePlace("p1", {bannerJSON("11", 1.5), bannerJSON("12", 1.5)});
    auto view = placeView("p1", true);
    // Set before `create()`, so the page meets assets that are still being fetched and has to wait
    // for the notice of their completion.
    StoryAssetsManagerTestAccess::enterState(StoryAssetsManager::shared(), StoryAssetsState::process);
    view->create();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !updates.empty(); }, 10));
    settle();
    auto& collection = *view->bannersCollection();
    auto cell = collection.centredCell();
    ASSERT_TRUE(cell);
    auto page = cell->bannerContentView();
    EXPECT_FALSE(page->layoutLoading()) << "the page waits for the shared assets";

    {
        // The reader lives in this inner block alone. Its end removes a listener from the same
        // shared manager, and that must leave the carousel's own listening intact.
        auto reader = Reader::create();
        // With no stories the reader has nothing to show; it is here for its listening to the
        // shared assets.
        reader->stories = std::vector<std::shared_ptr<Story>>{};
        reader->view(); // listens to the shared assets from now on
        MainQueue::shared().runUntilIdle();
    } // and goes

    // Completion is announced once the reader is gone; the load checked below can only have been
    // started by the carousel's own listener.
    StoryAssetsManagerTestAccess::enterState(StoryAssetsManager::shared(), StoryAssetsState::complete);
    MainQueue::shared().runUntilIdle();
    // The load may be under way or done by now, depending on how far the queue got; either shows
    // that the page stopped waiting.
    EXPECT_TRUE(page->layoutLoading() || page->layoutLoaded());
    const auto& loads = WebViewDriver::loads(*page->webView());
    ASSERT_FALSE(loads.empty());
    EXPECT_NE(loads.back().request.url.path().find("bn_11_5.html"), std::string::npos);
}

// The height depends on the width, so a view of width 0 holds its report back until it gets one,
// then reports again when the width changes. The last part covers a place that cannot be loaded.
TEST_F(BannersCarouselTest, UpdatesWaitForAWidthAndFollowSizeChanges) {
    start();
    routePlace("p2", {bannerJSON("21", 2.0), bannerJSON("22", 0)});
    api.route("GET", "/v2/banner/place/p3", BackendAnswer::empty(500));
    auto view = placeView("p2", false, 0);
    view->create();
    // The place has arrived and been taken in when the host hears it loaded.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return loadedEvents == 1; }, 10));
    MainQueue::shared().runUntilIdle();
    EXPECT_TRUE(updates.empty()) << "no width yet";
    view->setFrame(platform::Rect{0, 0, 375, 300});
    MainQueue::shared().runUntilIdle();
    window->layoutIfNeeded();
    // One report for the first width, not one for the load and another for the frame.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NEAR(updates[0].height, 335 / 2.0, 1e-9);
    EXPECT_EQ(updates[0].count, 2);

    view->setFrame(platform::Rect{0, 0, 600, 300});
    window->layoutIfNeeded();
    ASSERT_EQ(updates.size(), 2u);
    // 600 − 40 = 560, so 280 with ratio 2.0. Nothing is loaded again for this; the count of
    // updates is what shows the second report.
    EXPECT_NEAR(updates[1].height, 560 / 2.0, 1e-9) << "rotation: the same values at the new width";

    auto failing = placeView("p3", false);
    failing->create();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return updates.size() == 3; }, 10));
    EXPECT_FALSE(updates[2].isContent);
    // A failed load reports no content but still a height: 104.6875 = 335 / 3.2. A place whose
    // banners are all filtered out reports 0 instead.
    EXPECT_NEAR(updates[2].height, 104.6875, 1e-9);
    settle();
    EXPECT_FALSE(failures.empty());
    // Searched by prefix, since the message text and any other notices posted meanwhile do not
    // matter here.
    EXPECT_NE(std::find_if(notices.begin(), notices.end(), [](const std::string& n) { return n.rfind("NetworkFailure:", 0) == 0; }),
              notices.end());
}

// With the place in the preload cache the host can size its layout in the same turn. Nothing may
// pump the queue between `create()` and the first two checks, or the order they prove is lost.
TEST_F(BannersCarouselTest, ThePreloadedPlaceIsReportedBeforeCreateReturns) {
    start();
    routePlace("p4", {bannerJSON("41", 1.5)});
    preloadPlace("p4");
    // Taken after the preload, so the preload's own request is part of the base count.
    const auto requests = api.requests().size();
    auto view = placeView("p4", true);
    // Reset so that the count covers `create()` alone.
    loadedEvents = 0;
    view->create();
    ASSERT_EQ(updates.size(), 1u) << "reported before create() returns";
    EXPECT_EQ(loadedEvents, 0) << "bannersLoaded follows on the main queue";
    settle();
    EXPECT_EQ(loadedEvents, 1);
    EXPECT_EQ(api.requests().size(), requests) << "no request for a preloaded place";
}

// Runs each limit at the value that is refused and, for the two sizes, one byte below it. A
// refusal must reach the host as one failure and one notification with the same message, and
// without any update.
TEST_F(BannersCarouselTest, RefusedConfigurationsAreReportedWithTheirKindAndNotice) {
    start();
    routePlace("p5", {bannerJSON("51", 1.5)});
    const std::string tag50(50, 'a');
    // Builds 76 tags: 75 of 50 bytes and a last one of the given length. With a last tag of 25 the
    // tags make 3775 bytes, and 75 separators of three bytes, the size of a percent-escaped
    // character, add 225: exactly 4000. A last tag of 24 gives 3999.
    auto tagsOf = [&](std::size_t lastLength) {
        std::vector<std::string> tags(75, tag50);
        tags.push_back(std::string(lastLength, 'b'));
        return tags;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string refusal; // empty: the place loads
    };
    const std::vector<Case> cases = {
        {"anonymous", [] { Kestrevane::shared().isAnonymous = true; },
         "5:The anonymous parameter is enabled. With these settings, it is not possible to display the list of banners."},
        {"user id of 255 bytes", [] { Kestrevane::shared().setSettings(Settings(std::string(255, 'u'), std::nullopt, false, {})); },
         "3:UserID size exceeds 255 bytes"},
        {"user id of 254 bytes", [] { Kestrevane::shared().setSettings(Settings(std::string(254, 'u'), std::nullopt, false, {})); }, ""},
        {"tags of 4000 escaped bytes",
         [&] { Kestrevane::shared().setSettings(Settings("user-1", std::nullopt, false, tagsOf(25))); },
         "3:The total size of the tag in escaped format exceeds 4000 bytes"},
        {"tags of 3999 escaped bytes",
         [&] { Kestrevane::shared().setSettings(Settings("user-1", std::nullopt, false, tagsOf(24))); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change the shared entry object, so every round begins from settings that are
        // accepted; otherwise the anonymous case would refuse all that follow.
        Kestrevane::shared().isAnonymous = false;
        Kestrevane::shared().setSettings(Settings("user-1", std::nullopt, false, {}));
        MainQueue::shared().runUntilIdle();
        c.arrange();
        // Cleared after the settings changed, so that the lists hold what `create()` causes and
        // nothing the change itself may have reported.
        failures.clear();
        notices.clear();
        updates.clear();
        auto view = placeView("p5", false);
        view->create();
        // The checks refuse on the main queue, before anything is asked of the server.
        MainQueue::shared().runUntilIdle();
        settle();
        if (c.refusal.empty()) {
            // Other failures are tolerated for an accepted configuration. The point is that
            // neither the user id nor the tags were refused.
            for (const auto& failure : failures) {
                EXPECT_EQ(failure.find("UserID"), std::string::npos) << failure;
                EXPECT_EQ(failure.find("tag"), std::string::npos) << failure;
            }
            continue;
        }
        EXPECT_TRUE(updates.empty());
        EXPECT_EQ(failures, std::vector<std::string>{c.refusal});
        // The first character is the failure kind: 5 is posted as a network failure, the others
        // here as a banners failure. `substr(2)` cuts off the "5:" or "3:" and leaves the message.
        const std::string notice = c.refusal[0] == '5' ? "NetworkFailure:" : "BannersFailure:";
        EXPECT_EQ(notices, std::vector<std::string>{notice + c.refusal.substr(2)});
    }
}

// The tracker keeps two memories. One ends when a banner leaves the screen, so coming back counts
// as a new show; the other, `showingBanners`, lasts until a reset and holds each banner once.
TEST_F(BannersCarouselTest, ShowsAreReportedOncePerStretchOfVisibilityAndViewsOncePerBanner) {
    start();
    routePlace("p6", {bannerJSON("61", 1.5), bannerJSON("62", 1.5)});
    auto view = placeView("p6", true);
    view->create();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !updates.empty(); }, 10));
    settle();
    auto& collection = *view->bannersCollection();
    // Drops whatever the filling reported, so the list starts with the first show.
    bannerEvents.clear();
    playCentred(collection);
    post(*collection.centredCell()->bannerContentView(), "storyStarted");
    settle();
    EXPECT_EQ(bannerEvents, std::vector<std::string>{"show:61"});
    // A check by hand on an unchanged screen must add nothing.
    collection.bannersTracker()->checkVisibleBanners();
    settle();
    EXPECT_EQ(bannerEvents.size(), 1u) << "still the same stretch";

    auto& layout = *view->layout();
    // With two banners the start is item 5000; the moves reach 5001, banner "62", and 5002, banner
    // "61" again. The new centred page has to be played in each round before visibility is
    // checked.
    for (int move = 0; move < 2; ++move) {
        layout.scrollToNext(false);
        MainQueue::shared().runUntilIdle();
        window->layoutIfNeeded();
        playCentred(collection);
        collection.bannersTracker()->checkVisibleBanners();
        settle();
    }
    // 61 (item 5000), then 62, then 61 again one lap on: a show each, one "view" each banner.
    EXPECT_EQ(bannerEvents, (std::vector<std::string>{"show:61", "show:62", "show:61"}));
    // Three shows but two entries: the second show of "61" did not add to the set.
    EXPECT_EQ(collection.bannersTracker()->showingBanners, (std::set<std::string>{"61", "62"}));

    // The reset clears both memories. The banner on screen is then reported a fourth time, and the
    // set holds it alone.
    collection.resetTracking();
    collection.bannersTracker()->checkVisibleBanners();
    settle();
    EXPECT_EQ(bannerEvents.size(), 4u) << "after a reset the visible banner counts again";
    EXPECT_EQ(collection.bannersTracker()->showingBanners.size(), 1u);
}

// Each way of being out of sight is entered and left with one poll in between. The values sit
// right at the border: an alpha of 0.01 counts as hidden and 0.011 as visible.
TEST_F(BannersCarouselTest, ThePollPausesWhatPlaysOffScreenAndResumesItBack) {
    start();
    routePlace("p7", {bannerJSON("71", 1.5)});
    window->makeKeyAndVisible();
    auto clip = platform::View::create();
    clip->setFrame(platform::Rect{0, 0, 375, 400});
    // The clipping parent lets the view be moved out of sight while the window stays as it is.
    // That is why this view is built by hand and not with `placeView()`, which adds it to the
    // window.
    clip->setClipsToBounds(true);
    window->addSubview(clip);
    auto view = KSVBannersView::create("p7", KSVBannersAppearance{false, 16, 8, 16}, platform::Rect{0, 0, 375, 300});
    view->bannersDidUpdated = [this](bool c, int n, double h) { updates.push_back({c, n, h}); };
    clip->addSubview(view);
    view->create();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !updates.empty(); }, 10));
    settle();
    auto page = playCentred(*view->bannersCollection());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->bannerState, BannerViewState::play);
    newScripts(*page);

    struct Case {
        const char* name;
        std::function<void()> hide;
        std::function<void()> show;
    };
    // In the clipping case the parent ends at 400, so a view at 399.998 shows a strip of 0.002 ×
    // 375 = 0.75 square points, less than the one point that counts as visible.
    const std::vector<Case> cases = {
        {"hidden", [&] { view->setHidden(true); }, [&] { view->setHidden(false); }},
        {"alpha 0.01", [&] { view->setAlpha(0.01); }, [&] { view->setAlpha(0.011); }},
        {"clipped under one square point", [&] { view->setFrame(platform::Rect{0, 399.998, 375, 300}); },
         [&] { view->setFrame(platform::Rect{0, 0, 375, 300}); }},
        {"application inactive",
         [] { platform::Application::shared().setApplicationState(platform::ApplicationState::inactive); },
         [] { platform::Application::shared().setApplicationState(platform::ApplicationState::active); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hide();
        // Half a second brings the next poll.
        MainQueue::shared().advance(0.5);
        auto sent = newScripts(*page);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "story_slide_pause();");
        // The page has to confirm the pause, as no real page runs here. The carousel goes by the
        // page's reported state, and a later resume is meant for a paused page.
        post(*page, "updateTimeline",
             R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"pause","showLoader":false,"showError":false})");
        c.show();
        MainQueue::shared().advance(0.5);
        sent = newScripts(*page);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "story_slide_resume();");
        post(*page, "updateTimeline",
             R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"start","showLoader":false,"showError":false})");
        // Uses up the scripts of this round, so that the next case starts with none waiting.
        newScripts(*page);
    }

    // The host's pause holds through a poll that finds the carousel visible, until resume().
    view->pause();
    post(*page, "updateTimeline",
         R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"pause","showLoader":false,"showError":false})");
    // Going out of sight and back is what made the poll resume the page in the cases above; after
    // the host's pause the same sequence must not.
    view->setHidden(true);
    MainQueue::shared().advance(0.5);
    view->setHidden(false);
    MainQueue::shared().advance(0.5);
    for (const auto& script : newScripts(*page)) EXPECT_NE(script, "story_slide_resume();") << "held by the host";
    view->resume();
    // The resume is sent within the call; the clock is not moved for it.
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_resume();"});
}

// create() again refills the same carousel; refresh() builds a new carousel on the same layout
// and loads the place from the server (a preloaded place included); the carousel is empty
// until the answer fills it.
TEST_F(BannersCarouselTest, CreateRefillsAndRefreshFillsANewCarouselFromTheServer) {
    start();
    routePlace("p8", {bannerJSON("81", 1.5), bannerJSON("82", 2.0)});
    preloadPlace("p8");
    auto view = placeView("p8", true);
    view->create();
    settle();
    // Copied as a shared pointer: it keeps the first carousel alive after `refresh()`, so it can
    // still be compared and asked for its superview.
    const auto first = view->bannersCollection();
    ASSERT_EQ(first->numberOfItems(0), 10000);
    ASSERT_TRUE(playCentred(*first));
    view->create();
    settle();
    // The second `create()` reuses the carousel object, so references a host took from the view
    // stay valid; `refresh()` below does not keep that promise.
    EXPECT_EQ(view->bannersCollection(), first);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(loadedEvents, 2);
    EXPECT_EQ(first->numberOfItems(0), 10000);
    ASSERT_TRUE(first->centredCell());
    EXPECT_EQ(first->centredCell()->banner->serverID(), "81");
    // Counted just before the refresh, so the check further down measures the refresh alone.
    const auto placeRequests = api.requests("GET", "/v2/banner/place/p8").size();

    // The place changed on the server meanwhile.
    routePlace("p8", {bannerJSON("83", 1.5)});
    view->refresh();
    const auto second = view->bannersCollection();
    EXPECT_NE(second, first);
    // The old carousel is taken off the screen at once, before the server has answered.
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(second->collectionViewLayout(), view->layout());
    EXPECT_EQ(second->numberOfItems(0), 0) << "empty until the answer";
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return updates.size() == 3; }, 10));
    settle();
    // Exactly one more request, though the place was preloaded: a refresh goes past the preload
    // cache, where `create()` would be served from it.
    EXPECT_EQ(api.requests("GET", "/v2/banner/place/p8").size(), placeRequests + 1);
    EXPECT_EQ(updates[2].count, 1);
    EXPECT_EQ(loadedEvents, 3);
    EXPECT_EQ(second->numberOfItems(0), 10000);
    auto cell = second->centredCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->banner->serverID(), "83");
    EXPECT_TRUE(cell->isActive && cell->bannerContentView()->isActive);
    ASSERT_TRUE(playCentred(*second));

    // Once more from the server.
    view->refresh();
    // A second refresh in a row must work the same way, now that the carousel being replaced came
    // from a refresh itself.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return updates.size() == 4; }, 10));
    settle();
    ASSERT_TRUE(view->bannersCollection()->centredCell());
    EXPECT_EQ(view->bannersCollection()->centredCell()->banner->serverID(), "83");
}

// A first slide whose file the carousel's content cache is still fetching when the page is
// ready to render: the slide goes once the cache reports the banner "full", pointing at the
// file it stored.
TEST_F(BannersCarouselTest, TheFirstSlideGoesWhenTheContentCacheIsFull) {
    start();
    // The gate that holds the file back. The flag is changed under the lock and tested in the
    // wait, so a release that comes before the wait begins is not lost. The 10 s limit keeps a
    // failing test from hanging the backend.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    api.route("GET", "/media/hero.png", [&](const RecordedRequest&) {
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        return BackendAnswer::bytes("hero", "image/png");
    });
    auto json = bannerJSON("131", 1.5);
    // The slide's HTML names its image by a placeholder equal to the resource's `key`; the cache
    // swaps in the address of the stored file.
    json["slides"] = {{{"index", 0},
                       {"html", "<img src='{{@resource:hero}}'>"},
                       {"resources",
                        {{{"type", "image"}, {"key", "{{@resource:hero}}"},
                          {"url", api.url("/media/hero.png").absoluteString()}}}}}};
    routePlace("p13", {json});
    auto view = placeView("p13", true);
    view->create();
    // Once the request has arrived at the backend, the file is certain to be under way and held,
    // so the next steps meet an unfinished cache.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !api.requests("GET", "/media/hero.png").empty(); }, 10))
        << "the active banner's file is asked for";
    auto page = view->bannersCollection()->centredCell()->bannerContentView();
    WebViewDriver::finishNavigation(*page->webView());
    post(*page, "storyRenderReady");
    // Gives the first slide script sent to the page so far, or an empty text when there is none.
    // It reads the full list, so calling it repeatedly uses nothing up.
    auto sentSlide = [&] {
        for (const auto& script : scripts(*page))
            if (script.rfind("show_slide(", 0) == 0) return script;
        return std::string();
    };
    EXPECT_EQ(sentSlide(), "") << "the page is ready, the file is not";
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return !sentSlide().empty(); }, 10));
    settle();
    const auto file = view->bannersCollection()->banners()[0]->slides()[0].resources[0]->cachedFileURL();
    ASSERT_TRUE(file);
    // The placeholder must have become the address of the file on disk, and the whole HTML is
    // escaped as a JavaScript string.
    EXPECT_EQ(sentSlide(), "show_slide('" + javaScriptString("<img src='" + file->absoluteString() + "'>") + "');");
    // The slide could be sent from two sides, the page being ready and the cache being full; the
    // count shows that it went once.
    std::size_t slides = 0;
    for (const auto& script : scripts(*page)) slides += script.rfind("show_slide(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(slides, 1u);
}

// Two loads under way, the newer answered first: a refresh() refused offline while the
// create() before it still waits for its answer. The older answer, arriving last, neither
// fills the carousel nor is reported.
TEST_F(BannersCarouselTest, OnlyTheNewestLoadFillsTheCarousel) {
    start();
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Atomic because the backend's handler raises it while the test reads it.
    std::atomic<int> calls{0};
    api.route("GET", "/v2/banner/place/p9", [&](const RecordedRequest&) {
        ++calls;
        // The answer waits (at most 10 s) until the test lets it go.
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        return BackendAnswer::json({{"id", 1}, {"banners", {bannerJSON("91", 1.5)}}});
    });
    auto view = placeView("p9", true);
    view->create();
    // The first load has to be under way before the connection goes; offline from the start,
    // `create()` would be refused as well and no older answer would exist.
    ASSERT_TRUE(MainQueue::shared().waitPumping([&] { return calls == 1; }, 10));
    // Makes `refresh()` fail without a request, so the newer load is answered while the older one
    // is still held.
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    MainQueue::shared().runUntilIdle();
    view->refresh();
    MainQueue::shared().runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_EQ(updates.size(), 1u) << "the refusal is the newest load's answer";
    EXPECT_FALSE(updates[0].isContent);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    // Lets the held request end and its answer travel through the library; the extra second after
    // it gives anything delayed a chance to show.
    settle();
    MainQueue::shared().advance(1);
    settle();
    EXPECT_EQ(updates.size(), 1u) << "the older answer is not reported";
    EXPECT_EQ(loadedEvents, 0);
    // Both the banners and the item count are checked, as a late answer could fill the one without
    // the other.
    EXPECT_TRUE(view->bannersCollection()->banners().empty());
    EXPECT_EQ(view->bannersCollection()->numberOfItems(0), 0);
}

// A banner shown once (no frequency limit) is filtered out the next time: a carousel that
// showed it is emptied, not left with items of no banner.
TEST_F(BannersCarouselTest, ACarouselWhoseBannersAreFilteredOutIsEmptied) {
    start();
    routePlace("p10", {bannerJSON("101", 1.5)});
    preloadPlace("p10");
    auto view = placeView("p10", true);
    view->create();
    settle();
    auto& collection = *view->bannersCollection();
    auto page = playCentred(collection);
    ASSERT_TRUE(page);
    post(*page, "storyStarted"); // the show is recorded
    settle();
    // Time passes after the show, yet the banner stays filtered out: without a frequency limit one
    // show is enough, however long ago.
    MainQueue::shared().advance(2);

    view->create();
    settle();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_FALSE(updates[1].isContent);
    EXPECT_EQ(updates[1].count, 0);
    // Height 0 lets the host close the space. A failed load reports a height above 0 instead.
    EXPECT_EQ(updates[1].height, 0);
    EXPECT_EQ(collection.numberOfItems(0), 0);
    EXPECT_TRUE(collection.visibleCells().empty());
    EXPECT_FALSE(collection.centredCell());
    // The place did load both times, so the loaded event comes even when the filter leaves nothing
    // to show.
    EXPECT_EQ(loadedEvents, 2);
}

// Pages that leave the screen while paused or playing, and not active, are stopped; the
// active one is left alone.
TEST_F(BannersCarouselTest, PagesThatScrollOffScreenAreStopped) {
    start();
    routePlace("p11", {bannerJSON("111", 1.5), bannerJSON("112", 1.5), bannerJSON("113", 1.5)});
    auto view = placeView("p11", true);
    view->create();
    settle();
    auto& collection = *view->bannersCollection();
    auto first = playCentred(collection);
    ASSERT_TRUE(first);
    // The exact call, argument included, that tells a page to stop.
    const std::string stop = R"(story_slide_stop('{"prepareForRestart": false}');)";

    // A drag pauses the first; it stays on screen beside the second.
    platform::ScrollDriver::drag(collection, platform::Point{-100, 0}, platform::Point{0.5, 0});
    // Confirms the pause, so the first page counts as paused; pages that neither play nor are
    // paused are not stopped when they leave.
    post(*first, "updateTimeline",
         R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"pause","showLoader":false,"showError":false})");
    MainQueue::shared().advance(3);
    MainQueue::shared().runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_EQ(collection.centredCell()->banner->serverID(), "112");
    auto second = playCentred(collection);
    ASSERT_TRUE(second);
    // From here on, both pages' scripts belong to the programmatic move.
    newScripts(*first);
    newScripts(*second);

    // A programmatic move two items on: the first leaves the screen, the second (still active)
    // stays on it beside the third.
    view->layout()->scrollToNext(false);
    view->layout()->scrollToNext(false);
    MainQueue::shared().runUntilIdle();
    window->layoutIfNeeded();
    EXPECT_EQ(newScripts(*first), std::vector<std::string>{stop});
    // The state changes with the script, without waiting for the page to confirm.
    EXPECT_EQ(first->bannerState, BannerViewState::stop);
    for (const auto& script : newScripts(*second)) EXPECT_NE(script, stop) << "the active page plays on";
}

// The application's comings and goings: leaving pauses the playing banner at once, visible or
// not; coming back resumes it only when the carousel is visible.
TEST_F(BannersCarouselTest, TheApplicationLeavingPausesAndItsReturnResumesWhenVisible) {
    // The application's notices act at once, apart from the half-second poll. Leaving pauses in
    // every case here; returning asks whether the carousel is visible, and leaves a hidden one to
    // the poll.
    start();
    routePlace("p12", {bannerJSON("121", 1.5)});
    window->makeKeyAndVisible();
    auto view = placeView("p12", false);
    view->create();
    settle();
    auto page = playCentred(*view->bannersCollection());
    ASSERT_TRUE(page);
    MainQueue::shared().advance(0.5); // the poll has seen the carousel visible
    newScripts(*page);
    const std::string paused =
        R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"pause","showLoader":false,"showError":false})";
    auto& application = platform::Application::shared();

    // No poll in between (the clock stands still): the notices alone act.
    application.setApplicationState(platform::ApplicationState::inactive);
    // The clock has not moved since the state change, so the poll cannot be the one that sent
    // this.
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_pause();"});
    post(*page, "updateTimeline", paused);
    application.setApplicationState(platform::ApplicationState::active);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_resume();"});
    post(*page, "updateTimeline",
         R"({"slideIndex":0,"currentTime":0,"duration":60000,"action":"start","showLoader":false,"showError":false})");
    newScripts(*page);

    // Hidden: leaving still pauses; coming back does not resume.
    view->setHidden(true);
    application.setApplicationState(platform::ApplicationState::inactive);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_pause();"});
    post(*page, "updateTimeline", paused);
    application.setApplicationState(platform::ApplicationState::active);
    // The page stays paused although the application is active again, because the view is hidden.
    EXPECT_TRUE(newScripts(*page).empty());
    MainQueue::shared().advance(0.5); // the poll finds it hidden (and nothing playing)
    EXPECT_TRUE(newScripts(*page).empty());
    // Showing the view sends no notice of the application; the next poll is what finds it visible
    // and resumes the page.
    view->setHidden(false);
    MainQueue::shared().advance(0.5);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_slide_resume();"}) << "the poll resumes it";
}

} // namespace
} // namespace kestrevane::testing
