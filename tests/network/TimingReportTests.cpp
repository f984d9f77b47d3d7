// Timing reports: their address and query, the session they speak for, what they send and
// what they leave out; and the keys open timings are kept under.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "KestrevaneSDK/network/ProfilingTimingKey.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

// Checks the address of a timing report, the request that carries it and the keys open timings are
// kept under. The first fixture only builds addresses, while the second points the profiling root
// at a local backend and really sends. In both, a report needs settings and a session first, and a
// change of user decides which pair it speaks for. Sessions made by this helper end an hour after
// the test start date, the same date that appears as ts=1772443800 in the addresses. The key test
// needs no service: it passes its own set of open keys through a callback.
Session session(const std::string& id) {
    return Session{id, 3600, static_cast<std::int64_t>(kTestStartDate) + 3600};
}

class TimingReportTest : public NetworkTest {
protected:
    // The region is set statically and outlives a test; the other expected addresses contain c=US,
    // so it is put back after each one.
    void TearDown() override {
        platform::Locale::setCurrentRegionCode("US");
        NetworkTest::TearDown();
    }
    std::string reportURL(const std::string& name, std::int64_t time) {
        auto url = network().profilingReportURL(name, time);
        return url ? url->absoluteString() : "<none>";
    }
};

TEST_F(TimingReportTest, TheQueryNamesSessionUserTimeRegionNameAndDuration) {
    network().setSettings(user("user 1"));
    network().setSession(session("sess-1"));
    platform::Locale::setCurrentRegionCode("DE");
    EXPECT_EQ(reportURL("api_story", 250),
              "https://api.kestrevane.com/profiling/timing?s=sess-1&u=user%201&ts=1772443800&c=DE&n=api_story&v=250");

    // A locale that names no region ("fr"): no "c" pair.
    platform::Locale::setCurrentRegionCode(std::nullopt);
    const char* saved = std::getenv("LC_ALL");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("LC_ALL", "fr", 1);
    // Built while LC_ALL is "fr" but compared only after the variable is restored, so the
    // environment is back whatever the comparison gives.
    const std::string withoutRegion = reportURL("api_story", 0);
    // A variable that was unset has to be unset again; an empty value would not be the same state.
    if (previous) {
        ::setenv("LC_ALL", previous->c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    EXPECT_EQ(withoutRegion,
              "https://api.kestrevane.com/profiling/timing?s=sess-1&u=user%201&ts=1772443800&n=api_story&v=0");
}

// Escaping each value before joining keeps a value from adding pairs: "a&b=c#d" becomes
// a%26b%3Dc%23d, and the "&n=x" inside the name stays part of n. The "/" and "?" of the session id
// remain as they are, since a query may contain both.
TEST_F(TimingReportTest, ValuesAreEscapedOneByOne) {
    network().setSettings(user("a&b=c#d"));
    network().setSession(session("s/1?"));
    EXPECT_EQ(reportURL("page timing&n=x", 7),
              "https://api.kestrevane.com/profiling/timing?s=s/1?&u=a%26b%3Dc%23d&ts=1772443800&c=US&"
              "n=page%20timing%26n%3Dx&v=7");
}

TEST_F(TimingReportTest, TheTestHostServesSandboxNeverTheServiceKeysHost) {
    network().setServiceKey(ServiceKeyMaker::make("127.0.0.1:9"));
    network().setSettings(user("u"));
    network().setSession(session("s"));
    EXPECT_EQ(reportURL("api_like", 1), "https://api.kestrevane.com/profiling/timing?s=s&u=u&ts=1772443800&c=US&n=api_like&v=1");
    network().setSandBox(true);
    EXPECT_EQ(reportURL("api_like", 1),
              "https://api-test.kestrevane.com/profiling/timing?s=s&u=u&ts=1772443800&c=US&n=api_like&v=1");
}

// Walks through the states in which a report has no address: no settings, settings without a
// session, and a session closing before any change of settings.
TEST_F(TimingReportTest, ReportsNeedTheSessionTheySpeakFor) {
    EXPECT_EQ(reportURL("api_story", 1), "<none>");
    network().setSettings(user("old"));
    EXPECT_EQ(reportURL("api_story", 1), "<none>") << "settings without a session";
    network().setSession(session("sess-old"));
    // A closing speaks for the pair from before the last change, so the current session does not
    // serve it.
    EXPECT_EQ(reportURL("api_session_close", 1), "<none>") << "no settings change yet";

    // After a change the closing belongs to the old session and user; other timings to the
    // new ones, which have no session yet.
    network().setSettings(user("new"));
    // The same moment gives two results: the closing gets sess-old and old, while api_story has no
    // address until the new user's session is set.
    EXPECT_EQ(reportURL("api_session_close", 12),
              "https://api.kestrevane.com/profiling/timing?s=sess-old&u=old&ts=1772443800&c=US&n=api_session_close&v=12");
    EXPECT_EQ(reportURL("api_story", 1), "<none>");
    network().setSession(session("sess-new"));
    EXPECT_EQ(reportURL("api_story", 1),
              "https://api.kestrevane.com/profiling/timing?s=sess-new&u=new&ts=1772443800&c=US&n=api_story&v=1");
}

class TimingReportBackendTest : public NetworkBackendTest {
protected:
    void SetUp() override {
        NetworkBackendTest::SetUp();
        // The root ends in a slash and the report's path is added to it, which gives the
        // "/profiling/timing" the backend routes below.
        NetworkServiceTestAccess::setProfilingRoot(backend.baseURL() + "/");
    }
    void TearDown() override {
        // The root is a static override, so left in place it would send the address tests, which
        // expect api.kestrevane.com, to the local backend.
        NetworkServiceTestAccess::setProfilingRoot(std::nullopt);
        NetworkBackendTest::TearDown();
    }
};

// One pass is answered with success and one with a server error; the request sent and the silence
// afterwards must be the same for both.
TEST_F(TimingReportBackendTest, AReportIsOneBarePostWhateverItsAnswer) {
    start(user("user-1"));
    giveSession("sess-secret");
    for (int status : {204, 500}) {
        SCOPED_TRACE(status);
        // Without this the second pass would count the first pass's report and stop waiting before
        // its own arrives.
        backend.clearRequests();
        backend.route("POST", "/profiling/timing", BackendAnswer::empty(status));
        network().sendProfilingData("api_story", 250);
        ASSERT_TRUE(backend.waitForRequests(1));

        const auto sent = *backend.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/profiling/timing");
        EXPECT_EQ(sent.queryValue("s"), "sess-secret");
        EXPECT_EQ(sent.queryValue("u"), "user-1");
        EXPECT_EQ(sent.queryValue("n"), "api_story");
        EXPECT_EQ(sent.queryValue("v"), "250");
        EXPECT_EQ(sent.body, "");
        EXPECT_EQ(sent.header("User-Agent"), NetworkService::userAgent());
        // The session and user travel in the query alone; none of these headers may go along with
        // a report.
        for (const char* absent : {"Authorization", "Auth-Session-Id", "X-User-id", "X-Device-Id", "Accept-Language",
                                   "X-Request-id", "X-App-Package-Id"}) {
            EXPECT_EQ(sent.header(absent), std::nullopt) << absent;
        }
    }
    // The answers change nothing and are told to nobody.
    platform::MainQueue::shared().runFor(0.2);
    EXPECT_TRUE(events.entries().empty());
    EXPECT_TRUE(failures.empty());

    // The log shows the request without the session id.
    std::vector<std::string> logged;
    for (const auto& record : logger->records()) {
        if (record.data.function == "sendProfilingData(name:time:)" && record.cURL) logged.push_back(*record.cURL);
    }
    // One record for each of the two statuses. It is an assertion because the checks below index
    // the list.
    ASSERT_EQ(logged.size(), 2u);
    // Only the session's value is replaced; the user id stays readable in the log.
    EXPECT_NE(logged[0].find("profiling/timing?s=<redacted>&u=user-1"), std::string::npos) << logged[0];
    EXPECT_EQ(logged[0].find("sess-secret"), std::string::npos);
    EXPECT_EQ(logged[0].find("Authorization"), std::string::npos);
}

// A key is the kind's name and the date in whole seconds, with a counter from 2 upwards when that
// key is already open.
TEST(ProfilingTimingKey, KeysAreUniqueWithinOneSecond) {
    std::set<std::string> open;
    auto isOpen = [&](const std::string& key) { return open.count(key) > 0; };
    auto take = [&](int kind, std::optional<std::string> name, double date) {
        // The function only proposes a key; putting it in the set is left to the caller, and that
        // is what makes the next call in the same second avoid it.
        auto key = profilingTimingKey(kind, name, date, isOpen);
        if (key) open.insert(*key);
        return key.value_or("<none>");
    };
    EXPECT_EQ(take(TimingKind::apiStory, std::nullopt, kTestStartDate + 0.25), "api_story_1772443800");
    // 1772443800.25 and 1772443800.75 are both cut to 1772443800, so the second key needs the
    // suffix _2.
    EXPECT_EQ(take(TimingKind::apiStory, std::nullopt, kTestStartDate + 0.75), "api_story_1772443800_2");
    // A kind with a name of its own ignores the name passed in.
    EXPECT_EQ(take(TimingKind::apiStory, "ignored", kTestStartDate), "api_story_1772443800_3");
    EXPECT_EQ(take(TimingKind::apiStory, std::nullopt, kTestStartDate + 1), "api_story_1772443801");
    open.erase("api_story_1772443800");
    // The plain key is tried first, so it is used again once freed, even though _2 and _3 are
    // still open.
    EXPECT_EQ(take(TimingKind::apiStory, std::nullopt, kTestStartDate), "api_story_1772443800") << "freed again";
    EXPECT_EQ(take(TimingKind::named, "page_load", kTestStartDate), "page_load_1772443800");
    // The named kind depends on the caller's name: a missing or empty one gives no key at all.
    EXPECT_EQ(take(TimingKind::named, std::nullopt, kTestStartDate), "<none>");
    EXPECT_EQ(take(TimingKind::named, "", kTestStartDate), "<none>");
    // A null callback is accepted, and the key then comes without a suffix.
    EXPECT_EQ(profilingTimingKey(TimingKind::apiLike, std::nullopt, kTestStartDate, nullptr), "api_like_1772443800");

    EXPECT_EQ(TimingKind::name(TimingKind::apiSessionOpen), "api_session_open");
    EXPECT_EQ(TimingKind::name(TimingKind::editorGetUploadServer), "editor_get_upload_server");
    // The named kind has no fixed name and answers with an empty string, just as an unknown number
    // such as -1 does.
    EXPECT_EQ(TimingKind::name(TimingKind::named), "");
    EXPECT_EQ(TimingKind::name(-1), "");
}

} // namespace
} // namespace kestrevane::testing
