// The message page's script bridge: what each name does, the answers it scripts (exact and
// parsed by node), and the refusal of malformed bodies.
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMScriptBridge.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/messages/MessageViewTestSupport.h"

namespace kestrevane::testing {
namespace {

// Posts script messages to a message view and checks where each one lands: scripts evaluated in
// the page, backend requests, host events, reader calls, the local cache or the pasteboard. A test
// usually gets its view from loadedView, posts a body with postJSON or post, then reads the answer
// with newScripts, which returns just the scripts added since its previous call. The cache and
// pasteboard are shared singletons, so tests that depend on their content reset them first. Work
// that reaches the backend finishes later, so those tests pump the main queue before they look.
class IAMScriptBridgeTest : public MessageViewTest {
protected:
    // The view goes down before the base fixture it was built on. The null check matters because
    // the test of the static script builders never creates a view.
    void TearDown() override {
        if (view) view->tearDown();
        view.reset();
        MessageViewTest::TearDown();
    }
    // Checks syntax only through the outcome's validity; on failure the message carries the
    // script, the verdict and the diagnostics, so a bad escape can be read straight from the log.
    static void expectParses(const std::string& script) {
        auto outcome = JavaScriptSyntax::check(script);
        EXPECT_TRUE(outcome.isValid()) << script << "\n" << describe(outcome.verdict) << ": " << outcome.diagnostics;
    }
    // Rescans the whole request list on each pump, so a matching request sent earlier in the same
    // test satisfies it at once. To wait for a second request to the same path, count requests
    // instead.
    bool waitForRequest(const std::string& method, const std::string& path) {
        return platform::MainQueue::shared().waitPumping(
            [&] {
                for (const auto& request : backend().requests())
                    if (request.method == method && request.path == path) return true;
                return false;
            },
            10);
    }

