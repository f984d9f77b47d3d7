// Reading statistics against the local backend: the rows recorded, the batches sent with the
// session update and close, what happens to rows a batch could not deliver, the send timer,
// and time that must not count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "tests/statistics/StatisticsTestSupport.h"

namespace kestrevane::testing {
namespace {

using Row = StatisticService::Row;
using Rows = std::vector<Row>;

StatisticService& reading() { return StatisticService::shared(); }

class ReadingStatisticsTest : public StatisticsTest {
protected:
    void SetUp() override {
        StatisticsTest::SetUp();
        start();
        openSession("sess-1", {true, false, false});
    }
    /// Starts a reading period now.
    static void startReading() { reading().setStatisticPageReadStartTime(platform::Clock::shared().uptime()); }
    /// The rows of each batch sent to `path` ("/v2/session/update" or "/v2/session/close").
    std::vector<Rows> batches(const std::string& path) const {
        std::vector<Rows> sent;
        for (const auto& request : api.requests("POST", path)) {
            sent.push_back(kestrevane::platform::JSONReader::parse(request.body).at("data").get<Rows>());
        }
        return sent;
    }
    static void post(const char* notification) { platform::NotificationCenter::defaultCenter().post(notification); }
};

TEST_F(ReadingStatisticsTest, PeriodsShorterThan41MillisecondsCarryOnIntoTheNext) {
    startReading();
    const std::vector<std::pair<double, bool>> steps = {
        {0.040, false}, // too short: no row, the period goes on
        {0.001, true},  // 41 ms in all
        {0.030, false},
        {0.030, true},  // 30 ms carried on: 60 ms
    };
    for (const auto& [seconds, row] : steps) {
        advance(seconds);
        const auto before = reading().data().size();
        reading().addSlideEvent(1, "1234", 3);
        EXPECT_EQ(reading().data().size(), before + (row ? 1 : 0)) << seconds;
    }
    EXPECT_EQ(reading().data(), (Rows{{1, 0, 1234, 3, 41}, {1, 1, 1234, 3, 60}}));
}

TEST_F(ReadingStatisticsTest, OnlyDecimalIdsGiveRowsAndAnyIdRestartsThePeriod) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> ids = {
        {"42", 42}, {"+42", 42}, {"-7", -7}, {"", std::nullopt}, {"12a", std::nullopt}, {" 5", std::nullopt},
        {"+-5", std::nullopt}, {"99999999999999999999", std::nullopt}, {"0x1F", std::nullopt},
    };
    for (const auto& [id, number] : ids) {
        SCOPED_TRACE(id);
        startReading();
        advance(0.1);
        const auto before = reading().data();
        reading().addSlideEvent(2, id, 0);
        reading().addImpression(id, nullptr, "list");
        const auto after = reading().data();
        if (!number) {
            EXPECT_EQ(after, before);
            // The period restarted at the refused id.
            advance(0.05);
            reading().addSlideEvent(1, "1", 0);
            EXPECT_EQ(reading().data().back().back(), 50);
        } else {
            ASSERT_EQ(after.size(), before.size() + 2);
            EXPECT_EQ(after[after.size() - 2][2], *number);
            EXPECT_EQ(after.back(), (Row{5, after[after.size() - 2][1] + 1, *number}));
            EXPECT_EQ(reading().secondActionIndex(), after[after.size() - 2][1]);
        }
    }
}

TEST_F(ReadingStatisticsTest, AStoryCountsOnceASessionWithItsViewEvent) {
    auto feed = std::make_shared<FeedStories>();
    feed->id = 77;
    for (int i = 0; i < 2; ++i) {
        reading().addImpression("1234", feed, "list");
        reading().addImpression("1234", nullptr, "favorite");
    }
    EXPECT_EQ(reading().data(), (Rows{{5, 0, 1234}}));

    reading().stop();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/close").size() == 1; }));
    reading().addImpression("1234", nullptr, "favorite");
    EXPECT_EQ(reading().data(), (Rows{{5, 0, 1234}})) << "counted again after the session closed";
}

// The "view" event needs event statistics; the session above allows only reading rows.
TEST_F(ReadingStatisticsTest, TheViewEventGoesToTheEventQueue) {
    openSession("sess-2", {true, true, false});
    auto feed = std::make_shared<FeedStories>();
    feed->id = 77;
    reading().addImpression("1234", feed, "list");
    reading().addImpression("1234", feed, "list");
    reading().addImpression("+5", nullptr, "next");
    ASSERT_TRUE(stat.waitForRequests(2));
    const auto sent = statRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/stat/view");
    EXPECT_EQ(sent[0].query.substr(sent[0].query.find("&u=")), "&u=user-1&f=77&i=1234&w=list");
    EXPECT_EQ(sent[1].query.substr(sent[1].query.find("&u=")), "&u=user-1&f=&i=%2B5&w=next");
}

TEST_F(ReadingStatisticsTest, AFlushSendsTheRowsOnceAsCompactJSON) {
    startReading();
    advance(5.23);
    reading().addSlideEvent(1, "1234", 0);
    reading().addImpression("1234", nullptr, "list");
    reading().flush();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 1; }));
    const auto sent = api.requests("POST", "/v2/session/update");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"data":[[1,0,1234,0,5230],[5,1,1234]]})");
    std::string hash = MD5("[[1,0,1234,0,5230],[5,1,1234]]sess-1");
    for (auto& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(reading().lastDataHash(), hash);
    ASSERT_TRUE(waitFor([] { return reading().lastUpdateTime().has_value(); }));
    const auto before = api.requestCount();
    reading().flush();
    EXPECT_FALSE(api.waitForRequests(before + 1, 0.2)) << "nothing pending, nothing sent";
}

