// The event statistics queue against the local backends: what is recorded, the request each
// stored event becomes, the order they leave in, what survives a process end, and how answers
// and unreadable entries are handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticQueue.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/statistics/StatisticsTestAccess.h"
#include "tests/statistics/StatisticsTestSupport.h"

namespace kestrevane::testing {
namespace {

// Follows events from addEvent through the store, which is mirrored in the user defaults, to a GET
// that leaves while no other is in flight, and on to the answer that removes, postpones or drops
// the entry. Tests steer this by holding or routing the backend's answers and by moving the
// virtual clock, then compare the store with the requests received. A process end is imitated by
// resetting the manager and the network service and reloading the user defaults; sending resumes
// after start() and openSession().
StatisticManager& queue() { return StatisticManager::shared(); }

// The test clock's start as the address shows it: whole seconds, with a fraction cut off by the
// cast.
const std::string kStartSeconds = std::to_string(static_cast<long long>(kTestStartDate));

class EventQueueTest : public StatisticsTest {
protected:
    /// Starts the library and opens a session that allows event statistics.
    void openEventSession(SessionPermissions permissions = {}) {
        start();
        openSession("sess-1", permissions);
    }
    /// The event names of the stat requests, in order.
    std::vector<std::string> sentNames() const {
        std::vector<std::string> names;
        // Cuts off "/stat/", which is six characters long: "/stat/open" gives "open".
        for (const auto& request : statRequests()) names.push_back(request.path.substr(6));
        return names;
    }
};

TEST_F(EventQueueTest, AnEventIsOneGetWithItsTimeSessionUserAndEncodedPayload) {
    openEventSession();
    queue().addEvent("open", {{"k", "a b&c"}}, false);
    queue().addEvent("close", {}, false);
    ASSERT_TRUE(stat.waitForRequests(2));

    const auto sent = statRequests();
    EXPECT_EQ(sent[0].method, "GET");
    // Time, session and user come first, then the payload. Unencoded, the "&" in the value would
    // begin a new query part; it becomes %26.
    EXPECT_EQ(sent[0].target(), "/stat/open?ts=" + kStartSeconds + "&s=sess-1&u=user-1&k=a%20b%26c");
    // The separator after the user is written even when no payload follows it.
    EXPECT_EQ(sent[1].target(), "/stat/close?ts=" + kStartSeconds + "&s=sess-1&u=user-1&") << "empty payload";
    EXPECT_EQ(sent[0].body, "");
    // The session and user travel in the query here, and no credentials or device id go along.
    for (const char* absent : {"Authorization", "Auth-Session-Id", "X-User-id", "X-Device-Id", "Accept-Language"}) {
        EXPECT_EQ(sent[0].header(absent), std::nullopt) << absent;
    }
    EXPECT_EQ(sent[0].header("User-Agent"), NetworkService::userAgent());
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
}

// Script-chosen names, payload keys and host-chosen ids never leave their part of the address,
// and a payload cannot repeat the time, session or user.
TEST_F(EventQueueTest, OutsideTextsAreEncodedAsOnePathSegmentOrOneQueryPart) {
    // Left as it is, this user id would end the user part at "&" and add a second session part.
    start(user("u&s=x/../1"));
    openSession("s 1?");
    struct Case {
        std::string name;
        StatisticPayload payload;
        std::string target;
    };
    // A name of just ".." has its dots encoded, while "../../story-favorite/1" needs only its
    // slashes changed to stay one segment. The accented letter is encoded byte by byte as %C3%A9,
    // and the marks in -._~!'()* stay as they are. In the last case the payload's s, ts and u are
    // left out and n=5 remains.
    const std::vector<Case> cases = {
        {"../../story-favorite/1", {},
         "/stat/..%2F..%2Fstory-favorite%2F1?ts=" + kStartSeconds + "&s=s%201%3F&u=u%26s%3Dx%2F..%2F1&"},
        {"..", {{"a=b&c", "+/?"}}, "/stat/%2E%2E?ts=" + kStartSeconds + "&s=s%201%3F&u=u%26s%3Dx%2F..%2F1&a%3Db%26c=%2B%2F%3F"},
        {"w-goods-open", {{"x", "caf\xC3\xA9"}, {"y", "-._~!'()*"}},
         "/stat/w-goods-open?ts=" + kStartSeconds + "&s=s%201%3F&u=u%26s%3Dx%2F..%2F1&x=caf%C3%A9&y=-._~!'()*"},
        {"quiz", {{"n", "5"}, {"s", "forged"}, {"ts", "1"}, {"u", "someone-else"}},
         "/stat/quiz?ts=" + kStartSeconds + "&s=s%201%3F&u=u%26s%3Dx%2F..%2F1&n=5"},
    };
    for (const auto& c : cases) queue().addEvent(c.name, c.payload, false);
    ASSERT_TRUE(stat.waitForRequests(cases.size()));
    const auto sent = statRequests();
    // Pairing by index works because events leave in the order they were recorded.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sent[i].target(), cases[i].target) << cases[i].name;
}

TEST_F(EventQueueTest, EventsAreDroppedUntilEverythingAllowsThem) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Passed to addEvent. By the cases below it overrides a session that does not allow event
        // statistics, but not a missing session, disabled statistics or an anonymous user.
        bool force;
        // Whether one entry and one request are expected, or neither.
        bool stored;
    };
    // In {true, false, true} the second flag, event statistics, is off. The first, reading
    // statistics, does not make up for it here, though either one is enough for the banner and
    // message collectors.
    const std::vector<Case> cases = {
        {"no session opened yet", [this] { start(); }, true, false},
        {"statistics disabled",
         [this] {
             openEventSession();
             entry().setIsStatisticDisabled(true);
         },
         true, false},
        {"anonymous",
         [this] {
             start(anonymousUser());
             openSession();
         },
         true, false},
        {"not allowed by the session", [this] { openEventSession({true, false, true}); }, false, false},
        {"forced while not allowed", [this] { openEventSession({true, false, true}); }, true, true},
        {"allowed", [this] { openEventSession(); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // Held before the event is recorded, so that a quick delivery cannot empty the store
        // before it is counted.
        stat.holdAnswers();
        c.arrange();
        queue().addEvent("share", {{"i", "1"}}, c.force);
        pump();
        EXPECT_EQ(storedRecord(StatisticManager::dataKey).size(), c.stored ? 1u : 0u);
        // The wait's result is compared with the expectation. Where no request should come the
        // full wait has to run out, so it is kept to 0.2.
        EXPECT_EQ(stat.waitForRequests(1, c.stored ? 5 : 0.2), c.stored);
    }
}

// The record's environment at recording picks the host; the switch at sending does not.
TEST_F(EventQueueTest, TheRecordsEnvironmentPicksTheHost) {
    for (bool sandBoxWhenSent : {false, true}) {
        SCOPED_TRACE(sandBoxWhenSent);
        restart();
        openEventSession();
        stat.holdAnswers();
        // Occupies the single request slot, so the next two events are recorded under different
        // switch settings and leave after the switch has its final value.
        queue().addEvent("first", {}, false);
        ASSERT_TRUE(stat.waitForRequests(1));
        network().setSandBox(true);
        queue().addEvent("made-in-sandbox", {}, false);
        network().setSandBox(false);
        queue().addEvent("made-in-production", {}, false);
        network().setSandBox(sandBoxWhenSent);
        stat.releaseAnswers();

        ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
        const auto test = apiRequests("/stat/");
        // The sandbox event arrives at the API backend and the other two at the statistics
        // backend, for either value of the switch at sending.
        ASSERT_EQ(test.size(), 1u);
        EXPECT_EQ(test[0].path, "/stat/made-in-sandbox");
        EXPECT_EQ(sentNames(), (std::vector<std::string>{"first", "made-in-production"}));
    }
}

TEST_F(EventQueueTest, StoredEventsLeaveInRecordingOrderAndEventsDuringARequestWaitInTheStore) {
    openEventSession();
    stat.holdAnswers();
    queue().addEvent("e1", {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    // The date goes back meanwhile: the order stays the recording order.
    platform::Clock::shared().jumpVirtualDate(-86400);
    // These three carry a date one day before that of "e1", so sorting by the recorded date would
    // put them ahead of it.
    for (const char* name : {"e2", "e3", "e4"}) queue().addEvent(name, {}, false);
    pump();

    // Recorded during the request: already in the user defaults, keys in recording order.
    const auto stored = storedRecord(StatisticManager::dataKey);
    // The form of a version 7 UUID in capitals: the third group starts with 7 and the fourth with
    // 8, 9, A or B. Such an id begins with its time, so sorting the keys as text gives the order
    // in which they were made.
    const std::regex timeOrdered("[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::vector<std::string> storedNames;
    for (const auto& [key, entry] : stored) {
        EXPECT_TRUE(std::regex_match(key, timeOrdered)) << key;
        storedNames.push_back(*entry.asDictionary()->at("event").asString());
    }
    // "e1" is still listed although its request is out: an entry leaves the store on its answer,
    // not when it is sent.
    EXPECT_EQ(storedNames, (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
    EXPECT_EQ(stat.requestCount(), 1u) << "one request in flight";

    stat.releaseAnswers();
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
    // The store in memory is empty already; the saved copy is read after the main queue has had
    // another turn.
    pump();
    EXPECT_TRUE(storedRecord(StatisticManager::dataKey).empty()) << "the removals reach the user defaults";
}

// A process end: what reached the user defaults is sent by the next process, in order; the
// event whose answer never arrived is sent again.
TEST_F(EventQueueTest, StoredEventsSurviveARestart) {
    openEventSession();
    stat.holdAnswers();
    for (const char* name : {"a", "b", "c"}) queue().addEvent(name, {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    // Has to run before the reset, which discards what is in memory: the next process sees just
    // what reached the user defaults.
    pump();

    // From here the objects stand as in a new process: no session, no request in flight, and a
    // store read again from the user defaults.
    StatisticsTestAccess::reset();
    NetworkServiceTestAccess::reset(network());
    platform::UserDefaults::standard().reload();
    stat.releaseAnswers();
    // Forgets the request made before the process end, so the names below are those the new
    // process sent.
    stat.clearRequests();
    // "a" is among the three: the backend had received it, but without an answer it was not
    // removed.
    EXPECT_EQ(queue().storedEntries().size(), 3u);

    start();
    openSession("sess-2");
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(statRequests()[0].queryValue("s"), "sess-1") << "sent for the session it was recorded in";
}

TEST_F(EventQueueTest, TransientAnswersAreSentAgainLaterOtherRefusalsAreDropped) {
    struct Case {
        int status;
        bool retried;
    };
    // Server errors, 429 and 408 may pass, so the entry is kept. The other client errors and the
    // redirect count as final.
    for (const Case c : {Case{503, true}, Case{500, true}, Case{429, true}, Case{408, true}, Case{404, false},
                         Case{400, false}, Case{301, false}}) {
        SCOPED_TRACE(c.status);
        restart();
        openEventSession();
        // The first request gets the status and the second gets 200. The retried cases make three
        // requests, so the last answer has to serve the third as well.
        stat.route("GET", RouteMatch::prefix("/stat/"),
                   std::vector<BackendAnswer>{BackendAnswer::empty(c.status), BackendAnswer::empty(200)});
        queue().addEvent("first", {}, false);
        queue().addEvent("second", {}, false);
        ASSERT_TRUE(stat.waitForRequests(1));
        if (c.retried) {
            // Kept; the next request goes 1 s later, for "second", and "first" follows it.
            ASSERT_TRUE(waitFor([] { return queue().isWaitingToRetry(); }));
            EXPECT_EQ(queue().storedEntries().size(), 2u);
            // The two steps bracket the delay: nothing may leave at 0.99 s, and the remaining 0.01
            // s completes the full second.
            advance(0.99);
            EXPECT_FALSE(stat.waitForRequests(2, 0.2));
            advance(0.01);
        }
        ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
        const std::vector<std::string> expected =
            c.retried ? std::vector<std::string>{"first", "second", "first"} : std::vector<std::string>{"first", "second"};
        EXPECT_EQ(sentNames(), expected);
        // A final refusal removes "first" with one log record; a kept entry writes none.
        EXPECT_EQ(logger->containing("was dropped").size(), c.retried ? 0u : 1u);
    }
}

TEST_F(EventQueueTest, ResendDelaysDoubleAndStartAgainAfterADelivery) {
    openEventSession();
    // Traced through the test: "a" gets three 503s and then 200, with waits of 1, 2 and 4 s
    // between its attempts. "b" gets 503 and then 200, after a wait that is back at 1 s.
    stat.route("GET", RouteMatch::prefix("/stat/"),
               std::vector<BackendAnswer>{BackendAnswer::empty(503), BackendAnswer::empty(503), BackendAnswer::empty(503),
                                          BackendAnswer::empty(200), BackendAnswer::empty(503),
                                          BackendAnswer::empty(200)});
    // Checks one delay from both sides: no request 0.01 s before it ends and one when it is over.
    // It returns a result instead of asserting, so a failure is reported at the calling line.
    const auto nextAttemptAfter = [&](double delay) {
        ::testing::AssertionResult waiting = waitFor([] { return queue().isWaitingToRetry(); })
                                                 ? ::testing::AssertionSuccess()
                                                 : ::testing::AssertionFailure() << "no resend waits";
        if (!waiting) return waiting;
        // Counted once a resend is waiting, so the attempt that has just failed is already
        // included.
        const std::size_t before = stat.requestCount();
        advance(delay - 0.01);
        if (stat.waitForRequests(before + 1, 0.2)) return ::testing::AssertionFailure() << "sent before " << delay << " s";
        advance(0.01);
        if (!stat.waitForRequests(before + 1)) return ::testing::AssertionFailure() << "not sent after " << delay << " s";
        return ::testing::AssertionSuccess();
    };
    queue().addEvent("a", {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    EXPECT_TRUE(nextAttemptAfter(1));
    EXPECT_TRUE(nextAttemptAfter(2));
    EXPECT_TRUE(nextAttemptAfter(4));
    // The delivery has to be complete before "b" is recorded, because it is what sets the delay
    // back.
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    queue().addEvent("b", {}, false);
    EXPECT_TRUE(nextAttemptAfter(1)) << "a delivery starts the delays again";
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
}

// An entry the server keeps failing goes behind the others, then is tried alone until its last
// attempt and dropped with a log record.
TEST_F(EventQueueTest, AFailingEntryHoldsNoOtherBackAndEndsAfterItsLastAttempt) {
    openEventSession();
    // The narrow prefix makes this one event fail while the others get the backend's usual answer.
    stat.route("GET", RouteMatch::prefix("/stat/stuck"), BackendAnswer::empty(503));
    queue().addEvent("stuck", {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    queue().addEvent("next", {}, false);
    queue().addEvent("last", {}, false);
    ASSERT_TRUE(waitFor([] { return queue().isWaitingToRetry(); }));
    advance(1);
    // One request before the wait and three after it: "next" and "last" overtake, and "stuck" gets
    // its second attempt behind them.
    ASSERT_TRUE(stat.waitForRequests(4));
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"stuck", "next", "last", "stuck"}));
    EXPECT_EQ(queue().storedEntries().size(), 1u);

    // Each pass advances by the longest delay, which covers whichever delay is due. The bound of
    // twice the attempts ends the loop if the entry is never dropped.
    for (unsigned wait = 0; wait < 2 * StatisticQueue::maximumAttempts && !queue().storedEntries().empty(); ++wait) {
        // After the last attempt no resend waits and the store is empty instead, so either state
        // ends this wait.
        ASSERT_TRUE(waitFor([] { return queue().isWaitingToRetry() || queue().storedEntries().empty(); }));
        advance(StatisticQueue::longestRetryDelay);
    }
    ASSERT_TRUE(queue().storedEntries().empty());
    const auto sent = sentNames();
    EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), "stuck")), StatisticQueue::maximumAttempts);
    // The two extra requests are the single deliveries of "next" and "last".
    EXPECT_EQ(sent.size(), StatisticQueue::maximumAttempts + 2);
    EXPECT_EQ(logger->containing("was dropped").size(), 1u);
}

// What outlives a bound is dropped, oldest first, each drop with a log record: an entry older
// than the age limit when its turn comes (here after a process end), and the oldest entries
// beyond the store's size.
TEST_F(EventQueueTest, EntriesPastTheirBoundsAreDroppedOldestFirst) {
    openEventSession();
    stat.holdAnswers();
    queue().addEvent("old", {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    // Saves "old" before the reset; without this there would be no entry left to grow too old.
    pump();
    StatisticsTestAccess::reset();
    NetworkServiceTestAccess::reset(network());
    platform::UserDefaults::standard().reload();
    stat.releaseAnswers();
    stat.clearRequests();
    // One second past the limit, and set before the library starts, so the entry is already too
    // old when its turn comes.
    platform::Clock::shared().jumpVirtualDate(StatisticQueue::maximumEntryAge + 1);
    start();
    openSession("sess-2");
    queue().addEvent("fresh", {}, false);
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    // "old" is dropped without a request, and the newer event behind it still goes out.
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"fresh"}));
    EXPECT_EQ(logger->containing("was dropped").size(), 1u);

    stat.holdAnswers();
    stat.clearRequests();
    queue().addEvent("e0", {}, false);
    ASSERT_TRUE(stat.waitForRequests(1));
    // With "e0" this records the maximum plus three entries, so "e0", "e1" and "e2" must go and
    // "e3" becomes the oldest. The entry whose request is in flight is not spared.
    for (std::size_t i = 1; i <= StatisticQueue::maximumStoredEntries + 2; ++i) {
        queue().addEvent("e" + std::to_string(i), {}, false);
    }
    pump();
    ASSERT_EQ(queue().storedEntries().size(), StatisticQueue::maximumStoredEntries);
    EXPECT_EQ(queue().storedEntries().begin()->second.event, "e3");
    EXPECT_EQ(queue().storedEntries().rbegin()->second.event, "e" + std::to_string(StatisticQueue::maximumStoredEntries + 2));
    // One record for each of the three entries pushed out.
    EXPECT_EQ(logger->containing("the oldest").size(), 3u);
    // The bound holds for the saved copy as well as for the store in memory.
    EXPECT_EQ(storedRecord(StatisticManager::dataKey).size(), StatisticQueue::maximumStoredEntries);
    stat.releaseAnswers();
}

TEST_F(EventQueueTest, UnreadableEntriesAreDroppedOnceAndTheQueueGoesOn) {
    // The stored shape of an entry: the event's name beside a text that holds the JSON data.
    auto entry = [](const std::string& event, const std::string& data) {
        return platform::PlistValue(platform::PlistValue::Dictionary{{"event", event}, {"data", data}});
    };
    // Also used under the empty name below, so that there the name is the only thing wrong.
    const std::string good = R"({"event":"good","payload":{},"environment":"","user_id":"u","session_id":"s",)"
                             R"("timestamp":1772443800})";
    // Written straight to the user defaults, past addEvent. The digits that start the keys place
    // the four unreadable entries before the good one, which goes out only if none of them blocks
    // the queue.
    platform::UserDefaults::standard().set(
        platform::PlistValue::Dictionary{
            {"0-NOT-JSON", entry("x", "[1,2]")},
            {"1-NO-TIME", entry("x", R"({"event":"x","payload":{},"user_id":"u","session_id":"s"})")},
            {"2-EMPTY-NAME", entry("", good)},
            {"3-OTHER-SHAPE", platform::PlistValue("text")},
            {"4-GOOD", entry("good", good)},
        },
        StatisticManager::dataKey);
    // Makes the manager read its store anew; one already in memory would not contain these
    // entries.
    StatisticsTestAccess::reset();

    openEventSession();
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"good"}));
    // Searches for the shorter "dropped", so a record that does not say "was dropped" counts too.
    EXPECT_EQ(logger->containing("dropped").size(), 4u) << "each once, the other shape when read";
    pump();
    EXPECT_TRUE(storedRecord(StatisticManager::dataKey).empty());
}

// Events kept while the application is in the background: gone when the page resumes, sent by
// the next process (after its session opened) with their own time and session.
TEST_F(EventQueueTest, TemporaryEventsAreDiscardedOnResumeOrSentAfterARestart) {
    openEventSession();
    queue().addTempEvent("slide", {{"i", "7"}}, false);
    queue().addTempEvent("close", {{"c", "app-close"}}, false);
    // Read without a pump() in between: temporary events are expected in the user defaults as soon
    // as addTempEvent returns, under a key apart from the ordinary events.
    EXPECT_EQ(storedRecord(StatisticManager::tempDataKey).size(), 2u);
    EXPECT_TRUE(storedRecord(StatisticManager::dataKey).empty());

    queue().removeTempData();
    EXPECT_TRUE(storedRecord(StatisticManager::tempDataKey).empty());
    // Asks for sending explicitly, so the silence that follows shows that the events are gone and
    // not merely idle.
    queue().startSending();
    EXPECT_FALSE(stat.waitForRequests(1, 0.2));

    queue().addTempEvent("slide", {{"i", "7"}}, false);
    queue().addTempEvent("close", {{"c", "app-close"}}, false);
    StatisticsTestAccess::reset();
    NetworkServiceTestAccess::reset(network());
    platform::UserDefaults::standard().reload();
    // Moves the clock on, so a time taken at sending would differ from the recorded one that the
    // last address expects.
    advance(60);
    start();
    openSession("sess-2");
    ASSERT_TRUE(stat.waitForRequests(2));
    // Opening the session takes the events out of the temporary record, so they cannot be sent
    // from there a second time.
    EXPECT_TRUE(storedRecord(StatisticManager::tempDataKey).empty());
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"slide", "close"}));
    EXPECT_EQ(statRequests()[1].target(), "/stat/close?ts=" + kStartSeconds + "&s=sess-1&u=user-1&c=app-close");
}

