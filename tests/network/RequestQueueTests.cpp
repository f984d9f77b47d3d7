// The request queue against the local backend: the session gate, the library's headers, the
// session-opening request, closing requests and the queue's refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/TestCertificates.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

const char* kFeatures =
    "animation,data,deeplink,webp,placeholder,resetTimers,gameReader,swipeUpItems,sendApi,imgPlaceholder,assets,vod,"
    "closeStoryApi,slideTimerEndApi";
const char* kOpenTarget =
    "/v2/session/open?expand=cache&fields=session%2Cserver_timestamp%2Cplaceholders%2Cimage_placeholders%2C"
    "is_allow_profiling%2Cis_allow_statistic_v1%2Cis_allow_statistic_v2%2Cis_allow_ugc%2Ccache%2C"
    "preview_aspect_ratio%2CpreloadGame&format=json";

class OpenReader : public ReaderProtocol {
public:
    bool isOpened() const override { return true; }
    std::string feed() const override { return "feed"; }
    void closeForAPI(std::function<void()> completion) override { completion(); }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
    void closeThenShowSingleFromHost(const std::string&, std::optional<PanelSettings>) override {}
};

class RequestQueueTest : public NetworkBackendTest {
protected:
    std::shared_ptr<TaskProbe> queueFeed(const std::string& feed, std::optional<RequestParameters> extra = {}) {
        RequestParameters parameters = extra.value_or(RequestParameters{});
        parameters["feedID"] = feed;
        return queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get, parameters, feed);
    }
    std::shared_ptr<TaskProbe> queueClose() {
        return queueTask(NetworkServiceAPI::sessionClose, NetworkServiceMethod::post, RequestParameters{}, "close",
                         nlohmann::ordered_json{{"data", nlohmann::ordered_json::array()}});
    }
    static std::optional<std::string> header(const RecordedRequest& request, const char* name) {
        return request.header(name);
    }
    // A new URL session: no idle kept-alive connection is reused (a client retries a request
    // once when such a connection turns out to be closed, which would hide a dropped answer).
    void freshConnections() { network().setCABundlePath(backend.caBundlePath()); }
};

TEST_F(RequestQueueTest, FeedWaitsForTheSessionThenGoesWithTheLibraryHeaders) {
    routeSession();
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText(R"({"stories":[]})"));
    start(user("user 1", "signature", "de"));
    auto feed = queueFeed("main", RequestParameters{{"tags", "a,b"}});

    platform::MainQueue::shared().runUntilIdle();
    advance(0.005);
    EXPECT_EQ(events.count("post:CreateRequest"), 0u) << "nothing goes out before the gate's opening";
    EXPECT_EQ(network().queuedTaskCount(), 1u);
    advance(0.005);
    EXPECT_EQ(events.count("post:CreateRequest"), 1u);
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));

    EXPECT_EQ(feed->body(), R"({"stories":[]})");
    EXPECT_EQ(feed->task->state, TaskState::complete);
    EXPECT_EQ(events.matching("post:"), (std::vector<std::string>{"post:CreateRequest", "post:AppendResponse",
                                                                  "post:CreateRequest", "post:AppendResponse"}));
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target(), kOpenTarget);
    const auto& sent = requests[1];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target(), "/v2/feed/main?format=json&tags=a%2Cb");
    EXPECT_EQ(header(sent, "User-Agent"), NetworkService::userAgent());
    EXPECT_EQ(header(sent, "Accept-Language"), "de");
    EXPECT_EQ(header(sent, "Content-Type"), "application/json");
    EXPECT_EQ(header(sent, "Accept"), "application/json");
    EXPECT_EQ(header(sent, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(sent, "Authorization"), "Bearer " + serviceKey());
    EXPECT_EQ(header(sent, "X-App-Package-Id"), kBundleID);
    EXPECT_EQ(header(sent, "X-Device-Id"), kDeviceID);
    EXPECT_EQ(header(sent, "Auth-Session-Id"), "sess-7F3A-01");
    EXPECT_EQ(sentHeader("/v2/feed/main", "X-User-id"), "user%201");

    // The request log pairs each answer with its request; neither id is the "X-Request-id".
    auto created = notifications->posts(RequestLogNames::CreateRequest);
    auto answered = notifications->posts(RequestLogNames::AppendResponse);
    ASSERT_EQ(created.size(), 2u);
    ASSERT_EQ(answered.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto id = platform::userInfoValue<std::string>(created[i].userInfo, "requestID");
        ASSERT_TRUE(id && platform::UUID::fromString(*id));
        EXPECT_EQ(platform::userInfoValue<std::string>(answered[i].userInfo, "requestID"), id);
        EXPECT_EQ(platform::userInfoValue<int>(created[i].userInfo, "dataType"), 1);
        EXPECT_NE(header(requests[i], "X-Request-id"), id);
        EXPECT_TRUE(platform::UUID::fromString(header(requests[i], "X-Request-id").value_or("")));
        auto response = platform::userInfoValue<std::optional<platform::HTTPURLResponse>>(answered[i].userInfo, "response");
        ASSERT_TRUE(response && *response);
        EXPECT_EQ((*response)->statusCode, 200);
    }

    // The session answer reached the client and the entry object.
    EXPECT_EQ(network().session()->id, "sess-7F3A-01");
    EXPECT_EQ(entry().defaultPlaceholders(), (Settings::Table{{"city", "Lisbon"}, {"username", "Reader"}}));
    EXPECT_EQ(entry().defaultImagesPlaceholders(),
              (Settings::Table{{"avatar", backend.baseURL() + "/media/avatar.png"}}));
    EXPECT_FLOAT_EQ(entry().projectRatio.load(), 0.75f);
    EXPECT_TRUE(entry().allowUGC.load());
    EXPECT_TRUE(events.matching("event:").empty());
}