// The closing batch is remembered: the same rows for the same session are not sent again.
TEST_F(ReadingStatisticsTest, ABatchRepeatingTheLastOneForTheSameSessionIsNotSent) {
    reading().addImpression("1234", nullptr, "list");
    reading().stop();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/close").size() == 1; }));
    reading().addImpression("1234", nullptr, "list"); // row index 0 again
    const auto before = api.requestCount();
    reading().flush();
    EXPECT_FALSE(api.waitForRequests(before + 1, 0.2));
    EXPECT_TRUE(reading().data().empty());
}

TEST_F(ReadingStatisticsTest, StopClosesTheSessionAlsoWithoutRows) {
    reading().stop();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/close").size() == 1; }));
    EXPECT_EQ(api.requests("POST", "/v2/session/close")[0].body, R"({"data":[]})");
    EXPECT_EQ(reading().statisticDataIndex(), 0);
}

TEST_F(ReadingStatisticsTest, AFailedUpdateIsSentAgainBeforeNewerRows) {
    api.route("POST", "/v2/session/update",
              std::vector<BackendAnswer>{BackendAnswer::empty(500), BackendAnswer::json({{"status", "ok"}})});
    reading().addImpression("1", nullptr, "list");
    reading().flush();
    ASSERT_TRUE(waitFor([] { return reading().data() == Rows{{5, 0, 1}}; })) << "the rows came back";
    EXPECT_EQ(reading().lastDataHash(), "");
    reading().addImpression("2", nullptr, "list");
    reading().flush();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 2; }));
    EXPECT_EQ(batches("/v2/session/update")[1], (Rows{{5, 0, 1}, {5, 1, 2}}));
}

// Rows go only in the session and for the user they were read in: a failed close loses its
// rows, rows of a session that ended or of another user are dropped (with a log record), and
// rows read while there was no session join their user's next one.
TEST_F(ReadingStatisticsTest, RowsGoOnlyWithTheUserAndSessionTheyWereReadIn) {
    api.route("POST", "/v2/session/close", BackendAnswer::empty(500));
    reading().addImpression("1", nullptr, "list");
    reading().stop();
    // The failure has been handled once the batch's digest is forgotten.
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/close").size() == 1 && reading().lastDataHash().empty(); }));
    EXPECT_TRUE(reading().data().empty()) << "the rows of a failed close end with their session";

    // A failed update of sess-1 comes back as sess-1's rows.
    api.route("POST", "/v2/session/update", BackendAnswer::empty(500));
    reading().addImpression("2", nullptr, "list");
    reading().flush();
    ASSERT_TRUE(waitFor([] { return reading().data() == Rows{{5, 0, 2}}; }));
    api.route("POST", "/v2/session/update", BackendAnswer::json({{"status", "ok"}}));

    // The session goes; user-1 reads on, then user-2 takes over and reads.
    network().setSession(std::nullopt);
    reading().addImpression("3", nullptr, "list");
    network().setSettings(user("user-2"));
    reading().addImpression("4", nullptr, "list");
    const auto before = api.requestCount();
    reading().flush();
    reading().stop();
    EXPECT_FALSE(api.waitForRequests(before + 1, 0.2)) << "without a session nothing is sent";
    EXPECT_EQ(reading().data().size(), 3u);

    openSession("sess-2", {true, false, false});
    reading().flush();
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 2; }));
    EXPECT_EQ(batches("/v2/session/update")[1], (Rows{{5, 2, 4}})) << "only user-2's row";
    const auto sent = api.requests("POST", "/v2/session/update")[1];
    EXPECT_EQ(sent.header("Auth-Session-Id"), "sess-2");
    EXPECT_EQ(sent.header("X-User-id"), "user-2");
    EXPECT_TRUE(reading().data().empty());
    EXPECT_EQ(logger->containing("read by another user or in a session that has ended").size(), 1u);
}