TEST_F(EventQueueTest, EachRequestIsAnnouncedAndLogged) {
    openEventSession();
    // Has to exist before the event, since the creation of its request is announced while it is
    // being sent.
    RequestLogRecorder requestLog;
    queue().addEvent("like", {{"i", "5"}}, false);
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));

    const auto posts = requestLog.posts();
    // One post for the new request and one for its response.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, RequestLogNames::CreateRequest);
    EXPECT_EQ(platform::userInfoValue<int>(posts[0].userInfo, "dataType"), 1);
    auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(posts[0].userInfo, "request");
    ASSERT_TRUE(task && *task);
    EXPECT_EQ((*task)->originalRequest().url.path(), "/stat/like");
    EXPECT_EQ(posts[1].name, RequestLogNames::AppendResponse);
    const auto id = platform::userInfoValue<std::string>(posts[0].userInfo, "requestID");
    ASSERT_TRUE(id && !id->empty());
    // The shared id is what joins a response to its request in the log.
    EXPECT_EQ(platform::userInfoValue<std::string>(posts[1].userInfo, "requestID"), id);
    // The log's id is separate from the request's X-Request-id header, so the two cannot be used
    // to look each other up.
    EXPECT_NE((*task)->originalRequest().value("X-Request-id"), id);

    const auto logged = logger->containing("Statistic ----->>>");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].data.level, KSVLogLevel::network);
    EXPECT_EQ(logged[0].data.function, "sendData()");
    ASSERT_TRUE(logged[0].cURL);
    EXPECT_NE(logged[0].cURL->find("/stat/like?ts="), std::string::npos);
    // The session is replaced by a marker, while the user id and the payload stay readable.
    EXPECT_NE(logged[0].cURL->find("&s=<redacted>&u=user-1&i=5"), std::string::npos) << *logged[0].cURL;
    EXPECT_EQ(logged[0].cURL->find("sess-1"), std::string::npos) << "the session id stays out of the log";

    // Another logger level list, or logging off: nothing.
    logger->setLevel({KSVLogLevel::reader});
    queue().addEvent("like", {}, false);
    // Logging goes off before the levels are opened up again, so at no moment between the two
    // events would a network record be allowed.
    entry().isLoggingEnabled = false;
    logger->setLevel({KSVLogLevel::all});
    queue().addEvent("like", {}, false);
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    // Both later events were delivered, yet the one record from the first is all there is.
    EXPECT_EQ(logger->containing("Statistic ----->>>").size(), 1u);
}