TEST_F(RequestQueueTest, SessionOpeningRequestByteForByte) {
    routeSession();
    start(user("u-42", "sig-9"));
    giveSession("existing");
    ContinuationProbe opened;
    SessionService::openSession(opened.continuation());
    ASSERT_TRUE(waitFor([&] { return !opened.calls.empty(); }));
    EXPECT_EQ(opened.calls[0], std::make_pair(true, std::optional<std::string>()));

    auto sent = requestsTo("/v2/session/open");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target(), kOpenTarget);
    EXPECT_EQ(sent[0].body, std::string(R"({"platform":"ios","features":")") + kFeatures +
                                R"(","user_sign":"sig-9","user_id":"u-42","device_id":")" + kDeviceID + R"("})");
    EXPECT_FALSE(sent[0].header("Auth-Session-Id")) << "an opening never names a session";
    EXPECT_EQ(sent[0].header("X-User-id"), "u-42");
}

TEST_F(RequestQueueTest, SessionOpeningBodyVariants) {
    struct Case {
        const char* name;
        Settings settings;
        bool deviceIDs;
        std::string expected;
    };
    Settings anonymousSigned = anonymousUser();
    anonymousSigned.sign = "s";
    const std::string head = std::string(R"({"platform":"ios","features":")") + kFeatures + R"(")";
    const std::vector<Case> cases = {
        {"anonymous", anonymousUser(), true, head + R"(,"anonymous":true})"},
        {"anonymous with a signature", anonymousSigned, true, head + R"(,"user_sign":"s","anonymous":true})"},
        {"device ids off", user("u"), false, head + R"(,"user_id":"u"})"},
        {"empty user id and signature", user("", ""), true,
         head + R"(,"user_sign":"","user_id":"","device_id":")" + kDeviceID + R"("})"},
    };
    for (const auto& c : cases) {
        entry().isDeviceIDEnabled = c.deviceIDs;
        EXPECT_EQ(NetworkService::sessionOpenBody(c.settings).dump(), c.expected) << c.name;
    }
}

TEST_F(RequestQueueTest, HeaderMatrix) {
    backend.route("GET", RouteMatch::prefix("/v2/feed/"), BackendAnswer::jsonText("{}"));
    struct Case {
        const char* name;
        Settings settings;
        bool deviceIDs;
        std::optional<std::string> deviceHeader;
        std::optional<std::string> userHeader;
    };
    const std::vector<Case> cases = {
        {"regular", user("u 1"), true, kDeviceID, "u%201"},
        {"device ids off", user("u 1"), false, std::nullopt, "u%201"},
        {"anonymous", anonymousUser(), true, std::nullopt, std::nullopt},
        {"non-ASCII user id", user("Jörg"), true, kDeviceID, "J%C3%B6rg"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entry().isDeviceIDEnabled = c.deviceIDs;
        start(c.settings);
        giveSession("s-" + std::to_string(round));
        auto probe = queueFeed("f" + std::to_string(round));
        ASSERT_TRUE(waitFor([&] { return probe->done(); }));
        auto sent = requestsTo("/v2/feed/f" + std::to_string(round));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("X-Device-Id"), c.deviceHeader);
        EXPECT_EQ(sentHeader("/v2/feed/f" + std::to_string(round), "X-User-id"), c.userHeader);
        EXPECT_EQ(sent[0].header("Auth-Session-Id"), "s-" + std::to_string(round));
        ++round;
    }
}

TEST_F(RequestQueueTest, ClosingAfterADeferredChangeSpeaksForTheOldSession) {
    backend.route("POST", "/v2/session/close", BackendAnswer::jsonText("{}"));
    backend.route("GET", "/v2/game/preload", BackendAnswer::jsonText("[]"));
    start(user("old user"));
    giveSession("old-session");
    auto reader = std::make_shared<OpenReader>();
    entry().singleReader = reader;
    network().setSettings(user("new-user"));
    ASSERT_TRUE(network().deferredSettingsAndSession());
    entry().singleReader.reset();

    // Closing and game preloading go out without a session.
    auto close = queueClose();
    auto preload = queueTask(NetworkServiceAPI::gamePreload, NetworkServiceMethod::get, RequestParameters{}, "preload");
    ASSERT_TRUE(waitFor([&] { return close->done() && preload->done(); }));
    auto sent = requestsTo("/v2/session/close");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Auth-Session-Id"), "old-session");
    EXPECT_EQ(sentHeader("/v2/session/close", "X-User-id"), "old%20user");
    EXPECT_FALSE(network().deferredSettingsAndSession()) << "the next request built forgets the kept settings";
    auto preloaded = requestsTo("/v2/game/preload");
    ASSERT_EQ(preloaded.size(), 1u);
    EXPECT_FALSE(preloaded[0].header("Auth-Session-Id"));
    EXPECT_EQ(preloaded[0].header("X-User-id"), "new-user");
}

TEST_F(RequestQueueTest, ClosingKeepsTheSessionItWasQueuedFor) {
    // Only this test's own close: the reading statistics would close the old session too.
    ScopedService<ReadingStatistics> noReadingStatistics{std::make_shared<ReadingStatisticsStub>()};
    backend.route("GET", "/v2/feed/slow", BackendAnswer::jsonText("{}").withDelay(0.3));
    backend.route("POST", "/v2/session/close", BackendAnswer::jsonText("{}"));
    start(user("u1"));
    giveSession("s1");
    auto slow = queueFeed("slow");
    auto close = queueClose();
    // While the feed is in flight the user changes and a new session opens.
    network().setSettings(user("u2"));
    giveSession("s2");
    ASSERT_TRUE(waitFor([&] { return slow->done() && close->done(); }));
    auto sent = requestsTo("/v2/session/close");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Auth-Session-Id"), "s1");
    EXPECT_EQ(sent[0].header("X-User-id"), "u1");
}

TEST_F(RequestQueueTest, OpeningsAskedTwiceSendOneRequestAndTellBoth) {
    routeSession(BackendAnswer::jsonText(sessionAnswerText()).withDelay(0.2));
    start(user("u"));
    ContinuationProbe first;
    ContinuationProbe second;
    bool hostCalled = false;
    SessionService::openSession(first.continuation());
    SessionService::openSession(second.continuation());
    SessionService::getSession([&] { hostCalled = true; });
    ASSERT_TRUE(waitFor([&] { return !first.calls.empty() && !second.calls.empty() && hostCalled; }));
    EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), 1u);
    EXPECT_EQ(first.calls, second.calls);
    EXPECT_TRUE(first.calls[0].first);
    EXPECT_EQ(network().queuedTaskCount(), 0u);
}

