/*
 * Starts the library against a local backend before each goods test and takes it down afterwards,
 * and supplies the items, answers and counters the tests share. The set-up resets shared state and
 * redirects the network before it starts the library, then hooks up the recorders and opens a
 * window. Logger records, host callbacks and notifications then collect in the fixture, where the
 * tests read them. Time passes on the main queue's clock through `pump` and `advance`, while
 * `waitFor` covers real network traffic. The tear-down lets animations end, drops observers and
 * views, and resets the same shared state for the next test.
 */
#include "tests/slide/GoodsTestSupport.h"

#include <algorithm>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/ui/UITestSupport.h"
#include "testing/statistics/StatisticsTestAccess.h"

namespace kestrevane::testing {

namespace {

// Removed from the defaults both before and after a test, so statistics stored by one test are not
// picked up by the next.
constexpr const char* kGoodsStatisticKeys[] = {"statistic_data", "statistic_temp_data"};

// The bars keep the fields apart, so a searched text without a bar cannot match across the end of
// one field and the start of the next.
std::string goodsLogText(const KSVLogObject& object) {
    return object.message.value_or("") + "|" + object.warning.value_or("") + "|" + object.error.value_or("") + "|" +
           object.cURL.value_or("");
}

} // namespace

void GoodsLogRecorder::log(const KSVLogObject& object) {
    std::lock_guard lock(mutex_);
    records_.push_back(object);
}

std::size_t GoodsLogRecorder::count(const std::string& function, const std::string& text) const {
    std::lock_guard lock(mutex_);
    // The lock is held for the whole count, since another thread may be adding a record. An empty
    // `text` is found in any string, so the call then counts all records of the function.
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [&](const KSVLogObject& o) {
        return o.data.function == function && goodsLogText(o).find(text) != std::string::npos;
    }));
}

// The texts are built from the SKU so that a test can tell items apart: "a" gives "Title a",
// "Subtitle a" and the price "10 a". The old price and the link stay unset unless passed.
std::shared_ptr<GoodObject> goodsItem(const std::string& sku, std::optional<std::string> oldPrice,
                                      std::optional<platform::URL> imageURL) {
    return std::make_shared<GoodObject>(sku, "Title " + sku, "Subtitle " + sku, std::move(imageURL), "10 " + sku,
                                        std::move(oldPrice));
}

Result<GoodsObjects, GoodsFailure> goodsAnswer(std::vector<std::shared_ptr<GoodsObjectProtocol>> items) {
    return Result<GoodsObjects, GoodsFailure>::success(std::move(items));
}

Result<GoodsObjects, GoodsFailure> goodsFailureAnswer(GoodsFailure failure) {
    return Result<GoodsObjects, GoodsFailure>::failure(failure);
}

// The order counts: services are installed before they are used, old state is cleared before the
// start, and the hosts, certificates and routes are in place before `initWith`, so that requests
// made by the start already go to the local backend.
void GoodsTest::SetUp() {
    installServices();
    auto& network = NetworkService::shared();
    NetworkServiceTestAccess::reset(network);
    // A new entry object brings back the default options, so a font, size or cell type set by one
    // test does not reach the next. The logger goes in before the start to catch its records as
    // well.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    logger = std::make_shared<GoodsLogRecorder>();
    Kestrevane::shared().setLogger(logger);
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : kGoodsStatisticKeys) defaults.removeObject(key);
    StatisticsTestAccess::reset();
    platform::resetUIForTesting();

    network.setCABundlePath(backend.caBundlePath());
    StatisticsTestAccess::setEventStatisticHosts(backend.host(), backend.host());
    NetworkServiceTestAccess::setProfilingRoot(backend.baseURL() + "/");
    backend.route("GET", RouteMatch::prefix("/stat/"), BackendAnswer::empty(200));
    backend.route("POST", "/profiling/timing", BackendAnswer::empty(204));

    Kestrevane& entry = Kestrevane::shared();
    entry.initWith(ServiceKeyMaker::make(backend.host()), std::nullopt,
                   Settings("user-1", std::nullopt, false, {}));
    // Comes after the start, so monitoring is off from here on whether or not the start turned it
    // on.
    ReachabilityService::shared().stopMonitoring();
    network.setSession(Session{"sess-1", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    StatisticManager::shared().setSendStatistic(true);
    StatisticManager::shared().start("user-1", "sess-1");
    ProfilingManager::shared().setNeedProfiling(true);

    // The callbacks hold a bare `this`; the tear-down replaces the entry object that owns them.
    // Story events of other kinds are passed over, so `hostLog` holds just the widget's. The log
    // keeps the order, `widgetEvents` the contents.
    entry.storiesEvent = [this](const KSVEvent::Story& event) {
        if (const auto* widget = std::get_if<KSVEvent::Story::StoryWidgetEvent>(&event.value)) {
            hostLog.push_back("event:" + widget->name);
            widgetEvents.push_back(*widget);
        }
    };
    entry.failureEvent = [this](const KSVEvent::Failure& failure) { hostLog.push_back("failure:" + failure.message); };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each registration is kept as a token with its center, and clearing `observers_` is what ends
    // it.
    observers_.emplace_back(center, center.addObserver(NotificationNames::StoryWidgetEvent,
                                                       [this](const platform::Notification& n) {
                                                           hostLog.push_back("notification:StoryWidgetEvent");
                                                           widgetNotifications.push_back(n.userInfo);
                                                       }));
    observers_.emplace_back(center, center.addObserver(NotificationNames::CurrentStoryFailure,
                                                       [this](const platform::Notification& n) {
                                                           // A notification without a message is logged with
                                                           // "?", so it shows up as a mismatch in the test
                                                           // instead of stopping the observer.
                                                           hostLog.push_back(
                                                               "notification:CurrentStoryFailure:" +
                                                               platform::userInfoValue<std::string>(n.userInfo, "message")
                                                                   .value_or("?"));
                                                       }));

    // The layout tests count on this size: a close bar without a gap ends at 812 and is 375 wide.
    window = platform::Window::create(platform::Rect(0, 0, 375, 812));
    rootController = std::make_shared<platform::ViewController>();
    window->setRootViewController(rootController);
    window->makeKeyAndVisible();
    pump();
}

void GoodsTest::TearDown() {
    advance(10); // animations and transitions end
    // The observers go before the views and services, so nothing that the rest of the tear-down
    // sets off can write into the fixture.
    observers_.clear();
    window.reset();
    rootController.reset();
    StatisticsTestAccess::reset();
    StatisticsTestAccess::setEventStatisticHosts(std::nullopt, std::nullopt);
    NetworkServiceTestAccess::setProfilingRoot(std::nullopt);
    NetworkServiceTestAccess::reset(NetworkService::shared());
    ReachabilityService::shared().stopMonitoring();
    NetworkService::shared().setCABundlePath(std::nullopt);
    // Leftover work is thrown away, not run, because it could reach views and services that were
    // just taken down.
    platform::MainQueue::shared().discardPending();
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : kGoodsStatisticKeys) defaults.removeObject(key);
    platform::resetUIForTesting();
    backend.stop();
}

