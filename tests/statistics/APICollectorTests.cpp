// The banner and in-app message event collectors against the local backend: what each records,
// the POST each stored event becomes, whose session and user it speaks for, its request log,
// key pinning, and a library without a service key.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "testing/gtest/TestEnvironment.h"
#include "tests/statistics/StatisticsTestSupport.h"

namespace kestrevane::testing {
namespace {

// Puts the banner and the message collector through the same checks by looping over the table from
// collectors(). An event goes in through the table's add function, is kept in that collector's
// store and leaves as a POST to the local API backend; drained() waits for the store to empty and
// eventPosts() then reads what arrived. The tests call start() and openSession() before recording,
// since the posts carry the session and user. Where a stored event has to be inspected or outlive
// a change, the backend's answers are held back first.
BannerStatisticManager& banners() { return BannerStatisticManager::shared(); }
IAMStatisticManager& messages() { return IAMStatisticManager::shared(); }

// One collector as the tables below see it.
struct Collector {
    const char* name;
    // Looks the manager up at each call, so the static table itself holds no reference to one.
    std::function<StatisticQueue&()> queue;
    std::function<void(const std::string& event, StatisticPayload payload, const std::string& id)> add;
    // Key of the collector's record in the user defaults.
    const char* dataKey;
    // Name of the field that holds the id in an event's stored JSON.
    const char* idKey;
    const char* path; // under "/v2/"
};

const std::vector<Collector>& collectors() {
    // The order matters: tests below take entry 0 for the banner collector and entry 1 for the
    // message collector.
    static const std::vector<Collector> all = {
        {"banner", [] () -> StatisticQueue& { return banners(); },
         [](const std::string& event, StatisticPayload payload, const std::string& id) {
             banners().addEvent(event, std::move(payload), id);
         },
         BannerStatisticManager::dataKey, "banner_id", "banner/"},
        {"message", [] () -> StatisticQueue& { return messages(); },
         [](const std::string& event, StatisticPayload payload, const std::string& id) {
             messages().addEvent(event, std::move(payload), id);
         },
         IAMStatisticManager::dataKey, "message_id", "inappmessaging/message/"},
    };
    return all;
}

class APICollectorTest : public StatisticsTest {
protected:
    std::vector<RecordedRequest> eventPosts(const Collector& collector) const {
        // The path prefix leaves out other traffic to the same backend, so counts cover this
        // collector's events alone.
        return api.requests("POST", RouteMatch::prefix(std::string("/v2/") + collector.path));
    }
    /// Waits until the collector's store is empty.
    static bool drained(const Collector& collector) {
        // An empty store means that the events were delivered, dropped or not recorded at all, so
        // callers also check the posts.
        return waitFor([&] { return collector.queue().storedEntries().empty(); });
    }
};

TEST_F(APICollectorTest, AnEventIsOneBarePostUnderItsIdWithTheLibrarysHeaders) {
    start();
    openSession();
    // Listens from here on, after the session has opened and before the first event, so it catches
    // the posts of the events below.
    RequestLogRecorder requestLog;
    for (const auto& collector : collectors()) {
        SCOPED_TRACE(collector.name);
        collector.add("view", {{"ii", "it 1"}, {"si", "0"}}, "42");
        collector.add("close", {}, "42");
        ASSERT_TRUE(drained(collector));
        const auto sent = eventPosts(collector);
        ASSERT_EQ(sent.size(), 2u);
        const std::string base = std::string("/v2/") + collector.path + "42/event/";
        // The payload travels in the query, with the space in "it 1" encoded as %20.
        EXPECT_EQ(sent[0].target(), base + "view?ii=it%201&si=0");
        EXPECT_EQ(sent[1].target(), base + "close") << "an empty payload leaves the lone \"?\"";
        EXPECT_EQ(sent[1].body, "");
    }
    std::vector<std::vector<std::string>> fieldOrders;
    for (const auto& post : requestLog.posts()) {
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(post.userInfo, "request");
        // Posts without a task in their user info are skipped; the count after the loop makes sure
        // that this did not skip the requests too.
        if (!task || !*task) continue;
        const auto& request = (*task)->originalRequest();
        EXPECT_EQ(request.httpMethod, "POST");
        EXPECT_EQ(request.timeoutInterval, 10);
        // rfind with position 0 tests for a prefix: a result of 0 means the address starts with
        // the API host and "/v2/".
        EXPECT_EQ(request.url.absoluteString().rfind(api.baseURL() + "/v2/", 0), 0u);
        EXPECT_EQ(request.value("Authorization"), "Bearer " + serviceKey());
        EXPECT_EQ(request.value("Auth-Session-Id"), "sess-1");
        EXPECT_EQ(request.value("X-User-id"), "user-1");
        EXPECT_EQ(request.value("X-App-Package-Id"), "com.example.storyhost");
        EXPECT_EQ(request.value("Accept-Language"), entry().currentLanguage());
        std::vector<std::string> names;
        for (const auto& field : request.allHTTPHeaderFields.fields()) names.push_back(field.first);
        fieldOrders.push_back(names);
    }
    // Two events for each of two collectors make four requests.
    ASSERT_EQ(fieldOrders.size(), 4u);
    const std::vector<std::string> expected = {"User-Agent",    "Accept-Language",  "Content-Type", "Accept",
                                               "Cache-Control", "Authorization",    "X-App-Package-Id",
                                               "X-Request-id",  "Auth-Session-Id", "X-User-id"};
    // The names are compared as a sequence, so a header added, missing or moved fails here.
    for (const auto& names : fieldOrders) EXPECT_EQ(names, expected);
}

TEST_F(APICollectorTest, RecordsCarryTheIdBeforeTheTimeUnderTheCollectorsKey) {
    start();
    openSession();
    // An answered event leaves the store, so answers are held while the stored record is read.
    api.holdAnswers();
    for (const auto& collector : collectors()) {
        SCOPED_TRACE(collector.name);
        collector.add("view", {{"st", "1"}}, "7");
        pump();
        const auto stored = storedRecord(collector.dataKey);
        ASSERT_EQ(stored.size(), 1u);
        const auto& entry = *stored.begin()->second.asDictionary();
        EXPECT_EQ(*entry.at("event").asString(), "view");
        // The data is compared as text, which fixes the field order: the id comes after the
        // session and before the timestamp. The time is written in whole seconds.
        EXPECT_EQ(*entry.at("data").asString(),
                  std::string(R"({"event":"view","payload":{"st":"1"},"environment":"","user_id":"user-1",)") +
                      R"("session_id":"sess-1",")" + collector.idKey + R"(":"7","timestamp":)" +
                      std::to_string(static_cast<long long>(kTestStartDate)) + "}");
    }
    // The collectors save under keys of their own and leave the event statistics record empty.
    EXPECT_TRUE(storedRecord(StatisticManager::dataKey).empty());
    api.releaseAnswers();
}

// Ids from the server and names from page scripts never reach another endpoint.
TEST_F(APICollectorTest, OutsideIdsAndNamesStayOnePathSegmentEach) {
    start();
    openSession();
    for (const auto& collector : collectors()) {
        SCOPED_TRACE(collector.name);
        // Slashes in the name become %2F, which keeps it one segment even with its dots left as
        // they are. The id is exactly "..", which has no slash to encode, so its dots must become
        // %2E%2E or the path could be resolved one level up.
        collector.add("../../../story-favorite/1", {{"a&b", "c=d"}}, "..");
        collector.add("view", {}, "1/../../story-like/2");
        // An empty id has no segment to stand in, so this event is dropped with a log record:
        // three events make two posts.
        collector.add("view", {}, "");
        ASSERT_TRUE(drained(collector));
        const auto sent = eventPosts(collector);
        ASSERT_EQ(sent.size(), 2u);
        const std::string base = std::string("/v2/") + collector.path;
        EXPECT_EQ(sent[0].target(), base + "%2E%2E/event/..%2F..%2F..%2Fstory-favorite%2F1?a%26b=c%3Dd");
        EXPECT_EQ(sent[1].target(), base + "1%2F..%2F..%2Fstory-like%2F2/event/view");
    }
    EXPECT_EQ(logger->containing("was dropped").size(), 2u) << "the empty ids";
    // The route covers any method, so no request of any kind may have reached a story endpoint.
    EXPECT_TRUE(api.requests("*", RouteMatch::prefix("/v2/story-")).empty());
}

TEST_F(APICollectorTest, WhatPassesWhileTheSessionDoesNotAllowStatistics) {
    struct Case {
        const char* what;
        Settings settings;
        SessionPermissions permissions;
        std::vector<std::string> bannerSent;
        std::vector<std::string> messageSent;
    };
    const std::vector<std::string> all = {"view", "open", "w-goods-click", "w-goods-open", "share"};
    // These names go out without the session's permission, while "view" and "open" depend on it.
    const std::vector<std::string> passing = {"w-goods-click", "w-goods-open", "share"};
    // Either of the first two permissions is enough for the full list. For an anonymous user both
    // are granted and still do not help: the banner collector sends the passing names and the
    // message collector sends nothing.
    const std::vector<Case> cases = {
        {"allowed by reading statistics", user("user-1"), {true, false, false}, all, all},
        {"allowed by event statistics", user("user-1"), {false, true, false}, all, all},
        {"not allowed", user("user-1"), {false, false, false}, passing, passing},
        {"anonymous", anonymousUser(), {true, true, false}, passing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are compared as complete lists, so each case has to begin without the requests
        // of the one before.
        restart();
        start(c.settings);
        openSession("sess-1", c.permissions);
        for (const auto& collector : collectors()) {
            for (const auto& name : all) collector.add(name, {}, "9");
        }
        // Returns at once for a collector that recorded nothing, as the message collector does for
        // the anonymous user.
        for (const auto& collector : collectors()) ASSERT_TRUE(drained(collector));
        for (std::size_t i = 0; i < collectors().size(); ++i) {
            std::vector<std::string> names;
            // Takes the last path segment: "/v2/banner/9/event/view" gives "view".
            for (const auto& request : eventPosts(collectors()[i])) names.push_back(request.path.substr(request.path.rfind('/') + 1));
            EXPECT_EQ(names, i == 0 ? c.bannerSent : c.messageSent) << collectors()[i].name;
        }
        if (c.settings.anonymous()) {
            for (const auto& request : eventPosts(collectors()[0])) EXPECT_EQ(request.header("X-User-id"), std::nullopt);
        }
    }
}

// The session and user an event was recorded for go with it, also after the user changed.
TEST_F(APICollectorTest, AnEventSpeaksForTheSessionAndUserItWasRecordedFor) {
    start(user("user 1"));
    openSession("sess-1");
    // Keeps both events undelivered until the user has changed; otherwise they could be finished
    // before setSettings.
    api.holdAnswers();
    for (const auto& collector : collectors()) collector.add("open", {}, "3");
    entry().setSettings(user("user-2"));
    api.releaseAnswers();
    openSession("sess-2");
    for (const auto& collector : collectors()) {
        SCOPED_TRACE(collector.name);
        ASSERT_TRUE(drained(collector));
        const auto sent = eventPosts(collector);
        // An event may be posted once before the change and again after it, so the number of posts
        // is left open and the last one is examined.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().header("Auth-Session-Id"), "sess-1");
        EXPECT_EQ(sent.back().header("X-User-id"), "user 1") << "the backend decodes header values";
    }
}

TEST_F(APICollectorTest, TheRequestLogIsANetworkRecordOnlyWithLoggingOnAndWithoutSecrets) {
    start();
    openSession("sess-secret");
    // Logging is on in the first pass, so the second starts with records in the log and checks
    // that their number does not grow.
    for (bool logging : {true, false}) {
        SCOPED_TRACE(logging);
        entry().isLoggingEnabled = logging;
        const auto before = logger->containing("Statistic ----->>>").size();
        ::testing::internal::CaptureStdout();
        banners().addEvent("view", {}, "5");
        messages().addEvent("open", {}, "6");
        // The result is kept and asserted after the capture ends: a failing ASSERT here would
        // return from the test with standard output still captured.
        const bool sent = drained(collectors()[0]) && drained(collectors()[1]);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the library writes nothing to standard output";
        ASSERT_TRUE(sent);
        const auto logged = logger->containing("Statistic ----->>>");
        if (!logging) {
            EXPECT_EQ(logged.size(), before);
            continue;
        }
        ASSERT_EQ(logged.size(), 2u) << "one record per request";
        for (const auto& record : logged) {
            EXPECT_EQ(record.data.level, KSVLogLevel::network);
            EXPECT_EQ(record.data.function, "sendData()");
            ASSERT_TRUE(record.cURL);
            EXPECT_EQ(record.cURL->rfind("curl -v", 0), 0u) << *record.cURL;
            // The header stays visible with its value replaced, and the searches below make sure
            // that neither the key nor the session id appears elsewhere in the command.
            EXPECT_NE(record.cURL->find("Authorization: Bearer <redacted>"), std::string::npos);
            EXPECT_EQ(record.cURL->find(serviceKey()), std::string::npos);
            EXPECT_EQ(record.cURL->find("sess-secret"), std::string::npos);
        }
        // Together with the total of two, one match for the banner event shows that its request
        // was not logged twice.
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const KSVLogObject& record) {
                                    return record.cURL->find("/v2/banner/5/event/view") != std::string::npos;
                                }),
                  1);
    }
}