TEST_F(RequestQueueTest, ARequestQueuedBehindAHostOpeningGoesOnWhenItIsAnswered) {
    routeSession();
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(user("u"));
    backend.holdAnswers();
    ContinuationProbe opener;
    SessionService::openSession(opener.continuation());
    ASSERT_TRUE(waitFor([&] { return backend.requestCount() == 1; }));
    auto feed = queueFeed("main");  // joins while the opening is in flight
    backend.releaseAnswers();
    ASSERT_TRUE(waitFor([&] { return feed->done(); })) << "the feed stayed queued behind the opening";
    EXPECT_TRUE(feed->succeeded());
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_TRUE(opener.calls[0].first);
    EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), 1u);
}

TEST_F(RequestQueueTest, TasksThatCannotBeSentFailAndTheQueueMovesOn) {
    start(user("u"));
    giveSession();
    // A value that is not UTF-8 gives no URL; a removed key gives no "Authorization".
    auto unbuildable = queueFeed("x", RequestParameters{{"q", std::string("\xff\xfe")}});
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(unbuildable->done());
    EXPECT_EQ(unbuildable->error(), NetworkError::task());

    network().setServiceKey(std::nullopt);
    giveSession();
    auto keyless = queueFeed("y");
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(keyless->done());
    EXPECT_EQ(keyless->error(), NetworkError::serviceKey());
    EXPECT_EQ(network().queuedTaskCount(), 0u);
    EXPECT_FALSE(network().performTask());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(RequestQueueTest, SessionPastItsLifetimeIsRenewedBeforeSending) {
    routeSession();
    backend.route("GET", RouteMatch::prefix("/v2/feed/"), BackendAnswer::jsonText("{}"));
    start(user("u"));
    const auto now = static_cast<std::int64_t>(kTestStartDate);

    // A session without a stated lifetime is used as it is.
    network().setSession(Session{"open-ended", 0, now});
    auto first = queueFeed("a");
    ASSERT_TRUE(waitFor([&] { return first->done(); }));
    EXPECT_EQ(requestsTo("/v2/feed/a")[0].header("Auth-Session-Id"), "open-ended");

    network().setSession(Session{"stale", 60, now});
    auto second = queueFeed("b");
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(network().hasSession());
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return second->done(); }));
    EXPECT_EQ(requestsTo("/v2/feed/b")[0].header("Auth-Session-Id"), "sess-7F3A-01");
}