void GoodsTest::pump() { platform::MainQueue::shared().runUntilIdle(); }

void GoodsTest::advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

// Answers false when the time runs out, so callers wrap it in an ASSERT or EXPECT to turn that
// into a failure.
bool GoodsTest::waitFor(const std::function<bool()>& predicate) {
    return platform::MainQueue::shared().waitPumping(predicate, 10);
}

std::vector<std::map<std::string, std::string>> GoodsTest::sentEvents(const std::string& name) {
    pump();
    // Both conditions are needed: nothing left in the store, and the queue back in its waiting
    // state. EXPECT is used because a fatal assertion cannot be placed in a function that returns
    // a value.
    EXPECT_TRUE(waitFor([] {
        auto& queue = StatisticManager::shared();
        return queue.storedEntries().empty() && queue.state() == StatisticQueue::State::wait;
    })) << "the event statistics were not all sent";
    std::vector<std::map<std::string, std::string>> payloads;
    for (const auto& request : backend.requests("GET", RouteMatch::prefix("/stat/"))) {
        if (request.path != "/stat/" + name) continue;
        std::map<std::string, std::string> payload;
        std::size_t start = 0;
        // Walks the pairs between the ampersands. With "a=1&b=2" (size 7) the first pair ends at 3
        // and the next starts at 4; no further "&" is found, so `end` becomes 7 and `start` 8,
        // which ends the loop. An empty query passes once with an empty key, which is skipped.
        while (start <= request.query.size()) {
            const auto end = std::min(request.query.find('&', start), request.query.size());
            const auto pair = request.query.substr(start, end - start);
            const auto key = pair.substr(0, pair.find('='));
            // Three keys are left out so that tests can compare the rest as a whole map. A key
            // with an empty value is kept, which lets a test tell "sent empty" from "not sent".
            if (!key.empty() && key != "ts" && key != "s" && key != "u") payload[key] = *request.queryValue(key);
            start = end + 1;
        }
        payloads.push_back(std::move(payload));
    }
    return payloads;
}

std::size_t GoodsTest::goodsTimingReports() const {
    // Reads the log and not the backend's requests, so a report counts at once, without waiting
    // for the network.
    return logger->count("sendProfilingData(name:time:)", "n=goods_resources");
}

std::size_t GoodsTest::openGoodsTimings() {
    std::size_t open = 0;
    for (const auto& [key, date] : ProfilingManager::shared().tempProfilingData()) {
        // `rfind` with position 0 can match at the start alone, which makes this a prefix test:
        // timings of other names are passed over.
        if (key.rfind("goods_resources_", 0) == 0) ++open;
    }
    return open;
}

std::shared_ptr<platform::View> GoodsTest::rootView() const { return rootController->view(); }

} // namespace kestrevane::testing