// Configured key pins hold for the API host, which the collectors' posts go to; the statistics
// host is not pinned. Pins are checked when a connection is made: the backend closes each.
TEST_F(APICollectorTest, KeyPinsApplyToTheApiHostOnly) {
    api.route("POST", RouteMatch::prefix("/v2/banner/"), BackendAnswer::empty(204).withHeader("Connection", "close"));
    // The pin is the hash of the key in the API backend's own certificate, so this first post must
    // get through.
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{api.leafSPKISHA256Base64()});
    start();
    openSession("sess-1", {true, true, false}); // no timing reports: no other connection stays open
    banners().addEvent("view", {}, "1");
    ASSERT_TRUE(drained(collectors()[0]));
    EXPECT_EQ(eventPosts(collectors()[0]).size(), 1u);

    // Pins that match neither host (the CA's key).
    entry().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{api.caSPKISHA256Base64()});
    banners().addEvent("view", {}, "2");
    StatisticManager::shared().addEvent("open", {}, false);
    // A failed pin check counts as a failed attempt, not as a refusal: the event stays stored and
    // waits for its retry.
    ASSERT_TRUE(waitFor([] { return banners().isWaitingToRetry(); })) << "the pin check refused the API host";
    // Still the one post from before, so the second event did not reach the backend.
    EXPECT_EQ(eventPosts(collectors()[0]).size(), 1u);
    EXPECT_EQ(banners().storedEntries().size(), 1u) << "kept for a later attempt";
    ASSERT_TRUE(waitFor([] { return StatisticManager::shared().storedEntries().empty(); }));
    EXPECT_EQ(statRequests().size(), 1u) << "the statistics host is reached";
}

TEST_F(APICollectorTest, WithoutAServiceKeyEventsWaitInTheStore) {
    start();
    openSession();
    // Taken away after the session has opened, so a missing session cannot be what holds the
    // events back.
    network().setServiceKey(std::nullopt);
    for (const auto& collector : collectors()) collector.add("view", {}, "1");
    pump();
    for (const auto& collector : collectors()) {
        EXPECT_EQ(collector.queue().storedEntries().size(), 1u) << collector.name;
        EXPECT_TRUE(eventPosts(collector).empty());
    }
    // A missing key is a reason to wait and uses up no event.
    EXPECT_TRUE(logger->containing("was dropped").empty());

    network().setServiceKey(serviceKey());
    // Delivery is expected once the key is back and a session has opened again; the test does not
    // tell which of the two restarts the sending.
    openSession("sess-2");
    for (const auto& collector : collectors()) {
        ASSERT_TRUE(drained(collector));
        EXPECT_EQ(eventPosts(collector).size(), 1u) << collector.name;
    }
}

} // namespace
} // namespace kestrevane::testing