TEST_F(RequestQueueTest, ThreeFailedOpeningTransportsEndTheAttempts) {
    routeSession(BackendAnswer::dropped());
    start(user("u"));
    auto feed = queueFeed("main");
    advance(0.01);
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return answersFor("/v2/session/open") == attempt; })) << attempt;
        ASSERT_TRUE(advanceToJustBefore("/v2/session/open", attempt, 2.0));
        EXPECT_EQ(network().sessionRetry(), static_cast<std::int64_t>(attempt - 1));
        EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), attempt) << "resent only after 2 s";
        advance(0.05);
    }
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(feed->done());
    // The waiting request fails with the last opening's transport failure.
    ASSERT_TRUE(feed->error());
    EXPECT_EQ(feed->error()->kind, NetworkError::Kind::task);
    ASSERT_TRUE(feed->error()->transportError);
    EXPECT_EQ(feed->error()->transportError->code, platform::URLError::Code::networkConnectionLost);
    EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), 3u);
    // The report is the fixed text; each attempt's log line says what the transport met.
    EXPECT_EQ(events.matching("post:SessionFailure"), (std::vector<std::string>{"post:SessionFailure:Open session failure"}));
    EXPECT_EQ(events.matching("event:"), (std::vector<std::string>{"event:sessionFailure:Open session failure"}));
    std::size_t attemptLines = 0;
    for (const auto& record : logger->records()) {
        const std::string line = "Failed to execute request. Stats code: 0 (connection lost: The network connection was lost.";
        if (record.error && record.error->rfind(line, 0) == 0) ++attemptLines;
    }
    EXPECT_EQ(attemptLines, 3u);
    EXPECT_TRUE(events.matching("post:RequestFailure").empty());
    EXPECT_EQ(network().queuedTaskCount(), 0u);

    // An ordinary request resets the count: the next opening goes out again.
    routeSession();
    backend.route("GET", "/v2/feed/again", BackendAnswer::jsonText("{}"));
    auto again = queueFeed("again");
    EXPECT_EQ(network().sessionRetry(), 0);
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return again->done(); }));
    EXPECT_TRUE(again->succeeded());
}

// A port of this machine on which nothing listens (one the system just handed out and took back).
int closedLocalPort() {
    const int socketFD = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (socketFD >= 0 && ::bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (socketFD >= 0) ::close(socketFD);
    return port;
}

// An opening that cannot reach the server is reported with the fixed text; why it failed
// (TLS, DNS, connection) is in the log line of each attempt and in the error of the request
// that waited for it.
TEST_F(RequestQueueTest, AFailedOpeningIsReportedByItsTextAndLogsWhy) {
    char folder[] = "/tmp/kestrevane-other-ca-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // A CA of its own key and name, which did not sign the backend's certificate.
    const auto otherCA = TestCertificates::generate(folder, TestCertificates::KeyType::ec,
                                                    TestCertificates::LeafKind::caSigned,
                                                    TestCertificates::Authority::unrelated);
    const int port = closedLocalPort();
    ASSERT_GT(port, 0);
    struct Case {
        std::string name;
        std::optional<std::string> caBundle; // the backend's CA when absent
        std::string host;                   // the backend's when empty
        std::string cause;                  // the start of the cause in each attempt's log line
        std::string detail;                 // a text the log line holds
    };
    const std::vector<Case> cases = {
        {"a CA that did not sign the server", otherCA.caBundlePath(), "", "TLS error: ", "certificate"},
        {"a CA bundle that is not there", std::string(folder) + "/missing.pem", "", "TLS error: ", "missing.pem"},
        {"nothing listens on the port", std::nullopt, "127.0.0.1:" + std::to_string(port), "connection failed: ",
         "refused"},
        {"an unknown host", std::nullopt, "nowhere.invalid", "DNS error: ", "nowhere.invalid"},
    };
    routeSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network().setCABundlePath(c.caBundle.value_or(backend.caBundlePath()));
        start(user("u"));
        if (!c.host.empty()) network().setServiceKey(ServiceKeyMaker::make(c.host));
        resetLogs();
        const auto firstRecord = logger->records().size();
        auto feed = queueFeed("main");
        advance(0.01);
        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            ASSERT_TRUE(waitFor([&] { return answersFor("/v2/session/open") == attempt; })) << attempt;
            ASSERT_TRUE(advanceToJustBefore("/v2/session/open", attempt, 2.0));
            advance(0.05);
        }
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_TRUE(feed->done());
        EXPECT_EQ(events.matching("post:SessionFailure:"), std::vector<std::string>{"post:SessionFailure:Open session failure"});
        EXPECT_EQ(events.matching("event:sessionFailure:"),
                  std::vector<std::string>{"event:sessionFailure:Open session failure"});
        // Each attempt's log line says what the transport met.
        std::vector<std::string> lines;
        const auto records = logger->records();
        for (std::size_t i = firstRecord; i < records.size(); ++i) {
            if (records[i].error && records[i].error->rfind("Failed to execute request.", 0) == 0) lines.push_back(*records[i].error);
        }
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.rfind("Failed to execute request. Stats code: 0 (" + c.cause, 0), 0u) << line;
            EXPECT_NE(line.find(c.detail), std::string::npos) << line;
        }
        // The request that waited for the session fails with the transport's failure, as the
        // client keeps it.
        ASSERT_TRUE(feed->error());
        EXPECT_EQ(*feed->error(), NetworkError::task());
        ASSERT_TRUE(feed->error()->transportError);
        EXPECT_EQ(lines.back(), FailureReports::transportLogText(*feed->error()));
        ASSERT_TRUE(network().sessionOpenFailure());
        EXPECT_EQ(network().sessionOpenFailure()->transportError, feed->error()->transportError);
        EXPECT_EQ(backend.requestCount(), 0u) << "no opening reached the backend";
    }
    network().setCABundlePath(backend.caBundlePath());
    std::filesystem::remove_all(folder);

    // A session that opens forgets the failure.
    start(user("u"));
    backend.route("GET", "/v2/feed/open", BackendAnswer::jsonText("{}"));
    auto opened = queueFeed("open");
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return opened->done(); }));
    EXPECT_EQ(network().sessionOpenFailure(), std::nullopt);
}

