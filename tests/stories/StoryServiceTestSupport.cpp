/*
 * Drives one story service call against a local backend and records, in order, what came of it.
 * Notifications, failure events and logged errors flow into one journal, which stamps entries with
 * the current main-queue turn. SetUp replaces the shared entry object and hooks logger, failure
 * callback and observers to that journal; a test then starts the library, may go offline or drop
 * the service key, and calls runScenario, which needs an empty main queue. The network service,
 * notification center and main queue are process-wide, so TearDown detaches from them and discards
 * leftovers.
 */
#include "tests/stories/StoryServiceTestSupport.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/Session.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/stories/StoriesInstall.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/dispatch/QueueDriver.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"

namespace kestrevane::testing {

// ---- journal ----------------------------------------------------------------------------------

void TurnJournal::add(const std::string& what) {
    std::lock_guard lock(mutex_);
    // The turn is read under the same lock that guards the list, so number and position agree:
    // add("event:x") during turn 0 stores "0 event:x".
    entries_.push_back(std::to_string(turn_) + " " + what);
}

std::vector<std::string> TurnJournal::entries() const {
    // The copy is made under the lock, so the caller can walk it while other threads go on adding.
    std::lock_guard lock(mutex_);
    return entries_;
}

void TurnJournal::clear() {
    std::lock_guard lock(mutex_);
    // The turn number stays as it is; runScenario sets it back to 0 itself.
    entries_.clear();
}

int TurnJournal::turn() const {
    std::lock_guard lock(mutex_);
    return turn_;
}

void TurnJournal::setTurn(int turn) {
    std::lock_guard lock(mutex_);
    turn_ = turn;
}

// A marker at the end of the queue closes the current turn: everything queued before it
// belongs to the turn, everything queued while the turn runs comes after it.
void TurnJournal::queueMarker() {
    platform::MainQueue::shared().async([this] {
        // turn() gives the mutex back before setTurn() takes it; holding it across both would
        // deadlock, as std::mutex is not recursive.
        setTurn(turn() + 1);
        // The chain ends once nothing else waits. A marker that requeued itself unconditionally
        // would keep runUntilIdle() from returning.
        if (platform::MainQueue::shared().pendingCount() > 0) queueMarker();
    });
}

void TurnJournal::pumpFrom(int first) {
    setTurn(first);
    // The marker lands behind what already waits. With two items pending and `first` 1, both run
    // as turn 1, the marker sets 2, and what those two queued runs as turn 2.
    queueMarker();
    platform::MainQueue::shared().runUntilIdle();
}

std::vector<KSVLogLevel> JournalLogger::level() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

void JournalLogger::setLevel(std::vector<KSVLogLevel> levels) {
    std::lock_guard lock(mutex_);
    levels_ = std::move(levels);
}

void JournalLogger::log(const KSVLogObject& object) {
    {
        // This scope ends before the journal is written, so the logger's mutex is never held while
        // the journal's is taken.
        std::lock_guard lock(mutex_);
        records_.push_back(object);
    }
    // The network client's own records (request renderings) carry no error text.
    if (object.error) journal_.add("log:" + object.data.function + ":" + *object.error);
}

std::vector<KSVLogObject> JournalLogger::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// ---- fixture ----------------------------------------------------------------------------------

std::unique_ptr<LocalBackend> StoryServiceTest::backend_;

namespace {

const char* failureKindName(KSVEvent::Failure::Kind kind) {
    static const char* names[] = {"sessionFailure",      "storyFailure",   "inAppMessageFailure", "bannersFailure",
                                  "currentStoryFailure", "networkFailure", "requestFailure"};
    // The enum's numeric value is the index, so the table must keep the enum's order and have a
    // name for every kind; a kind added to the enum needs its name at the same position here.
    return names[static_cast<int>(kind)];
}

// "post:<name>" followed by what the host would read from it.
std::string describe(const platform::Notification& n) {
    // Parts are appended in a fixed order and absent ones leave no trace, so tests can compare
    // whole strings. A post X with message "m", id "7" and like 1 reads "post:X:m id=7 like=1".
    std::string text = "post:" + n.name;
    if (auto message = platform::userInfoValue<std::string>(n.userInfo, "message")) text += ":" + *message;
    if (auto id = platform::userInfoValue<std::string>(n.userInfo, "id")) text += " id=" + *id;
    if (auto like = platform::userInfoValue<std::int64_t>(n.userInfo, "like")) text += " like=" + std::to_string(*like);
    if (auto unfavorite = platform::userInfoValue<std::string>(n.userInfo, "unfavoriteID")) {
        text += " unfavoriteID=" + *unfavorite;
    }
    if (n.object) text += " +object";
    return text;
}

} // namespace

void StoryServiceTest::SetUpTestSuite() { backend_ = std::make_unique<LocalBackend>(); }

void StoryServiceTest::TearDownTestSuite() {
    // The shared network service outlives the suite, so it lets go of the backend's certificate
    // path before the backend is destroyed.
    NetworkServiceTestAccess::reset(NetworkService::shared());
    NetworkService::shared().setCABundlePath(std::nullopt);
    backend_.reset();
}

void StoryServiceTest::SetUp() {
    installServices();
    installStoryServices();
    backend().clearRoutes();
    backend().clearRequests();
    NetworkServiceTestAccess::reset(network());
    network().setCABundlePath(backend().caBundlePath());
    ReachabilityService::shared().stopMonitoring();
    // The fresh entry object has to be in place before the logger and failure callback are set,
    // since both are attached to whatever shared() returns at that moment.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    setPreviews({});

    logger = std::make_shared<JournalLogger>(journal);
    Kestrevane::shared().setLogger(logger);
    Kestrevane::shared().failureEvent = [this](const KSVEvent::Failure& failure) {
        journal.add(std::string("event:") + failureKindName(failure.kind) + ":" + failure.message);
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name :
         {NotificationNames::NetworkFailure, NotificationNames::StoryFailure, NotificationNames::CurrentStoryFailure,
          NotificationNames::storyUpdate, NotificationNames::favoritesUpdate, NotificationNames::remoteUnFavorites}) {
        // The handlers capture the fixture, so their tokens are kept and released in TearDown
        // while the fixture still exists. The raw notification goes to `posts`, its text to the
        // journal.
        observers_.emplace_back(center, center.addObserver(name, [this](const platform::Notification& n) {
                                    posts.push_back(n);
                                    journal.add(describe(n));
                                }));
    }
}

void StoryServiceTest::TearDown() {
    // Observers go first, so nothing posted by the steps below reaches this test's journal.
    observers_.clear();
    NetworkServiceTestAccess::reset(network());
    ReachabilityService::shared().stopMonitoring();
    // Work left over from this test would otherwise run during the next one, or trip runScenario's
    // check for an empty queue.
    platform::MainQueue::shared().discardPending();
    setPreviews({});
    // The old entry object's failure callback captures this fixture; replacing the object takes
    // the callback out of shared use.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
}

void StoryServiceTest::startWithSession() {
    Kestrevane::shared().initWith(ServiceKeyMaker::make(backend().host()), std::nullopt,
                                  Settings("user-1", std::nullopt, false, {}));
    network().setSession(Session{"sess-stories", 3600, static_cast<std::int64_t>(kTestStartDate) + 3600});
    // What starting queued (the reachability report) is not part of any scenario.
    platform::MainQueue::shared().runUntilIdle();
    journal.clear();
    posts.clear();
}

void StoryServiceTest::goOffline() {
    auto monitor = platform::SettableReachabilityMonitor::latest();
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(monitor) << "start the library first";
    monitor->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    // What the switch itself queued is run and then erased, so a scenario starts with an empty
    // journal while the connection stays off.
    platform::MainQueue::shared().runUntilIdle();
    journal.clear();
    posts.clear();
}

void StoryServiceTest::dropServiceKey() { network().setServiceKey(std::nullopt); }

void StoryServiceTest::runScenario(const std::function<void()>& call, bool answered,
                                   const std::function<void()>& atHandOver) {
    auto& main = platform::MainQueue::shared();
    // Items already waiting would be mistaken for the call's own work and would be numbered as
    // turn 1.
    ASSERT_EQ(main.pendingCount(), 0u);
    journal.setTurn(0);
    // Answers wait until the call's own work is checked, so a quick answer cannot pass for
    // work the call queued itself.
    if (answered) backend().holdAnswers();
    call();
    if (answered) {
        // The count is taken while answers are held but checked after their release: a failing
        // ASSERT returns at once and would otherwise leave the backend holding them.
        const auto queuedByTheCall = main.pendingCount();
        backend().releaseAnswers();
        // The answer arrives on the network client's threads; its hand-over is left queued
        // (not run) so that it starts turn 1.
        ASSERT_EQ(queuedByTheCall, 0u) << "the call queued work before its answer";
        // The loop polls the pending count without running the queue, and gives up after 10
        // seconds so that a lost answer fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (main.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_GT(main.pendingCount(), 0u) << "no answer arrived";
        if (atHandOver) atHandOver();
    }
    journal.pumpFrom(1);
    if (answered) {
        // The answer's reading may hand over more than one item, the later ones after the main
        // queue ran out of the first (a busy machine may not run the reading's thread between
        // them): they run before the test looks at what the call gave.
        const auto settled = platform::QueueDriver::settle(10);
        EXPECT_TRUE(settled.settled) << settled.describe();
    }
}

std::shared_ptr<Story> StoryServiceTest::story(const std::string& json) { return Story::decode(kestrevane::platform::JSONReader::parse(json)); }

std::vector<SimpleStory> StoryServiceTest::previews() { return CacheManager::shared().simpleFavorites.wrappedValue(); }

void StoryServiceTest::setPreviews(std::vector<SimpleStory> previews) {
    CacheManager::shared().simpleFavorites.setWrappedValue(std::move(previews));
}

SimpleStory StoryServiceTest::preview(const std::string& id) {
    SimpleStory preview;
    preview.serverID = id;
    // The color is derived from the id, "7" giving "#7", so previews with different ids also
    // differ in a second field.
    preview.backgroundColor = "#" + id;
    return preview;
}

const std::string kDroppedAnswerLog =
    "0 log:taskHandler(data:response:error:):Failed to execute request. Stats code: 0 (connection lost: \u2026)";

std::vector<std::string> withoutTransportWords(std::vector<std::string> entries) {
    for (auto& entry : entries) {
        const auto at = entry.find("connection lost: ");
        // Everything from the first match on is replaced, closing bracket included: "… (connection
        // lost: reset by peer)" becomes "… (connection lost: …)". Entries without the phrase stay
        // unchanged.
        if (at != std::string::npos) entry = entry.substr(0, at) + "connection lost: \u2026)";
    }
    return entries;
}

} // namespace kestrevane::testing
