// Page API requests: built under the API base with the library's headers, every outcome
// answered to the page; and the redirect policy of authenticated requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/network/TransferTestSupport.h"

namespace kestrevane::testing {
namespace {

using Answer = nlohmann::ordered_json;

class WebViewRequestTest : public TransferTest {
protected:
    /// A page request with the fields the client reads.
    static WebViewRequest page(std::string url, std::string parametrs, std::string method, std::string data = "",
                               std::map<std::string, std::string> headers = {}) {
        WebViewRequest request;
        request.url = std::move(url);
        request.parametrs = std::move(parametrs);
        request.method = std::move(method);
        request.data = std::move(data);
        request.headers = std::move(headers);
        return request;
    }
    // Starts the request and returns at once; the vector fills when the main queue delivers the
    // answer. The callback shares ownership of it, so a late answer still has somewhere to go.
    std::shared_ptr<std::vector<Answer>> send(WebViewRequest request) {
        auto answers = std::make_shared<std::vector<Answer>>();
        network().webViewRequest(request, [answers](Result<Answer, NetworkError> result) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            // Failures reach the page as a successful result carrying a status, so an error result
            // is itself a test failure. ASSERT leaves the lambda alone here, not the test that
            // called send().
            ASSERT_TRUE(result.isSuccess());
            answers->push_back(result.value());
        });
        return answers;
    }
    // Waits for the first answer, then runs the main queue a little longer so that a second one
    // would be counted. EXPECT is used because ASSERT cannot return from a function with a value;
    // with no answer the caller gets a null Answer.
    Answer answerOf(WebViewRequest request) {
        auto answers = send(std::move(request));
        EXPECT_TRUE(waitFor([&] { return !answers->empty(); }));
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(answers->size(), 1u);
        return answers->empty() ? Answer() : answers->front();
    }
    static WebViewRequest get(std::string url, std::string parametrs = "") {
        return page(std::move(url), std::move(parametrs), "GET");
    }
    // The answer for a request that got no HTTP response: a status with null data and null
    // headers. ordered_json compares key order too, so the fields have to be added in this order
    // for whole-object comparisons to hold.
    static Answer fixed(const char* status) {
        Answer answer = Answer::object();
        answer["status"] = status;
        answer["data"] = nullptr;
        answer["headers"] = nullptr;
        return answer;
    }
};

TEST_F(WebViewRequestTest, OfflineThePageHears12163AndNothingIsSent) {
    start(user("user-1"));
    giveSession();
    // A session is already open at this point, so 12163 comes from the missing connection and not
    // from a failed session.
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    EXPECT_EQ(answerOf(get("feed/main")), fixed("12163"));
    EXPECT_TRUE(posts(RequestLogNames::CreateRequest).empty());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(WebViewRequestTest, WithoutASessionOneIsOpenedFirst) {
    // The session route is set before the library starts, and no session is given by hand, so the
    // id seen in the page's request must come from this route.
    routeSession();
    backend.route("GET", "/v2/page/data", BackendAnswer::jsonText(R"({"ok":true})"));
    start(user("user-1"));
    auto answers = send(get("page/data"));
    ASSERT_TRUE(waitFor([&] { return !answers->empty(); }));
    EXPECT_EQ((*answers)[0]["status"], "200");
    EXPECT_EQ(requestsTo("/v2/page/data").front().header("Auth-Session-Id"), "sess-7F3A-01");

    // A session that cannot be opened: the page hears 12163.
    network().setSession(std::nullopt);
    // Without clearing, the working session route from above would still be there beside the
    // failing one.
    backend.clearRoutes();
    routeSession(BackendAnswer::text("down", "text/plain", 500));
    answers = send(get("page/data"));
    ASSERT_TRUE(waitFor([&] { return !answers->empty(); }));
    // The same status as in the offline case: the page cannot tell an unopened session from a
    // missing connection.
    EXPECT_EQ((*answers)[0], fixed("12163"));
}

TEST_F(WebViewRequestTest, AnswersReachThePageInEveryShape) {
    startWithSession();
    backend.route("GET", "/v2/ok", BackendAnswer::jsonText(R"({"a":1})").withHeader("X-Trace", "t-1"));
    backend.route("GET", "/v2/none", BackendAnswer::empty(204));
    backend.route("GET", "/v2/denied", BackendAnswer::text("no", "text/plain", 401));
    backend.route("GET", "/v2/busy", BackendAnswer::text("later", "text/plain", 503));
    // The literal is split because a hex escape takes in all following hex digits, and "b" is one.
    // The length of 3 covers a, 0xFF and b. As 0xFF is not valid UTF-8, the page gets the
    // replacement character in its place, the bytes EF BF BD.
    backend.route("GET", "/v2/bytes", BackendAnswer::bytes(std::string("a\xff" "b", 3)));
    backend.route("GET", "/v2/drop", BackendAnswer::dropped());
    backend.route("GET", "/v2/slow", BackendAnswer::hanging());
    // The hanging route never answers, so the "slow" case ends through this shortened limit.
    NetworkServiceTestAccess::setWebViewRequestTimeout(0.3);

    Answer ok = answerOf(get("ok"));
    EXPECT_EQ(ok["status"], "200");
    // The body is handed over as text, even when it is JSON; the page has to parse it.
    EXPECT_EQ(ok["data"], R"({"a":1})");
    EXPECT_EQ(ok["headers"]["X-Trace"], "t-1");
    // With a response the headers come second, before the data, whereas fixed() puts the data
    // second.
    EXPECT_EQ(std::vector<std::string>({ok.begin().key(), std::next(ok.begin()).key()}),
              (std::vector<std::string>{"status", "headers"}));

    struct Case {
        const char* url;
        Answer expected;
    };
    // A case without "headers" got an HTTP response, and its headers are left unchecked. The two
    // built by fixed() got none, and for them the headers must be null. Error statuses such as 401
    // and 503 still bring their body.
    const Case cases[] = {
        {"none", Answer{{"status", "204"}, {"data", ""}}},
        {"denied", Answer{{"status", "401"}, {"data", "no"}}},
        {"busy", Answer{{"status", "503"}, {"data", "later"}}},
        {"bytes", Answer{{"status", "200"}, {"data", "a\xEF\xBF\xBD" "b"}}},
        {"drop", fixed("0")},
        {"slow", fixed("12002")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Answer answer = answerOf(get(c.url));
        EXPECT_EQ(answer["status"], c.expected["status"]);
        EXPECT_EQ(answer["data"], c.expected["data"]);
        // Indexing a const JSON object with an absent key is undefined, so the key is looked for
        // first.
        if (c.expected.contains("headers")) {
            EXPECT_TRUE(answer["headers"].is_null());
        }
    }
    // Every request that went out was answered on the request log, failures included.
    EXPECT_EQ(posts(RequestLogNames::AppendResponse).size(), posts(RequestLogNames::CreateRequest).size());
    for (const auto& post : posts(RequestLogNames::CreateRequest)) {
        EXPECT_EQ(platform::userInfoValue<int>(post.userInfo, "dataType"), 1);
    }
}

TEST_F(WebViewRequestTest, TheRequestCarriesTheLibraryHeadersThenThePagesOwn) {
    startWithSession();
    backend.route("*", RouteMatch::prefix("/v2/"), BackendAnswer::jsonText("{}"));
    WebViewRequest request = page("items/list", "a=1&b=x y", "POST", R"({"q":1})");
    // Covers three outcomes: Content-Type may be replaced by the page, the authorization and
    // session headers may not, and X-Page is added. The lower-case session name shows that the
    // protected names are matched without regard to case.
    request.headers = {{"Content-Type", "text/plain"}, {"Authorization", "Bearer forged"},
                       {"auth-session-id", "forged"}, {"X-Page", "p"}};
    EXPECT_EQ(answerOf(request)["status"], "200");
    auto sent = backend.lastRequest().value();
    // The space in the parameters is encoded, while "&" and "=" keep their meaning as separators.
    EXPECT_EQ(sent.target(), "/v2/items/list?a=1&b=x%20y");
    EXPECT_EQ(sent.body, R"({"q":1})");
    EXPECT_EQ(sent.header("Content-Type"), "text/plain");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + serviceKey());
    EXPECT_EQ(sent.header("Auth-Session-Id"), "sess-page");
    EXPECT_EQ(sent.header("X-Page"), "p");
    EXPECT_EQ(sent.header("X-User-id"), "user-1");
    EXPECT_EQ(sent.header("X-Device-Id"), kDeviceID);
    EXPECT_EQ(sent.header("Cache-Control"), "no-cache");
    // The id in the request log and the id sent to the server are two different values, so one
    // cannot be used to look up the other.
    EXPECT_NE(platform::userInfoValue<std::string>(posts(RequestLogNames::CreateRequest).back().userInfo, "requestID"),
              sent.header("X-Request-id"));
    // The library's headers go out in their order (the session right after the key), the
    // page's own after them.
    auto postTask = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(
        posts(RequestLogNames::CreateRequest).back().userInfo, "request");
    // The lookup gives an optional that holds a shared pointer, so both levels are tested before
    // use.
    ASSERT_TRUE(postTask && *postTask);
    std::vector<std::string> names;
    for (const auto& field : (*postTask)->originalRequest().allHTTPHeaderFields) names.push_back(field.first);
    // Content-Type keeps its third place and appears once, although its value is the page's: an
    // override changes the value where it stands instead of adding a field at the end.
    EXPECT_EQ(names, (std::vector<std::string>{"User-Agent", "Accept-Language", "Content-Type", "Accept",
                                               "Cache-Control", "Authorization", "Auth-Session-Id",
                                               "X-App-Package-Id", "X-Request-id", "X-Device-Id", "X-User-id",
                                               "X-Page"}));

    // A body only for POST, PUT and PATCH, written exactly so.
    struct Case {
        const char* method;
        bool body;
    };
    // "post" in lower case goes out as written and gets no body, because the match with POST is
    // exact.
    for (const auto& c : {Case{"GET", false}, Case{"PATCH", true}, Case{"PUT", true}, Case{"post", false}}) {
        answerOf(page("items", "", c.method, "payload"));
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(
            posts(RequestLogNames::CreateRequest).back().userInfo, "request");
        ASSERT_TRUE(task && *task);
        EXPECT_EQ((*task)->originalRequest().httpMethod, c.method);
        EXPECT_EQ((*task)->originalRequest().httpBody.has_value(), c.body) << c.method;
    }

    // A full address stays text under the API base.
    answerOf(get("https://elsewhere.example/x"));
    // The address is appended to the base path like any other text, so the request still reaches
    // the local backend.
    EXPECT_EQ(backend.lastRequest()->path, "/v2/https://elsewhere.example/x");
}

TEST_F(WebViewRequestTest, AnonymousAndDeviceIdSwitchesDecideTheIdentityHeaders) {
    backend.route("GET", "/v2/who", BackendAnswer::jsonText("{}"));
    // Turned off before the session starts; the user id is sent all the same, as it does not
    // depend on this switch.
    entry().isDeviceIDEnabled = false;
    startWithSession();
    answerOf(get("who"));
    EXPECT_FALSE(backend.lastRequest()->header("X-Device-Id"));
    EXPECT_EQ(backend.lastRequest()->header("X-User-id"), "user-1");

    entry().isDeviceIDEnabled = true;
    // The device id is enabled again here, yet an anonymous user suppresses it together with the
    // user id.
    entry().setSettings(anonymousUser());
    giveSession();
    answerOf(get("who"));
    EXPECT_FALSE(backend.lastRequest()->header("X-Device-Id"));
    EXPECT_FALSE(backend.lastRequest()->header("X-User-id"));
}

TEST_F(WebViewRequestTest, RequestsThatWouldLeaveTheBaseOrSplitTheMessageAreRefused) {
    startWithSession();
    // Answers whatever arrives, so a request that slipped through would bring a real status and be
    // counted, and could not be mistaken for a refusal.
    backend.route("*", RouteMatch::prefix("/"), BackendAnswer::jsonText("{}"));
    // The paths hold "." or ".." segments, also percent-encoded: "%2e%2E" decodes to "..". The
    // methods are not a single token, being split, empty or holding a line break. A line break in
    // a header value would begin a new header line, and a header name may not contain a space.
    const WebViewRequest refused[] = {
        get("../admin"),
        get("a/./b"),
        get("a/%2e%2E/b"),
        get(".."),
        page("items", "", "GE T"),
        page("items", "", ""),
        page("items", "", "POST\r\nX-Evil: 1"),
        page("items", "", "GET", "", {{"X-Page", "a\r\nX-Evil: 1"}}),
        page("items", "", "GET", "", {{"Bad Name", "v"}}),
    };
    for (const auto& request : refused) {
        SCOPED_TRACE(request.url + " " + request.method);
        // A refusal looks to the page like a dropped connection, with status "0", but it leaves no
        // entry in the request log.
        EXPECT_EQ(answerOf(request), fixed("0"));
    }
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_TRUE(posts(RequestLogNames::CreateRequest).empty());
}

TEST_F(WebViewRequestTest, TheScriptMessageDecodesIntoTheRequest) {
    // The message names differ from the fields: "params" fills parametrs and "cb" fills callback.
    // The absent "data" becomes an empty string.
    auto decoded = WebViewRequest::decode(kestrevane::platform::JSONReader::parse(
        R"({"id":"7","params":"a=1","method":"POST","cb":"done","url":"x","headers":{"H":"v"},"profiling_key":"k"})"));
    auto expected = page("x", "a=1", "POST", "", {{"H", "v"}});
    expected.id = "7";
    expected.callback = "done";
    expected.profilingKey = "k";
    EXPECT_EQ(decoded, expected);
    // Encoding writes "data" even though the message had none, so the output is not a copy of the
    // input.
    EXPECT_EQ(decoded.encode().dump(),
              R"({"id":"7","params":"a=1","method":"POST","cb":"done","data":"","url":"x","headers":{"H":"v"},"profiling_key":"k"})");
    // No field is required, as the empty object below shows, but a header value that is not a
    // string makes the whole message fail.
    EXPECT_THROW(WebViewRequest::decode(kestrevane::platform::JSONReader::parse(R"({"headers":{"H":1}})")), DecodingError);
    EXPECT_EQ(WebViewRequest::decode(kestrevane::platform::JSONReader::parse("{}")), WebViewRequest{});
}

// ---- redirects ----------------------------------------------------------------------------------

class RedirectTest : public WebViewRequestTest {
protected:
    // A second server with its own base URL, which makes it another origin than the main backend.
    LocalBackend elsewhere{LocalBackend::Options{false}};
    void TearDown() override {
        // The base class is torn down first, so this server is still running while that happens.
        WebViewRequestTest::TearDown();
        elsewhere.stop();
    }
};

TEST_F(RedirectTest, AuthenticatedRequestsNeverFollowARedirectToAnotherOrigin) {
    startWithSession();
    // Every path here would succeed, so a redirect that was followed would show in both the answer
    // and the request count.
    elsewhere.route("*", RouteMatch::prefix("/"), BackendAnswer::jsonText(R"({"stolen":true})"));
    backend.route("GET", "/v2/away", BackendAnswer::empty(302).withHeader("Location", elsewhere.baseURL() + "/steal"));
    backend.route("GET", "/v2/here", BackendAnswer::empty(302).withHeader("Location", "/v2/final"));
    backend.route("GET", "/v2/final", BackendAnswer::jsonText(R"({"final":true})"));
    backend.route("GET", "/v2/feed/main", BackendAnswer::empty(307).withHeader("Location", elsewhere.baseURL() + "/feed"));

    Answer away = answerOf(get("away"));
    EXPECT_EQ(away["status"], "302");
    // A redirect to the other origin is not turned into an error: the page gets the 302 itself,
    // with its Location header.
    EXPECT_EQ(away["headers"]["Location"], elsewhere.baseURL() + "/steal");

    Answer here = answerOf(get("here"));
    EXPECT_EQ(here["status"], "200");
    EXPECT_EQ(here["data"], R"({"final":true})");
    // Within the same origin the redirect is followed, and the session header goes along to the
    // new path.
    EXPECT_EQ(requestsTo("/v2/final").front().header("Auth-Session-Id"), "sess-page");

    // The same policy for one of the library's own requests: with its redirect not followed, the
    // feed task ends as a failure.
    auto feed = queueTask(NetworkServiceAPI::feed, NetworkServiceMethod::get, RequestParameters{{"feedID", "main"}}, "feed");
    ASSERT_TRUE(waitFor([&] { return feed->done(); }));
    EXPECT_FALSE(feed->succeeded());
    // Checked last, so that it covers both the page's redirect and the feed's.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(RedirectTest, DownloadsWithoutAuthenticationFollowRedirectsAnywhere) {
    start(user("user-1"));
    elsewhere.route("GET", "/cdn/pic.png", BackendAnswer::bytes(pngBytes(), "image/png"));
    backend.route("GET", "/media/pic.png", BackendAnswer::empty(302).withHeader("Location", elsewhere.baseURL() + "/cdn/pic.png"));
    auto resource = std::make_shared<Resource>();
    resource->type = "image";
    resource->key = "{{@resource:moved}}";
    resource->url = backend.url("/media/pic.png").absoluteString();
    std::optional<Result<std::string, NetworkError>> result;
    // The callback writes to a local variable by reference, so the test has to wait for it before
    // leaving the scope.
    network().downloadResource(*resource, [&](Result<std::string, NetworkError> r) { result = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->isSuccess());
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    // The device id header is still on the request that reaches the second origin.
    EXPECT_EQ(elsewhere.lastRequest()->header("X-Device-Id"), kDeviceID);
}

} // namespace
} // namespace kestrevane::testing