TEST_F(RequestQueueTest, MissingSettingsAreRetriedOnceAfterHalfASecond) {
    start(std::nullopt);
    auto feed = queueFeed("main");
    advance(0.01);
    EXPECT_TRUE(events.matching("post:SessionFailure").empty()) << "a missing-settings failure is silent";
    EXPECT_FALSE(feed->done());
    advance(0.49);
    EXPECT_TRUE(events.matching("post:SessionFailure").empty());
    advance(0.02);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(events.matching("post:SessionFailure"),
              (std::vector<std::string>{"post:SessionFailure:Open session failure"}));
    EXPECT_EQ(events.matching("event:"),
              (std::vector<std::string>{"event:sessionFailure:Open session failure"}));
    ASSERT_TRUE(feed->done());
    EXPECT_EQ(feed->error(), NetworkError::task());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(RequestQueueTest, SettingsArrivingBeforeTheRetryOpenTheSession) {
    routeSession();
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(std::nullopt);
    auto feed = queueFeed("main");
    advance(0.01);
    network().setSettings(user("late"));
    advance(0.5);
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_TRUE(feed->succeeded());
    EXPECT_TRUE(events.matching("post:SessionFailure").empty());
}

TEST_F(RequestQueueTest, AnOpeningAnsweredForAnotherUserIsDiscarded) {
    routeSession(BackendAnswer::jsonText(sessionAnswerText()).withDelay(0.3));
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(user("first"));
    auto feed = queueFeed("main");
    advance(0.01);
    ASSERT_EQ(createdRequestIDs("/v2/session/open").size(), 1u);
    network().setSettings(user("second"));
    // The discarded answer still lets the queue go on: a new opening is scheduled.
    ASSERT_TRUE(waitFor([&] { return answersFor("/v2/session/open") == 1; }));
    ASSERT_TRUE(waitForTimedWork());
    EXPECT_FALSE(network().hasSession());
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_TRUE(feed->succeeded());
    auto openings = requestsTo("/v2/session/open");
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_NE(openings[1].body.find(R"("user_id":"second")"), std::string::npos);
    EXPECT_TRUE(events.matching("event:").empty());
}

// The session the backend opens is named after the user of the request's body.
BackendAnswer sessionOfBodyUser(const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string userID = body.is_object() ? body.value("user_id", std::string("?")) : std::string("?");
    return BackendAnswer::json({{"session", {{"id", "sess-" + userID}, {"expire_in", 3600}}}});
}

// Every opening names one user: its body's "user_id" and its "X-User-id" header agree.
void expectOpeningsNameOneUser(const std::vector<RecordedRequest>& openings) {
    for (const auto& opening : openings) {
        const auto body = nlohmann::json::parse(opening.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << opening.body;
        EXPECT_EQ(opening.header("X-User-id"), std::optional<std::string>(body.value("user_id", std::string())))
            << opening.body;
    }
}

// An opening queued behind a request in flight, and a change of user before it is sent: it is
// not sent (nothing goes out for a user the client no longer has); its opener hears once, and
// the next request gets a session of the new user, whose opening names that user in header and
// body alike.
TEST_F(RequestQueueTest, AnOpeningQueuedBeforeAUserChangeIsNotSent) {
    backend.route("POST", "/v2/session/open", LocalBackend::Handler(sessionOfBodyUser));
    backend.route("GET", "/v2/feed/held", BackendAnswer::jsonText("{}"));
    backend.route("GET", "/v2/feed/after", BackendAnswer::jsonText("{}"));
    backend.route("POST", "/v2/session/close", BackendAnswer::jsonText("{}"));
    start(user("first"));
    giveSession("sess-given");
    backend.holdAnswers();
    auto held = queueFeed("held");
    ASSERT_TRUE(backend.waitForRequests(1));
    ContinuationProbe opener;
    SessionService::openSession(opener.continuation());  // made for "first", waits for the runner
    network().setSettings(user("second"));
    auto after = queueFeed("after");
    backend.releaseAnswers();

    ASSERT_TRUE(waitFor([&] { return held->done() && !opener.calls.empty(); }));
    // The old user's reading statistics close its session; then the gate opens one for the new
    // user.
    ASSERT_TRUE(waitForTimedWork());
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return after->done(); }));
    EXPECT_TRUE(after->succeeded());
    EXPECT_EQ(opener.calls.size(), 1u);
    const auto openings = requestsTo("/v2/session/open");
    ASSERT_EQ(openings.size(), 1u) << "the old user's opening was sent";
    EXPECT_NE(openings[0].body.find(R"("user_id":"second")"), std::string::npos);
    expectOpeningsNameOneUser(openings);
    const auto feed = requestsTo("/v2/feed/after");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].header("Auth-Session-Id"), std::optional<std::string>("sess-second"));
    EXPECT_EQ(feed[0].header("X-User-id"), std::optional<std::string>("second"));
}

