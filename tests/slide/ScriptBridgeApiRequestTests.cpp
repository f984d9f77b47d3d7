// API requests from slide scripts, run against the local HTTPS backend: the reply reaches the
// named callback in every shape, refused requests are answered too, and the timing is reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "tests/slide/BridgeTestSupport.h"

namespace kestrevane::testing {
namespace {

// Gives the tests one round trip to work with: requestAndWait posts a sendApiRequest message,
// polls the page for the script it runs in reply, checks that script's form and returns the JSON
// inside it. The answer is wrapped twice, as JSON inside a single-quoted script literal, so
// unescaped removes the outer layer before the JSON reader takes the inner one.
class ScriptBridgeApiRequestTest : public SlideBridgeTest {
protected:
    void TearDown() override {
        // The timeout is set through a static call and so outlives the fixture. Without this reset
        // the 0.3 set by one test would stay in force for later ones.
        NetworkServiceTestAccess::setWebViewRequestTimeout(std::nullopt);
        SlideBridgeTest::TearDown();
    }

    // Posts the request and waits for the page's one reply; checks it is one valid statement
    // calling `callback`, and returns the answer it carries.
    nlohmann::json requestAndWait(CurrentStoryView& page, const nlohmann::json& request,
                                  const std::string& callback = "f") {
        postJSON(page, "sendApiRequest", request);
        std::vector<std::string> replies;
        waitFor([&] {
            auto fresh = newScripts(page);
            // Each poll adds to the list instead of replacing it, so scripts that arrive together
            // are all counted by the size check below.
            replies.insert(replies.end(), fresh.begin(), fresh.end());
            return !replies.empty();
        });
        EXPECT_EQ(replies.size(), 1u);
        // The checks here are EXPECT because ASSERT can only be used in a function returning void.
        // The empty case therefore needs its own exit before replies[0] is read, and the caller
        // gets a JSON null.
        if (replies.empty()) return nullptr;
        const auto& script = replies[0];
        EXPECT_TRUE(JavaScriptSyntax::check(script).isValid()) << script;
        const std::string lead = callback + "('";
        // rfind with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(script.rfind(lead, 0), 0u) << script;
        EXPECT_EQ(script.substr(script.size() - 2), "')") << script;
        // The literal's content is what remains without the lead and the two closing characters.
        // For f('{}') the lead has 3 of the 7 characters, so 7 - 3 - 2 leaves the 2 characters {}.
        return kestrevane::platform::JSONReader::parse(unescaped(script.substr(lead.size(), script.size() - lead.size() - 2)));
    }

    // The text of a single-quoted script literal's content.
    static std::string unescaped(const std::string& literal) {
        std::string text;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            // A backslash in the last position has nothing to escape and is copied as it stands,
            // which also keeps the ++i below inside the text.
            if (literal[i] != '\\' || i + 1 == literal.size()) {
                text.push_back(literal[i]);
                continue;
            }
            char next = literal[++i];
            // An escaped quote or backslash becomes the bare character. A newline inside the JSON
            // arrives as two backslashes and an n; this step leaves one backslash and the n, which
            // the JSON reader then turns into the newline.
            text.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
        }
        return text;
    }
};

TEST_F(ScriptBridgeApiRequestTest, EveryOutcomeReachesTheCallbackWithTheRequestId) {
    startSession();
    api.route("GET", "/v2/story/5", BackendAnswer::jsonText(R"({"a":1})").withHeader("X-Trace", "t-1"));
    api.route("GET", "/v2/missing", BackendAnswer::text("it's\nnot here", "text/plain", 404));
    api.route("POST", "/v2/form", BackendAnswer::json({{"ok", true}}));
    api.route("GET", "/v2/drop", BackendAnswer::dropped());
    api.route("GET", "/v2/slow", BackendAnswer::hanging());
    const std::string oddText = "say \"hi\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80\t'{}'";
    api.route("GET", "/v2/odd", BackendAnswer::text(oddText, "text/plain", 200));
    // Shortens the wait for the hanging route, whose request can only end by timing out; the case
    // with id 5 expects that as status "12002".
    NetworkServiceTestAccess::setWebViewRequestTimeout(0.3);
    auto page = readyPage(makeStory(storyJSON("620", 1)));

    // The params text becomes the query of a GET, while the data is left out of the request, as
    // the target and empty body checked below show.
    auto ok = requestAndWait(*page, {{"id", "1"}, {"url", "story/5"}, {"method", "GET"}, {"cb", "f"},
                                     {"params", "a=1&b=2"}, {"data", "ignored"}});
    EXPECT_EQ(ok["status"], "200");
    EXPECT_EQ(ok["data"], R"({"a":1})");
    EXPECT_EQ(ok["headers"]["X-Trace"], "t-1");
    EXPECT_EQ(ok["requestId"], "1");
    auto sent = api.requests("GET", RouteMatch::prefix("/v2/story/5")).at(0);
    EXPECT_EQ(sent.target(), "/v2/story/5?a=1&b=2");
    EXPECT_TRUE(sent.body.empty()) << "a GET carries no body";

    struct Case {
        nlohmann::json request;
        std::string status;
        nlohmann::json data;
    };
    // The status is compared as text and the data as the raw body text, so the JSON reply of the
    // form route is expected as a string and not as an object. Failures without a reply carry null
    // data. The ids with quotes and the odd text have to come through both layers of escaping
    // unchanged.
    const Case cases[] = {
        {{{"id", "a'2"}, {"url", "missing"}, {"method", "GET"}, {"cb", "app.cb"}}, "404", "it's\nnot here"},
        {{{"id", "3"}, {"url", "form"}, {"method", "POST"}, {"cb", "app.cb"}, {"data", "x=1"}}, "200", R"({"ok":true})"},
        {{{"id", "4"}, {"url", "drop"}, {"method", "GET"}, {"cb", "app.cb"}}, "0", nullptr},
        {{{"id", "5"}, {"url", "slow"}, {"method", "GET"}, {"cb", "app.cb"}}, "12002", nullptr},
        {{{"id", "7\"'"}, {"url", "odd"}, {"method", "GET"}, {"cb", "app.cb"}}, "200", oddText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.dump());
        auto answer = requestAndWait(*page, c.request, "app.cb");
        EXPECT_EQ(answer["status"], c.status);
        EXPECT_EQ(answer["data"], c.data);
        EXPECT_EQ(answer["requestId"], c.request["id"]);
    }
    EXPECT_EQ(api.requests("POST", RouteMatch::prefix("/v2/form")).at(0).body, "x=1");

    // The same story/5 request was answered with 200 above, so only the lost connection can
    // account for the different outcome here.
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::unavailable);
    auto offline = requestAndWait(*page, {{"id", "6"}, {"url", "story/5"}, {"method", "GET"}, {"cb", "f"}});
    // The connection is put back before the check. Comparing the whole object also shows that data
    // and headers are present as null and that no other key is added.
    platform::SettableReachabilityMonitor::latest()->setConnection(platform::ReachabilityMonitor::Connection::wifi);
    EXPECT_EQ(offline, nlohmann::json({{"status", "12163"}, {"data", nullptr}, {"headers", nullptr}, {"requestId", "6"}}));
}