// Events recorded from other threads are applied on the main queue; none is lost.
TEST_F(EventQueueTest, EventsFromOtherThreadsAreAllSent) {
    openEventSession();
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    // Atomic because the threads increment it while the main thread polls it.
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &finished] {
            for (int i = 0; i < kEach; ++i) queue().addEvent("t" + std::to_string(t), {{"n", std::to_string(i)}}, false);
            ++finished;
        });
    }
    // Waits before joining: join() would block the main thread, and with it the main queue on
    // which the events are applied, while threads are still recording.
    ASSERT_TRUE(waitFor([&] { return finished == kThreads; }));
    for (auto& thread : threads) thread.join();
    // The 40 requests go out one after another, so this wait gets a longer limit.
    ASSERT_TRUE(stat.waitForRequests(kThreads * kEach, 20));
    ASSERT_TRUE(waitFor([] { return queue().storedEntries().empty(); }));
    // Each thread's events leave in the order that thread recorded them.
    for (int t = 0; t < kThreads; ++t) {
        // Threads may interleave freely, so the order is checked per thread: the name picks out
        // its events and "n" must count from 0 to 9.
        std::vector<std::string> order;
        for (const auto& request : statRequests()) {
            if (request.path == "/stat/t" + std::to_string(t)) order.push_back(*request.queryValue("n"));
        }
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], std::to_string(i));
    }
}

} // namespace
} // namespace kestrevane::testing