// An opening under way when the user changes, and it fails: however it fails, it is not sent
// again and its failure is not the new user's. The request queued since goes out under a
// session opened for the new user; the opener hears once.
class StaleOpeningFailureTest : public RequestQueueTest, public ::testing::WithParamInterface<const char*> {
protected:
    static BackendAnswer failure(const std::string& name) {
        if (name == "server error") return BackendAnswer::text("down", "text/plain", 500);
        if (name == "failed dependency") return BackendAnswer::empty(424);
        return BackendAnswer::dropped();
    }
};

TEST_P(StaleOpeningFailureTest, LeavesTheNewUsersRequestsQueued) {
    const BackendAnswer failing = failure(GetParam());
    backend.route("POST", "/v2/session/open", LocalBackend::Handler([failing](const RecordedRequest& request) {
                      return request.body.find(R"("user_id":"first")") != std::string::npos ? failing
                                                                                           : sessionOfBodyUser(request);
                  }));
    backend.route("GET", "/v2/feed/after", BackendAnswer::jsonText("{}"));
    backend.route("POST", "/v2/session/close", BackendAnswer::jsonText("{}"));
    start(user("first"));
    giveSession("sess-given");
    backend.holdAnswers();
    ContinuationProbe opener;
    SessionService::openSession(opener.continuation());  // made for "first", sent at once
    ASSERT_TRUE(backend.waitForRequests(1));
    network().setSettings(user("second"));
    auto after = queueFeed("after");
    backend.releaseAnswers();

    // Whatever the clock holds (a resend, the gate's delay) is let run until the request is done.
    for (int step = 0; step < 20 && !after->done(); ++step) {
        waitFor([&] { return after->done() || nextTimedWork().has_value(); });
        if (!after->done()) advance(2.5);
    }
    ASSERT_TRUE(after->done());
    EXPECT_TRUE(after->succeeded()) << "the old user's failed opening dropped the new user's request";
    EXPECT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), 2u) << "the old user's opening was sent again";
    const auto feed = requestsTo("/v2/feed/after");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].header("Auth-Session-Id"), std::optional<std::string>("sess-second"));
    EXPECT_EQ(feed[0].header("X-User-id"), std::optional<std::string>("second"));
}

INSTANTIATE_TEST_SUITE_P(Failures, StaleOpeningFailureTest,
                         ::testing::Values("server error", "failed dependency", "dropped connection"));