// What the network client refuses for a page is refused for a slide too, and the slide hears
// status "0" instead of waiting; the library's authorisation cannot be replaced.
TEST_F(ScriptBridgeApiRequestTest, RefusedRequestsAreAnsweredAndSendNothing) {
    startSession();
    // Any items request that did get out would be answered by this route, so a status of "0" below
    // cannot come from a missing route.
    api.route("*", RouteMatch::prefix("/v2/items"), BackendAnswer::json(nlohmann::json::object()));
    auto page = readyPage(makeStory(storyJSON("621", 1)));
    // The faults are a plain parent path, dot segments and separators written as percent escapes
    // in either letter case, a method holding a space, and line breaks in a method or a header
    // value.
    const nlohmann::json refused[] = {
        {{"url", "../session/open"}, {"method", "POST"}},
        {{"url", "items/%2e%2e/%2E%2E/admin"}, {"method", "GET"}},
        {{"url", "items/..%2F..%2Fadmin"}, {"method", "GET"}},
        {{"url", "items/..%5c..%5cadmin"}, {"method", "GET"}},
        {{"url", "items"}, {"method", "GE T"}},
        {{"url", "items"}, {"method", "POST\r\nX-Evil: 1"}},
        {{"url", "items"}, {"method", "GET"}, {"headers", {{"X-Page", "a\r\nX-Evil: 1"}}}},
    };
    // Drops whatever was sent while the page was being prepared, so that the empty check after the
    // loop speaks for the refused requests alone.
    api.clearRequests();
    // Taken by value, because the table is const and each request still needs its callback and id.
    for (auto request : refused) {
        SCOPED_TRACE(request.dump());
        request["cb"] = "f";
        request["id"] = "r";
        EXPECT_EQ(requestAndWait(*page, request)["status"], "0");
    }
    EXPECT_TRUE(api.requests("*", RouteMatch::prefix("/v2/")).empty());

    // Another origin cannot be named: the text stays a path under the API base.
    requestAndWait(*page, {{"url", "items/https://evil.test/x"}, {"method", "GET"}, {"cb", "f"},
                           {"headers", {{"Authorization", "Bearer stolen"}, {"Accept", "text/plain"}}},
                           {"params", "q=a%20b&r=%zz&s=c d"}});
    auto sent = api.lastRequest();
    ASSERT_TRUE(sent);
    // In the query, %20 is a complete escape and stays, %zz is not one and becomes %25zz, and the
    // space in "c d" becomes %20.
    EXPECT_EQ(sent->target(), "/v2/items/https://evil.test/x?q=a%20b&r=%25zz&s=c%20d")
        << "an escape the script made is kept; a lone % and a space are encoded";
    // This rules out only the script's value; it also holds when the request has no Authorization
    // header.
    EXPECT_NE(sent->header("Authorization").value_or(""), "Bearer stolen");
    EXPECT_EQ(sent->header("Accept"), "text/plain") << "a page may replace a standard header";
}

TEST_F(ScriptBridgeApiRequestTest, ANamedTimingIsReportedWhenTheAnswerArrives) {
    startSession();
    api.route("GET", "/v2/items", BackendAnswer::json(nlohmann::json::object()));
    auto page = readyPage(makeStory(storyJSON("622", 1)));
    api.clearRequests();
    requestAndWait(*page, {{"url", "items"}, {"method", "GET"}, {"cb", "f"}, {"profiling_key", "quiz_load"}});
    // The same request without a profiling_key. If it were timed as well, the count below would be
    // 2.
    requestAndWait(*page, {{"url", "items"}, {"method", "GET"}, {"cb", "f"}});
    // The timing is a request of its own and may follow the reply that requestAndWait returned on,
    // so it has to be waited for.
    ASSERT_TRUE(waitFor([&] { return !api.requests("POST", RouteMatch::prefix("/profiling/timing")).empty(); }));
    // Gives a wrongly sent second timing the chance to arrive before the count is taken.
    pump();
    auto timings = api.requests("POST", RouteMatch::prefix("/profiling/timing"));
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].queryValue("n"), "quiz_load");
}

} // namespace
} // namespace kestrevane::testing