    // Held by the fixture rather than by each test, so TearDown still reaches it when a failed
    // ASSERT leaves the test body early.
    std::shared_ptr<IAMContentView> view;
};

// Whole vectors are compared, so a missing, extra, repeated or reordered name fails. The static
// list and the names registered on a freshly made view must agree.
TEST_F(IAMScriptBridgeTest, RegistersTheTwentyTwoNamesInOrder) {
    const std::vector<std::string> expected{
        "storyLoaded",    "storyRenderReady",    "storyStarted", "storyClick",   "storySetLocalData",
        "storyGetLocalData", "storySendData",    "showSingleStory", "closeStory", "writeToClipboard",
        "storyFreezeUI",  "storyStatisticEvent", "openGame",     "emptySwipeUp", "sendApiRequest",
        "vibrate",        "haptic",              "logHandler",   "infoHandler",  "debugHandler",
        "warnHandler",    "errorHandler"};
    EXPECT_EQ(IAMContentView::scriptsHandlers(), expected);
    view = makeView(makeMessage());
    EXPECT_EQ(view->webView()->configuration().userContentController()->handlerNames(), expected);
}

// Local data: the answer for each combination of id and stored value, a hostile id and value
// escaped, the value written under the encoded key, an older key still read.
TEST_F(IAMScriptBridgeTest, LocalDataAnswersWithTheStoredValue) {
    view = loadedView(makeMessage());
    // Pasted unescaped into cb('...'), the quote would close the literal, alert(1) would run and
    // // would hide the rest. The newline and U+2028 are there because a raw newline breaks a
    // quoted literal, and U+2028 did too in older script engines.
    const std::string hostile = "x');alert(1);//\n\u2028";
    // An empty stored means nothing is written before the read, and the page is then answered with
    // an empty string rather than left waiting.
    struct Case {
        nlohmann::json get;
        std::optional<std::string> stored;
        std::string expected;
    };
    // The id decides the argument count: with it the callback gets (id, value), without it just
    // (value). It plays no part in storage: the third case writes without an id, reads with one
    // and still gets {"a":1}.
    const Case cases[] = {
        {{{"callback", "cb"}, {"id", "id"}}, std::nullopt, "cb('id','');"},
        {{{"callback", "cb"}}, std::nullopt, "cb('');"},
        {{{"callback", "app.answer"}, {"id", "id"}}, R"({"a":1})", R"(app.answer('id','{\"a\":1}');)"},
        {{{"callback", "cb"}}, R"({"a":1})", R"(cb('{\"a\":1}');)"},
        {{{"callback", "cb"}, {"id", hostile}}, std::nullopt, "cb('x\\');alert(1);//\\n\\u{2028}','');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.get.dump());
        // Without this the value stored by the fourth case would still be there for the fifth,
        // which expects an empty answer.
        LocalCacheManager::shared().clearAll();
        // The text is parsed first so that data is posted as an object; the bridge turns it back
        // into text, which is why the answer holds {"a":1} with its quotes escaped.
        if (c.stored) postJSON(*view, "storySetLocalData", {{"data", kestrevane::platform::JSONReader::parse(*c.stored)}});
        // Discards scripts from loading and from the write, so the next call returns the read's
        // answer alone.
        newScripts(*view);
        postJSON(*view, "storyGetLocalData", c.get);
        auto scripts = newScripts(*view);
        ASSERT_EQ(scripts, std::vector<std::string>{c.expected});
        expectParses("function cb(){}; var app={answer:function(){}};" + scripts.front());
    }
    // The slash inside the user id becomes %2F, leaving the one plain slash as the separator
    // between user and message. Two different pairs of ids therefore cannot run together into one
    // key.
    EXPECT_EQ(IAMScriptBridge::localDataKey("user/1", "17"), "IAM_user%2F1/17");

    // An older version stored values under the user and message ids written together:
    // "IAM_user-117" is user "user-1"'s for message 17, but as well user "user-11"'s for
    // message 7, so it is not read (and stays).
    LocalCacheManager::shared().clearAll();
    LocalCacheManager::shared().set("\"old\"", "IAM_user-117", LocalCacheType::iam);
    postJSON(*view, "storyGetLocalData", {{"callback", "cb"}});
    EXPECT_EQ(newScripts(*view), std::vector<std::string>{"cb('');"});
    EXPECT_EQ(LocalCacheManager::shared().get("IAM_user-117", LocalCacheType::iam), "\"old\"");
}

TEST_F(IAMScriptBridgeTest, LocalDataGoesToTheServerWhenAskedFromThePage) {
    view = loadedView(makeMessage());
    LocalCacheManager::shared().clearAll();
    postJSON(*view, "storySetLocalData", {{"data", {{"score", 3}}}, {"sendToServer", true}});
    // Asserted, because the loop below would pass without checking anything if no PUT had arrived.
    ASSERT_TRUE(waitForRequest("PUT", "/v2/inappmessaging/message/17/data"));
    for (const auto& request : backend().requests())
        if (request.method == "PUT") {
            // The server gets data as a string holding JSON text, not as a nested object.
            EXPECT_EQ(kestrevane::platform::JSONReader::parse(request.body), nlohmann::json({{"data", R"({"score":3})"}}));
        }
    // Sending to the server does not replace the local write; the same text is stored under the
    // user's key as well.
    EXPECT_EQ(LocalCacheManager::shared().get(IAMScriptBridge::localDataKey("user-1", "17"), LocalCacheType::iam),
              R"({"score":3})");

    // A frame of the page's own is the page: its data goes as the page's.
    postJSON(*view, "storySetLocalData", {{"data", {{"score", 4}}}, {"sendToServer", true}}, false);
    // Counts instead of calling waitForRequest, which the first PUT would already satisfy.
    auto puts = [&] {
        std::size_t count = 0;
        for (const auto& request : backend().requests()) count += request.method == "PUT" ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping([&] { return puts() == 2; }, 10));
    EXPECT_EQ(LocalCacheManager::shared().get(IAMScriptBridge::localDataKey("user-1", "17"), LocalCacheType::iam),
              R"({"score":4})");
}

TEST_F(IAMScriptBridgeTest, ApiRequestsAreAnsweredWhateverTheirOutcome) {
    // The page asks for "page/answer" and the route is "/v2/page/answer": a relative url is
    // resolved under the API version path.
    backend().route("GET", "/v2/page/answer", BackendAnswer::json({{"ok", true}}));
    view = loadedView(makeMessage());
    postJSON(*view, "sendApiRequest", {{"id", "r1"}, {"method", "GET"}, {"url", "page/answer"}, {"cb", "api.cb"}});
    // Polls the raw log because newScripts would consume the answer while waiting. The emptiness
    // test comes first, since back() on an empty log is undefined.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] { return !platform::WebViewDriver::javaScriptLog(*view->webView()).empty() &&
                     platform::WebViewDriver::javaScriptLog(*view->webView()).back().rfind("api.cb(", 0) == 0; },
        10));
    auto answer = newScripts(*view).back();
    // The answer is JSON inside a quoted script literal, so its quotes appear escaped. The status
    // is text, "200", not a number.
    EXPECT_NE(answer.find(R"(\"status\":\"200\")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"(\"requestId\":\"r1\")"), std::string::npos) << answer;
    expectParses("var api={cb:function(){}};" + answer);

    // A refused request (a header that may not be sent) still answers, with status "0".
    postJSON(*view, "sendApiRequest",
             {{"id", "r2"}, {"method", "GET"}, {"url", "page/answer"}, {"cb", "cb"}, {"headers", {{"X\nY", "1"}}}});
    // rfind with position 0 matches only at the start, so the earlier "api.cb(" answer does not
    // end this wait.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] { return platform::WebViewDriver::javaScriptLog(*view->webView()).back().rfind("cb(", 0) == 0; }, 10));
    EXPECT_EQ(newScripts(*view).back(),
              R"(cb('{\"status\":\"0\",\"data\":null,\"headers\":null,\"requestId\":\"r2\"}'))");

    // From a frame of the page's own (a frame of another origin never reaches the bridge: the
    // page host refuses it): the page's request, answered as the page's.
    postJSON(*view, "sendApiRequest", {{"id", "r3"}, {"method", "GET"}, {"url", "page/answer"}, {"cb", "cb"}}, false);
    // Waits for the request id, since the r2 answer also starts with "cb(" and would end the wait
    // too soon.
    ASSERT_TRUE(platform::MainQueue::shared().waitPumping(
        [&] { return platform::WebViewDriver::javaScriptLog(*view->webView()).back().find("r3") != std::string::npos; },
        10));
    EXPECT_NE(newScripts(*view).back().find(R"(\"status\":\"200\")"), std::string::npos);
}

// A link: the host's action callback at once, the click event after it; a swipe-up link is a
// swipe.
TEST_F(IAMScriptBridgeTest, ClicksReachTheHostAsActionThenEvent) {
    view = loadedView(makeMessage());
    postJSON(*view, "storyClick", {{"type", "swipeUpLink"}, {"link", {{"target", "app://a"}}}});
    postJSON(*view, "storyClick", {{"type", "button"}, {"link", {{"target", "https://b"}}}});
    postJSON(*view, "storyClick", {{"type", "button"}});
    // Three clicks give four events: the last one has no link, so it produces neither an action
    // nor a click.
    EXPECT_EQ(hostEvents, (std::vector<std::string>{"action:swipe:app://a", "click:17:app://a", "action:button:https://b",
                                                    "click:17:https://b"}));
}

TEST_F(IAMScriptBridgeTest, StatisticEventsCarryTheViewsIdsAndAWidgetEvent) {
    view = loadedView(makeMessage());
    // The page supplies its own "ii"; the request must carry the view's iteration id in its place,
    // so a page cannot override it.
    postJSON(*view, "storyStatisticEvent",
             {{"name", "w-quiz"}, {"data", {{"ii", "page"}, {"n", 2}, {"ok", true}}}, {"devPayload", {{"k", "v"}}}});
    // The host hears of the widget event without any pumping, and receives devPayload rather than
    // data.
    EXPECT_EQ(hostEvents, std::vector<std::string>{R"(widget:w-quiz:{"k":"v"})"});
    ASSERT_TRUE(waitForStatistics(1));
    auto request = statisticRequests().front();
    EXPECT_EQ(request.path, "/v2/inappmessaging/message/17/event/w-quiz");
    EXPECT_EQ(request.queryValue("ii"), view->iterationID());
    EXPECT_EQ(request.queryValue("n"), "2");
    EXPECT_EQ(request.queryValue("ok"), "true");
    EXPECT_EQ(request.queryValue("si"), "0");
    EXPECT_EQ(request.queryValue("st"), "1");
    EXPECT_TRUE(request.queryValue("d").has_value());
}

TEST_F(IAMScriptBridgeTest, ReaderRequestsAndThePasteboard) {
    view = loadedView(makeMessage());
    postJSON(*view, "showSingleStory", {{"id", 5}, {"slide", 2}});
    postJSON(*view, "openGame", {{"gameInstanceId", 42}});
    postJSON(*view, "openGame", {{"gameInstanceId", "g-7"}});
    postJSON(*view, "closeStory", {{"reason", "done"}});
    postJSON(*view, "writeToClipboard", {{"type", "text"}, {"textValue", "copied"}});
    // A game id may be a number or a string, and both reach the reader as text. The clipboard
    // write is missing here because it goes to the pasteboard, not to the reader.
    EXPECT_EQ(reader->calls, (std::vector<std::string>{"story:5:2", "game:42", "game:g-7", "close"}));
    EXPECT_EQ(platform::Pasteboard::general().string(), "copied");

    // Names the library does not act on are accepted silently.
    for (const char* name : {"storySendData", "storyFreezeUI", "vibrate", "haptic", "logHandler", "infoHandler",
                             "debugHandler", "warnHandler", "errorHandler", "storyStarted"})
        post(*view, name, "anything");
    // The posted body is not even JSON, yet these names give neither a script nor a warning.
    EXPECT_TRUE(newScripts(*view).empty());
    EXPECT_TRUE(logger->scriptWarnings().empty());

    // Without a reader, nothing.
    view->setDelegate(nullptr);
    // Drops the four calls recorded above, so the emptiness check speaks for the closeStory that
    // follows.
    reader->calls.clear();
    postJSON(*view, "closeStory", {{"reason", "done"}});
    EXPECT_TRUE(reader->calls.empty());
}

// A malformed body changes nothing and is reported once, naming the message and the key.
TEST_F(IAMScriptBridgeTest, MalformedBodiesAreRefusedWithOneWarning) {
    // Brackets are balanced, so nested(3) is [[[]]]: well-formed JSON that can be refused for its
    // depth alone.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        const char* name;
        nlohmann::json body;  // a JSON value is posted as its text; a string as it is
        bool asText;
        const char* key;
    };
    // The expected key is the field at fault, or "body" when the message cannot be read as a
    // whole. An object posted directly instead of as text counts as unreadable, even with valid
    // content. Callback names are checked strictly because they are written into the answer as
    // code: "app.answer" passes elsewhere, "alert(1);x" does not.
    const Case cases[] = {
        {"storyClick", {{"link", {{"target", "x"}}}}, true, "type"},
        {"storyClick", "not json", false, "body"},
        {"storySetLocalData", {{"data", 5}}, true, "data"},
        {"storySetLocalData", {{"data", {1, 2}}, {"sendToServer", true}}, true, "data"},
        {"storyGetLocalData", {{"id", "a"}}, true, "callback"},
        {"storyGetLocalData", {{"callback", "alert(1);x"}}, true, "callback"},
        {"storyStatisticEvent", {{"name", "n"}, {"data", "x"}}, true, "data"},
        {"showSingleStory", {{"id", "5"}, {"slide", 0}}, true, "id"},
        {"openGame", {{"gameInstanceId", true}}, true, "gameInstanceId"},
        {"closeStory", {{"reason", 1}}, true, "reason"},
        {"writeToClipboard", {{"type", "html"}, {"textValue", "x"}}, true, "type"},
        {"sendApiRequest", {{"id", "r"}, {"cb", "a b"}}, true, "cb"},
        {"storyClick", {{"type", "x"}}, false, "body"},
        // Callback names that are reserved words of the script language.
        {"storyGetLocalData", {{"callback", "function"}, {"id", "q"}}, true, "callback"},
        {"storyGetLocalData", {{"callback", "this"}}, true, "callback"},
        {"sendApiRequest", {{"id", "r"}, {"cb", "null"}, {"url", "x"}}, true, "cb"},
        // Bodies nested past the reading limit.
        {"storyStatisticEvent", R"({"name":"n","data":{"a":)" + nested(10000) + "}}", false, "body"},
        {"storySetLocalData", R"({"data":)" + nested(1000000) + "}", false, "body"},
    };
    view = loadedView(makeMessage());
    LocalCacheManager::shared().clearAll();
    // The pasteboard outlives a single test, so text copied by another one would break the check
    // at the end.
    platform::Pasteboard::general().setString(std::nullopt);
    for (const auto& c : cases) {
        // The deepest body holds two million brackets, so the trace is cut to 200 characters.
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump().substr(0, 200));
        // Cleared for each case so that the count of one belongs to this body alone.
        logger->clear();
        // Dumping a body that is already a string would wrap it in a second pair of quotes, so
        // string cases are posted unchanged.
        post(*view, c.name, c.asText ? nlohmann::json(c.body.dump()) : c.body);
        auto warnings = logger->scriptWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings.front().find(std::string("\"") + c.name + "\""), std::string::npos) << warnings.front();
        EXPECT_NE(warnings.front().find(std::string("\"") + c.key + "\""), std::string::npos) << warnings.front();
    }
    // Lets delayed work run before the checks that nothing happened; otherwise a late effect would
    // go unnoticed.
    platform::MainQueue::shared().advance(1);
    EXPECT_TRUE(newScripts(*view).empty());
    EXPECT_TRUE(reader->calls.empty());
    EXPECT_TRUE(hostEvents.empty());
    EXPECT_FALSE(platform::Pasteboard::general().string());
    EXPECT_FALSE(LocalCacheManager::shared().get(IAMScriptBridge::localDataKey("user-1", "17"), LocalCacheType::iam));
}