// Another thread changes the user while the answer of an opening is being applied (held there
// by the profiling switch, the first thing the answer sets): the old user's session is not
// kept for the new user; the waiting request goes out under a session opened for the new one.
TEST_F(RequestQueueTest, AUserChangeWhileAnOpeningIsAppliedNeverLendsTheOldSession) {
    auto profiling = std::make_shared<ProfilingStub>();
    ScopedService<Profiling> registered{profiling};
    bool changed = false;
    profiling->onSetNeedProfiling = [&](bool) {
        if (std::exchange(changed, true)) return;
        std::thread([this] { entry().setSettings(user("second")); }).join();
    };
    backend.route("POST", "/v2/session/open", LocalBackend::Handler(sessionOfBodyUser));
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(user("first"));
    auto feed = queueFeed("main");
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return changed; }));
    // The discarded answer lets the queue go on: the gate opens a session for "second" (a
    // session kept from the answer would have let the feed go at once).
    ASSERT_TRUE(waitFor([&] { return feed->done() || nextTimedWork().has_value(); }));
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_TRUE(feed->succeeded());
    const auto sent = requestsTo("/v2/feed/main");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Auth-Session-Id"), std::optional<std::string>("sess-second"));
    EXPECT_EQ(sent[0].header("X-User-id"), std::optional<std::string>("second"));
    ASSERT_EQ(requestsTo("/v2/session/open").size(), 2u);
    expectOpeningsNameOneUser(requestsTo("/v2/session/open"));
    ASSERT_TRUE(network().identifiedSession());
    EXPECT_EQ(network().identifiedSession()->session.id, "sess-second");
}

TEST_F(RequestQueueTest, TooManyRequestsToTheOpeningAreWaitedOutBeforeTheNextOpening) {
    routeSession(BackendAnswer::text("busy", "text/plain", 429).withHeader("Retry-After", "7"));
    start(user("u"));
    ContinuationProbe host;
    SessionService::openSession(host.continuation());
    auto feed = queueFeed("main");  // waits behind the opening
    for (std::size_t answer = 1; answer <= 2; ++answer) {
        ASSERT_TRUE(waitFor([&] { return answersFor("/v2/session/open") == answer; })) << answer;
        ASSERT_TRUE(advanceToJustBefore("/v2/session/open", answer, 7.0));
        EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), answer) << "sent again only after Retry-After";
        advance(0.05);
    }
    // The third 429 ends this opening; its opener hears of the failure. The feed, first in the
    // queue now, needs a session: the gate opens one only once the server's wait is over.
    ASSERT_TRUE(waitFor([&] { return answersFor("/v2/session/open") == 3 && !host.calls.empty(); }));
    EXPECT_FALSE(host.calls[0].first);
    EXPECT_EQ(events.count("post:RequestFailure"), 3u);
    ASSERT_TRUE(advanceToJustBefore("/v2/session/open", 3, 7.0));
    EXPECT_EQ(createdRequestIDs("/v2/session/open").size(), 3u) << "no opening inside the Retry-After";
    EXPECT_FALSE(feed->done());
    advance(0.05);
    ASSERT_TRUE(waitFor([&] { return createdRequestIDs("/v2/session/open").size() == 4; }));
}

TEST_F(RequestQueueTest, AnonymousOpeningsPassTheIdentityCheckOnlyWhileStillAnonymous) {
    // The answer is applied while the settings are still anonymous ("KSV_ANONYMOUS").
    routeSession();
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(anonymousUser());
    auto feed = queueFeed("main");
    advance(0.01);
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_TRUE(feed->succeeded());
    EXPECT_TRUE(network().hasSession());
    EXPECT_EQ(requestsTo("/v2/session/open").front().body.find("user_id"), std::string::npos);

    // In anonymous mode the check asks for the anonymous user id, whatever the body says: an
    // answer that arrives while the settings name a user gives no session and is reported,
    // though it was made for the settings of then.
    start(user("u"));
    network().setSession(std::nullopt);
    backend.clearRequests();
    resetLogs();
    entry().isAnonymous = true;
    ContinuationProbe opener;
    SessionService::openSession(opener.continuation());
    ASSERT_TRUE(waitFor([&] { return !opener.calls.empty(); }));
    entry().isAnonymous = false;
    EXPECT_NE(requestsTo("/v2/session/open").front().body.find(R"("user_id":"u")"), std::string::npos);
    EXPECT_EQ(opener.calls[0], (std::pair<bool, std::optional<std::string>>{false, "task"}));
    EXPECT_FALSE(network().hasSession());
    EXPECT_EQ(events.matching("post:SessionFailure"), (std::vector<std::string>{"post:SessionFailure:Open session failure"}));
}