// A batch waiting in the request queue while the user changes still speaks for the session
// it was made for.
TEST_F(ReadingStatisticsTest, AQueuedBatchKeepsItsSessionWhenTheUserChanges) {
    api.route("GET", "/v2/feed/slow", BackendAnswer::json(nlohmann::json::array()));
    api.holdAnswers();
    bool loaded = false;
    network().getFeed("slow", {}, false, [&](NetworkResult) { loaded = true; });
    ASSERT_TRUE(waitFor([this] { return !api.requests("GET", "/v2/feed/slow").empty(); }));
    reading().addImpression("7", nullptr, "list");
    reading().flush(); // waits behind the feed

    network().setSettings(user("user-2"));
    routeSessionOpen("sess-2");
    api.releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    advance(0.5); // time for a session to open, were the batch to wait for one
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 1; }));
    const auto sent = api.requests("POST", "/v2/session/update")[0];
    EXPECT_EQ(batches("/v2/session/update")[0], (Rows{{5, 0, 7}}));
    EXPECT_EQ(sent.header("Auth-Session-Id"), "sess-1");
    EXPECT_EQ(sent.header("X-User-id"), "user-1");
}

TEST_F(ReadingStatisticsTest, AtMostTheNewest10000RowsWait) {
    network().setSession(std::nullopt);
    for (std::size_t i = 0; i <= StatisticService::maxKeptRows; ++i) {
        advance(0.05);
        reading().addSlideEvent(1, "9", 0);
    }
    const auto rows = reading().data();
    ASSERT_EQ(rows.size(), StatisticService::maxKeptRows);
    EXPECT_EQ(rows.front()[1], 1) << "the oldest row was dropped";
    EXPECT_EQ(logger->containing("rows were dropped").size(), 1u);
}

TEST_F(ReadingStatisticsTest, TheTimerSendsEvery15SecondsWhileRowsWait) {
    reading().addImpression("1", nullptr, "list");
    EXPECT_TRUE(reading().isTimerRunning());
    const auto before = api.requestCount();
    advance(14.9);
    EXPECT_FALSE(api.waitForRequests(before + 1, 0.2));
    advance(0.1);
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 1; }));
    EXPECT_FALSE(reading().isTimerRunning()) << "nothing waits any more";

    reading().addImpression("2", nullptr, "list");
    advance(15);
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 2; }));
}

// Resigning active flushes and stops the timer; the time away and a change of the device's date
// do not count into the reading period.
TEST_F(ReadingStatisticsTest, TimeAwayAndDateChangesDoNotCount) {
    startReading();
    advance(0.5);
    reading().addSlideEvent(1, "1", 0);
    post(platform::Application::willResignActiveNotification);
    ASSERT_TRUE(waitFor([this] { return batches("/v2/session/update").size() == 1; }));
    EXPECT_FALSE(reading().isTimerRunning());

    advance(600);
    platform::Clock::shared().jumpVirtualDate(-3600);
    post(platform::Application::didBecomeActiveNotification);
    advance(0.25);
    platform::Clock::shared().jumpVirtualDate(7200);
    advance(0.25);
    reading().addSlideEvent(1, "1", 0);
    EXPECT_EQ(reading().data(), (Rows{{1, 1, 1, 0, 500}}));
    EXPECT_TRUE(reading().isTimerRunning()) << "rows wait again";
}

TEST_F(ReadingStatisticsTest, NothingIsRecordedWhileStatisticsAreOffForTheUser) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"disabled", [this] { entry().setIsStatisticDisabled(true); }},
        {"not allowed by the session", [this] { openSession("sess-2", {false, true, false}); }},
        {"anonymous", [this] {
             entry().setSettings(anonymousUser());
             openSession("sess-2", {true, true, false});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        start();
        openSession("sess-1", {true, false, false});
        c.arrange();
        startReading();
        advance(1);
        reading().addSlideEvent(1, "1", 0);
        reading().addImpression("2", nullptr, "list");
        EXPECT_TRUE(reading().data().empty());
    }
}

} // namespace
} // namespace kestrevane::testing