// The view's own scripts: exact texts that node parses, hostile values escaped.
TEST_F(IAMScriptBridgeTest, ViewScriptsAreExactAndParse) {
    const std::string hostile = "a'b\\c\"d\ne\u2028</script>";
    struct Case {
        std::string script;
        std::string expected;
    };
    // Client variables are escaped twice, first as JSON and then as a script literal. A double
    // quote becomes \" and then \\\", and a newline becomes \n and then \\n. The single quote and
    // U+2028 are left alone by the JSON step and escaped by the second.
    const Case cases[] = {
        {IAMScriptBridge::slideStartScript(), "story_slide_start('{\"muted\": false}');"},
        {IAMScriptBridge::slideStopScript(), "story_slide_stop();"},
        {IAMScriptBridge::swipeUpScript(), "story_slide_swipe_up();"},
        {IAMScriptBridge::documentDirectionScript(true), "document.documentElement.dir='rtl'"},
        {IAMScriptBridge::documentDirectionScript(false), "document.documentElement.dir='ltr'"},
        {IAMScriptBridge::showSlideScript(hostile), "show_slide('a\\'b\\\\c\\\"d\\ne\\u{2028}</script>');"},
        {IAMScriptBridge::loadHiddenImageScript("file:///c/x');alert(1)//.png"),
         "load_hidden_image('file:///c/x\\');alert(1)//.png');"},
        {IAMScriptBridge::clientVariablesScript({{"k", hostile}}),
         "set_sdk_client_variables('{\\\"k\\\":\\\"a\\'b\\\\\\\\c\\\\\\\"d\\\\ne\\u{2028}</script>\\\"}');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.script, c.expected);
        // Parsing is checked besides the exact text, because a wrong expectation could match a
        // wrong script. The stubs declare the functions and the document object the scripts refer
        // to.
        expectParses("function story_slide_start(){} function story_slide_stop(){} function story_slide_swipe_up(){}"
                     " function show_slide(){} function load_hidden_image(){} function set_sdk_client_variables(){}"
                     " var document={documentElement:{}};\n" +
                     c.script);
    }
}

// A cached image that arrives after the slide: the page may swap it in.
TEST_F(IAMScriptBridgeTest, LateImagesAreHandedToThePage) {
    auto message = makeMessage();
    view = loadedView(message);
    auto image = message->slides().front().resources.front();
    view->resourceCacheComplete("17", image);
    // The view shows message 17, so the same image reported for 18 must add no script; hence the
    // size of one below.
    view->resourceCacheComplete("18", image);
    auto scripts = newScripts(*view);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts.front(), IAMScriptBridge::loadHiddenImageScript(image->cachedFileURL()->absoluteString()));
    // The same resource is reported again for the right message with just its type changed, so the
    // type alone must be what stops the script.
    image->type = "video";
    view->resourceCacheComplete("17", image);
    EXPECT_TRUE(newScripts(*view).empty());
}

} // namespace
} // namespace kestrevane::testing