TEST_F(RequestQueueTest, RefusedGateOpeningsDropTheQueueWithAnError) {
    start(user("u"));
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    auto first = queueFeed("a");
    auto second = queueFeed("b");
    advance(0.01);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(events.entries(),
              (std::vector<std::string>{"post:NetworkFailure:No internet connection",
                                        "event:networkFailure:No internet connection", "complete:a:task",
                                        "complete:b:task"}));
    EXPECT_EQ(network().queuedTaskCount(), 0u);

    // Offline on the settings retry as well: the refusal, then "Open session failure".
    start(std::nullopt);
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::wifi);
    resetLogs();
    auto third = queueFeed("c");
    advance(0.01);
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    advance(0.5);
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(events.matching("post:"), (std::vector<std::string>{"post:NetworkFailure:No internet connection",
                                                                  "post:SessionFailure:Open session failure"}));
    EXPECT_EQ(third->error(), NetworkError::task());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(RequestQueueTest, AnAnswerForADroppedTaskLeavesNoTrace) {
    backend.route("GET", "/v2/feed/slow", BackendAnswer::jsonText("{}").withDelay(0.3));
    backend.route("GET", "/v2/feed/next", BackendAnswer::jsonText("{}"));
    start(user("u"));
    giveSession();
    auto slow = queueFeed("slow");
    ASSERT_EQ(events.count("post:CreateRequest"), 1u);
    // The queue is emptied while the request is in flight (a failed opening elsewhere).
    network().gateSessionOpened(false, "task");
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(slow->error(), NetworkError::task());
    auto next = queueFeed("next");
    ASSERT_TRUE(waitFor([&] { return next->done() && requestsTo("/v2/feed/slow").size() == 1; }));
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(answersFor("/v2/feed/slow"), 0u) << "no AppendResponse for the dropped task";
    EXPECT_EQ(slow->results.size(), 1u);
    EXPECT_TRUE(next->succeeded());
    EXPECT_TRUE(events.matching("post:RequestFailure").empty());
}

TEST_F(RequestQueueTest, RequestLogShowsRedactedCURLText) {
    backend.route("GET", "/v2/feed/main", BackendAnswer::jsonText("{}"));
    start(user("u"));
    giveSession("SESSION-ID-1");
    auto feed = queueFeed("main");
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    std::vector<KSVLogObject> curls;
    for (const auto& record : logger->records()) {
        if (record.cURL) curls.push_back(record);
    }
    ASSERT_EQ(curls.size(), 1u);
    const std::string& text = *curls[0].cURL;
    EXPECT_EQ(curls[0].data.function, "getTaskWith(model:)");
    EXPECT_EQ(curls[0].data.level, KSVLogLevel::network);
    EXPECT_NE(text.find(" -H 'Authorization: Bearer <redacted>' \\\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" -H 'Auth-Session-Id: <redacted>' \\\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" -H 'X-Device-Id: <redacted>' \\\n"), std::string::npos) << text;
    EXPECT_NE(text.find("'" + backend.baseURL() + "/v2/feed/main?format=json'"), std::string::npos) << text;
    EXPECT_EQ(text.find(serviceKey()), std::string::npos);
    EXPECT_EQ(text.find("SESSION-ID-1"), std::string::npos);
    EXPECT_EQ(text.find(kDeviceID), std::string::npos);

    // With the network level off no cURL text is made.
    logger->setLevel({KSVLogLevel::reader});
    const auto recordsBefore = logger->records().size();
    auto quiet = queueFeed("main");
    ASSERT_TRUE(waitFor([&] { return quiet->done(); }));
    EXPECT_EQ(logger->records().size(), recordsBefore);
}

// The request log and the caller see one answer: the log's body is the very buffer the
// completion gets (a large answer is held once), and nothing when no answer came.
TEST_F(RequestQueueTest, TheRequestLogShowsTheBufferTheCompletionGets) {
    const std::string big(256 * 1024, 'b');
    backend.route("GET", "/v2/feed/big", BackendAnswer::jsonText("\"" + big + "\""));
    backend.route("GET", "/v2/feed/gone", BackendAnswer::dropped());
    start(user("u"));
    giveSession();
    auto feed = queueFeed("big");
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    ASSERT_TRUE(feed->succeeded());
    const auto answers = notifications->posts(RequestLogNames::AppendResponse);
    ASSERT_EQ(answers.size(), 1u);
    const auto logged = platform::userInfoValue<std::shared_ptr<const Data>>(answers[0].userInfo, "data");
    ASSERT_TRUE(logged && *logged);
    EXPECT_EQ((*logged)->size(), big.size() + 2);
    EXPECT_EQ(feed->results.front().value().buffer(), *logged);

    freshConnections();
    auto gone = queueFeed("gone");
    ASSERT_TRUE(waitFor([&] { return gone->done(); }));
    const auto after = notifications->posts(RequestLogNames::AppendResponse);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(platform::userInfoValue<std::shared_ptr<const Data>>(after[1].userInfo, "data"),
              std::shared_ptr<const Data>());
}

} // namespace
} // namespace kestrevane::testing
