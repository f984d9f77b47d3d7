// Web views on the real engine: a probe page (testing/pages/probe.html) runs its own script
// against the web view's bridge, its URL schemes and its confinement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"
#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/TestPages.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::URL;
using platform::WebView;

// Answers "probe-asset" requests for one 10-byte file: the whole file (200), or the range a
// "Range" header asks for (206 with "Content-Range"), in chunks of at most 3 bytes; any other
// path is not found (404).
class ProbeAssets : public platform::URLSchemeHandler {
public:
    void webViewStart(WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        requests.push_back(task->request());
        const std::string file = "abcdefghij";
        const auto& url = task->request().url;
        if (url.lastPathComponent() != "data.bin") {
            task->didReceive(platform::HTTPURLResponse::make(
                url, 404, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}));
            task->didReceive(Data{'n', 'o'});
            task->didFinish();
            return;
        }
        std::size_t from = 0, to = file.size() - 1;
        int status = 200;
        platform::HTTPHeaders headers{{"Content-Type", "application/octet-stream"},
                                      {"Access-Control-Allow-Origin", "*"},
                                      {"Access-Control-Expose-Headers", "Content-Range"}};
        if (auto range = task->request().value("Range")) {
            std::sscanf(range->c_str(), "bytes=%zu-%zu", &from, &to);
            status = 206;
            headers.setValue("bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(file.size()),
                             "Content-Range");
        }
        headers.setValue(std::to_string(to - from + 1), "Content-Length");
        task->didReceive(platform::HTTPURLResponse::make(url, status, headers));
        for (std::size_t at = from; at <= to; at += 3)
            task->didReceive(Data(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(std::min(at + 3, to + 1))));
        task->didFinish();
    }
    void webViewStop(WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}

    std::vector<platform::URLRequest> requests;
};

// A page folder beside a file that is not the page's, the probe page in it.
struct PageFolder {
    std::string root;
    std::string page;
    PageFolder() {
        static int made = 0;
        root = platform::FileManager::cachesDirectory() + "/engine-pages-" + std::to_string(++made);
        page = root + "/page";
        std::filesystem::create_directories(page);
        std::ofstream(page + "/index.html") << testPageText("probe.html");
        std::ofstream(page + "/own.txt") << "the page's own";
        std::ofstream(page + "/frame.html")
            << "<script>window.webkit.messageHandlers.posted.postMessage('from a frame of its folder')</script>";
        std::ofstream(root + "/secret.txt") << "not the page's";
    }
    URL index() const { return URL::fileURL(page + "/index.html"); }
};

constexpr const char* kProbeNames[] = {"ready", "received", "posted", "read", "image", "fetched", "opened"};

class EngineWebViewTest : public EngineTest {
protected:
    // The probe page in a 200 x 300 view, loaded and ready.
    std::shared_ptr<WebView> openProbe(bool fileAccess = true) {
        platform::WebViewConfiguration configuration;
        for (const char* name : kProbeNames) configuration.userContentController()->add(messages, name);
        configuration.setURLSchemeHandler(assets, "probe-asset");
        if (fileAccess) configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
        auto view = WebView::create(platform::Rect(0, 0, 200, 300), configuration);
        navigation->allowed.push_back(folder.index().absoluteString());
        view->setNavigationDelegate(navigation);
        view->loadFileURL(folder.index(), URL::fileURL(folder.page, true));
        EXPECT_TRUE(messages->waitFor("ready").has_value()) << "the probe page did not start";
        EXPECT_TRUE(waitForEngine([&] { return navigation->finished == 1; }));
        return view;
    }

    PageFolder folder;
    std::shared_ptr<PostedMessages> messages = std::make_shared<PostedMessages>();
    std::shared_ptr<ProbeAssets> assets = std::make_shared<ProbeAssets>();
    std::shared_ptr<NavigationRecorder> navigation = std::make_shared<NavigationRecorder>();
};

TEST_F(EngineWebViewTest, APageScriptPostsAndAnswersScripts) {
    auto view = openProbe();
    EXPECT_EQ(messages->bodies("ready").front(), folder.index().absoluteString());
    auto answer = evaluate(*view, "({list: [1, 2.5, true, null], text: 'x', nested: {a: 'b'}})");
    ASSERT_TRUE(answer->answered);
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(answer->value, kestrevane::platform::JSONReader::parse(R"({"list": [1, 2.5, true, null], "text": "x", "nested": {"a": "b"}})"));
    auto undefinedAnswer = evaluate(*view, "undefined");
    EXPECT_TRUE(undefinedAnswer->value.is_null());
    auto thrown = evaluate(*view, "throw new Error('no such thing')");
    ASSERT_TRUE(thrown->error);
    EXPECT_NE(thrown->error->localizedDescription.find("no such thing"), std::string::npos);
    EXPECT_EQ(thrown->calls, 1);
}

// A page's message is handed to its handler as the engine reads it, and the handler may change
// the view there: take its own name away and load the page again, or let the view go after it
// answered the page (a reader closing on the page's word, say).
TEST_F(EngineWebViewTest, AHandlerMayReloadOrLetGoOfItsViewWhileItHandlesAMessage) {
    class Acting final : public platform::ScriptMessageHandler {
    public:
        void userContentController(platform::UserContentController&, const platform::ScriptMessage&) override {
            ++heard;
            act();
        }
        std::function<void()> act;
        int heard = 0;
    };
    const std::size_t viewsBefore = platform::WebKitPage::liveEngineViews();
    auto view = openProbe();
    auto& controller = *view->configuration().userContentController();
    auto acting = std::make_shared<Acting>();
    controller.removeScriptMessageHandler("posted");
    controller.add(acting, "posted");

    // Its own name goes before the page loads again: the engine's handler of the message being
    // handled is unregistered.
    acting->act = [&] {
        controller.removeScriptMessageHandler("posted");
        view->loadFileURL(folder.index(), URL::fileURL(folder.page, true));
    };
    messages->messages.clear();
    view->evaluateJavaScript("postBack('reload')");
    ASSERT_TRUE(messages->waitFor("ready").has_value());
    ASSERT_TRUE(waitForEngine([&] { return navigation->finished == 2; }));
    EXPECT_EQ(acting->heard, 1);

    controller.add(acting, "posted");
    view->loadFileURL(folder.index(), URL::fileURL(folder.page, true));
    ASSERT_TRUE(waitForEngine([&] { return navigation->finished == 3; }));
    acting->act = [&] {
        view->evaluateJavaScript("postBack('answered')");
        view.reset();
    };
    view->evaluateJavaScript("postBack('close')");
    ASSERT_TRUE(waitForEngine([&] { return acting->heard == 2 && !view; }));
    EXPECT_TRUE(waitForEngine([&] { return platform::WebKitPage::liveEngineViews() == viewsBefore; }));
    EXPECT_EQ(acting->heard, 2);
}

// A message says truthfully which frame posted it: the page's own, or a frame inside it, of
// inline HTML or of a file of its folder.
TEST_F(EngineWebViewTest, AMessageTellsTheFrameThatPostedIt) {
    auto view = openProbe();
    struct Case {
        const char* what;
        std::string script;
        std::string body;
        bool mainFrame;
    };
    const std::vector<Case> cases = {
        {"the page", "postBack('from the page')", "from the page", true},
        {"an inline frame", "addFrame()", "from a frame", false},
        {"a frame of its folder", "addFrame('frame.html')", "from a frame of its folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages->messages.clear();
        evaluate(*view, c.script);
        auto posted = messages->waitFor("posted");
        ASSERT_TRUE(posted);
        EXPECT_EQ(*posted, c.body);
        EXPECT_EQ(messages->messages.front().frameInfo.isMainFrame, c.mainFrame);
    }
    // Loading a frame is no navigation of the page.
    EXPECT_EQ(navigation->actions.size(), 1u);
}

// Strings cross the bridge unchanged both ways; text that UTF-8 cannot carry arrives as U+FFFD:
// a lone surrogate of the page as one, each byte of an ill-formed sequence in native text
// (here the bytes a surrogate would have) as one.
TEST_F(EngineWebViewTest, HostileStringsCrossTheBridgeExactly) {
    const std::string megabyte = std::string(1 << 20, 'k') + "\xC3\xA9";
    struct Case {
        const char* what;
        std::string native;         // sent from native code
        std::string inPage;         // what the page's function receives
        std::string pageExpression; // a script expression for the page's own string
        std::string inNative;       // what native code receives of that
    };
    const std::vector<Case> cases = {
        {"quotes", "it's \"quoted\"", "it's \"quoted\"", R"("it's \"quoted\"")", "it's \"quoted\""},
        {"backslashes", "a\\b\\\\c\\", "a\\b\\\\c\\", R"('a\\b\\\\c\\')", "a\\b\\\\c\\"},
        {"script end", "</script><script>post('x')</script>", "</script><script>post('x')</script>",
         "'</script><script>post(\\'x\\')</script>'", "</script><script>post('x')</script>"},
        {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\nd\re", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\nd\re",
         R"('a\u2028b\u2029c\nd\re')", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\nd\re"},
        {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), R"('a\u0000b')", std::string("a\0b", 3)},
        {"surrogate pair", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", R"('\uD83D\uDE00')", "\xF0\x9F\x98\x80"},
        {"lone surrogates", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy", R"('x\uD800y\uDC00z')", "x\xEF\xBF\xBDy\xEF\xBF\xBDz"},
        {"1 MB", megabyte, megabyte, R"('k'.repeat(1048576) + '\u00e9')", megabyte},
    };
    auto view = openProbe();
    std::size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        auto answer = evaluate(*view, "echo('" + javaScriptString(c.native) + "')");
        EXPECT_FALSE(answer->error);
        EXPECT_EQ(answer->value, c.inPage);
        auto received = messages->waitFor("received", round);
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, c.inPage);

        evaluate(*view, "postBack(" + c.pageExpression + ")");
        auto posted = messages->waitFor("posted", round);
        ASSERT_TRUE(posted);
        EXPECT_EQ(*posted, c.inNative);
    }
}

// A body longer than the main thread reads itself is read on the page's own queue (a text that
// looks like JSON is read as JSON there too, for the handler that wants it so); the handler still
// gets every message exactly, and in the order the page posted them, short ones between long
// ones included.
TEST_F(EngineWebViewTest, LongBodiesAreReadOffTheMainThreadAndKeepTheirPlaceAmongShortOnes) {
    auto view = openProbe();
    const std::size_t length = platform::kLongBodyLength + 1;
    const std::string x(length, 'x'), y(length, 'y'), z(length, 'z');
    const std::string jsonText = R"({"data":")" + z + R"("})";
    evaluate(*view, "(function (length) {"
                    "  var post = function (body) { window.webkit.messageHandlers.posted.postMessage(body); };"
                    "  post('first');"
                    "  post('x'.repeat(length) + '\\uD800');"
                    "  post({ n: 2 });"
                    "  post({ data: 'y'.repeat(length) });"
                    "  post(JSON.stringify({ data: 'z'.repeat(length) }));"
                    "  post(' [' + 'z'.repeat(length));"
                    "  post('last');"
                    "})(" + std::to_string(length) + ")");
    ASSERT_TRUE(messages->waitFor("posted", 7));
    struct Case {
        nlohmann::json body;
        bool readAhead;   // read as JSON text on the page's queue
        bool readAsJSON;  // … and it was JSON
    };
    const std::vector<Case> cases = {
        {"first", false, false},
        {x + "\xEF\xBF\xBD", false, false},
        {{{"n", 2}}, false, false},
        {{{"data", y}}, false, false},
        {jsonText, true, true},
        {" [" + z, true, false},
        {"last", false, false},
    };
    std::vector<const platform::ScriptMessage*> posted;
    for (const auto& message : messages->messages)
        if (message.name == "posted") posted.push_back(&message);
    ASSERT_EQ(posted.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(posted[i]->body == cases[i].body) << "another body, or out of order";
        EXPECT_TRUE(posted[i]->frameInfo.isMainFrame);
        ASSERT_EQ(posted[i]->bodyTextRead != nullptr, cases[i].readAhead);
        if (!cases[i].readAhead) continue;
        ASSERT_EQ(posted[i]->bodyTextRead->isSuccess(), cases[i].readAsJSON);
        if (cases[i].readAsJSON) {
            EXPECT_TRUE(posted[i]->bodyTextRead->value() == platform::JSONReader::parse(jsonText));
        }
    }
}

// What the engine reports of a page and its messages reaches the library in the order the page
// made it, however long a body is: a document that posts a long body, then a short one, while
// it loads has both handled before its load's finish.
TEST_F(EngineWebViewTest, ALongMessageOfALoadingDocumentComesBeforeItsLoadsFinish) {
    struct Events : platform::ScriptMessageHandler, NavigationRecorder {
        void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
            seen.push_back(message.body.is_string() ? "message of " + std::to_string(message.body.get_ref<const std::string&>().size())
                                                    : "another message");
        }
        void webViewDidFinish(platform::WebView& view, const platform::Navigation& navigation) override {
            NavigationRecorder::webViewDidFinish(view, navigation);
            seen.push_back("finished");
        }
        std::vector<std::string> seen;
    };
    const std::size_t length = 4 * platform::kLongBodyLength;
    std::ofstream(folder.page + "/posting.html")
        << "<script>window.webkit.messageHandlers.posted.postMessage('l'.repeat(" << length
        << "));window.webkit.messageHandlers.posted.postMessage('short')</script><p>posted</p>";
    auto events = std::make_shared<Events>();
    platform::WebViewConfiguration configuration;
    configuration.userContentController()->add(events, "posted");
    auto view = WebView::create(platform::Rect(0, 0, 200, 300), configuration);
    const auto page = URL::fileURL(folder.page + "/posting.html");
    events->allowed.push_back(page.absoluteString());
    view->setNavigationDelegate(events);
    view->loadFileURL(page, URL::fileURL(folder.page, true));
    ASSERT_TRUE(waitForEngine([&] { return events->finished == 1; }));
    EXPECT_EQ(events->seen, (std::vector<std::string>{"message of " + std::to_string(length), "message of 5", "finished"}));
}

// Values from the page nested deeper than outside JSON may be are never built: they arrive as
// arrays just one level too deep, which the script-message engine refuses.
TEST_F(EngineWebViewTest, PageValuesNestedPastTheReadingLimitArriveOneLevelTooDeep) {
    constexpr std::size_t limit = platform::JSONReader::maximumDepth;
    struct Case {
        std::size_t depth;    // of the page's value
        std::size_t arriving; // of the value native code receives
    };
    const Case cases[] = {{1, 1}, {limit, limit}, {limit + 1, limit + 1}, {5'000, limit + 1}};
    auto view = openProbe();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        auto answer = evaluate(*view, "(() => { let v = []; for (let i = 1; i < " + std::to_string(c.depth) +
                                          "; ++i) v = [v]; return v; })()");
        ASSERT_TRUE(answer->answered);
        EXPECT_FALSE(answer->error);
        EXPECT_TRUE(platform::JSONReader::nestsDeeperThan(answer->value, c.arriving - 1));
        EXPECT_FALSE(platform::JSONReader::nestsDeeperThan(answer->value, c.arriving));
    }
}

TEST_F(EngineWebViewTest, SchemeAnswersReachThePageWithTheirStatusAndHeaders) {
    auto view = openProbe();
    struct Case {
        const char* what;
        std::string headers;
        int status;
        std::string contentRange;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"a range", R"({"Range": "bytes=2-5"})", 206, "bytes 2-5/10", "cdef"},
        {"the whole file", "{}", 200, "", "abcdefghij"},
    };
    std::size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        evaluate(*view, "fetchURL('probe-asset://files/data.bin', " + c.headers + ")");
        auto fetched = messages->waitFor("fetched", ++round);
        ASSERT_TRUE(fetched);
        EXPECT_EQ((*fetched)["status"], c.status) << fetched->dump();
        EXPECT_EQ((*fetched)["body"], c.body);
        if (c.contentRange.empty()) EXPECT_TRUE((*fetched)["contentRange"].is_null());
        else EXPECT_EQ((*fetched)["contentRange"], c.contentRange);
    }
    ASSERT_GE(assets->requests.size(), 2u);
    EXPECT_EQ(assets->requests.front().value("Range"), "bytes=2-5");

    evaluate(*view, "fetchURL('probe-asset://files/missing.bin')");
    auto missing = messages->waitFor("fetched", ++round);
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["status"], 404);
}

// A page reads files of its own folder only; without the preference it reads none by script,
// and it shows images of its folder only.
TEST_F(EngineWebViewTest, APageReadsOnlyItsOwnFolder) {
    struct Case {
        const char* what;
        bool fileAccess;
        std::string url;
        bool readable;
    };
    const std::string secret = URL::fileURL(folder.root + "/secret.txt").absoluteString();
    const std::vector<Case> cases = {
        {"its own file", true, "own.txt", true},
        {"a file beside its folder", true, "../secret.txt", false},
        {"the same by absolute URL", true, secret, false},
        {"a system file", true, "file:///etc/passwd", false},
        {"its own file without the preference", false, "own.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages->messages.clear();
        navigation->finished = 0;
        auto view = openProbe(c.fileAccess);
        evaluate(*view, "readFile('" + javaScriptString(c.url) + "')");
        auto read = messages->waitFor("read");
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)["ok"], c.readable) << read->dump();
        if (!c.readable) {
            EXPECT_EQ((*read)["text"].get<std::string>().find("not the page's"), std::string::npos);
        }
    }
}

// Every page has a site on the loopback media server only with the content rules that keep
// other pages off it: a page whose rules cannot be made (the rule store cannot write) while its
// load waits for them has no site, and its media play only as the engine plays them itself.
TEST_F(EngineWebViewTest, APageWhoseMediaRulesCannotBeMadeHasNoMediaSite) {
    auto first = openProbe(); // the page's own rules are made now, and kept while it lives
    auto& server = platform::LoopbackMediaServer::shared();
    const auto sites = server.openSites();
    ASSERT_GE(sites, 1u);

    const std::string store = platform::WebKitProcess::shared()->ruleFolder();
    ASSERT_FALSE(store.empty());
    std::filesystem::rename(store, store + ".away");
    std::ofstream(store) << "not a folder";
    struct Restore {
        std::string store;
        ~Restore() {
            std::filesystem::remove(store);
            std::filesystem::rename(store + ".away", store);
        }
    } restore{store};

    platform::WebViewConfiguration configuration;
    for (const char* name : kProbeNames) configuration.userContentController()->add(messages, name);
    configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
    auto second = WebView::create(platform::Rect(0, 0, 200, 300), configuration);
    second->setNavigationDelegate(navigation);
    second->loadFileURL(folder.index(), URL::fileURL(folder.page, true));
    ASSERT_TRUE(waitForEngine([&] { return navigation->finished == 2; }));
    EXPECT_EQ(server.openSites(), sites) << "the second page's site is closed";
    second.reset();
    EXPECT_EQ(server.openSites(), sites);
}

TEST_F(EngineWebViewTest, APageOpensNoWindowAndLeavesOnlyThroughItsDelegate) {
    auto view = openProbe();
    const std::string away = URL::fileURL(folder.root + "/secret.txt").absoluteString();

    // A script opens no window (nor asks for one): it gets null.
    evaluate(*view, "openWindow('https://example.invalid/new')");
    auto opened = messages->waitFor("opened");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, false);
    EXPECT_EQ(navigation->actions.size(), 1u) << "only the page's own load was decided";

    // The delegate turns the page's own navigation away: the page stays.
    evaluate(*view, "goTo('" + javaScriptString(away) + "')");
    ASSERT_TRUE(waitForEngine([&] { return navigation->actions.size() >= 2; }));
    EXPECT_EQ(navigation->actions[1].request.url.absoluteString(), away);
    EXPECT_TRUE(navigation->actions[1].targetFrame.has_value());
    auto location = evaluate(*view, "document.location.href");
    EXPECT_EQ(location->value, folder.index().absoluteString());

    // Allowed, the navigation is the view's own.
    navigation->linkPolicy = platform::NavigationActionPolicy::allow;
    const std::string own = URL::fileURL(folder.page + "/own.txt").absoluteString();
    evaluate(*view, "goTo('" + javaScriptString(own) + "')");
    ASSERT_TRUE(waitForEngine([&] { return navigation->finished == 2; }));
    EXPECT_EQ(view->url()->absoluteString(), own);
}

TEST_F(EngineWebViewTest, AStuckPageHasItsContentProcessEnded) {
    auto view = openProbe();
    // A script that loops for ever never answers. (A loop started from a timer raced the next
    // script: on a busy machine that script could be answered before the loop began.)
    auto stuck = evaluate(*view, "for (;;) {}", false);
    ASSERT_TRUE(waitForEngine([&] { return navigation->terminated == 1; }, kEngineUnresponsiveSeconds + kEngineWait));
    ASSERT_TRUE(waitForEngine([&] { return stuck->answered; }));
    EXPECT_EQ(stuck->calls, 1);
    EXPECT_TRUE(stuck->error);
}

TEST_F(EngineWebViewTest, ACrashedContentProcessIsReported) {
    auto view = openProbe();
    ASSERT_GE(killContentProcesses(), 1);
    ASSERT_TRUE(waitForEngine([&] { return navigation->terminated == 1; }));
    // The view loads again afterwards, in a new content process.
    messages->messages.clear();
    view->loadFileURL(folder.index(), URL::fileURL(folder.page, true));
    EXPECT_TRUE(messages->waitFor("ready").has_value());
}

TEST_F(EngineWebViewTest, ASnapshotIsAPNGOfThePageAsDrawn) {
    auto view = openProbe();
    auto png = snapshot(*view);
    ASSERT_TRUE(png);
    auto pixels = decodePNG(*png);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 200);
    EXPECT_EQ(pixels->height, 300);
    // The page draws a red band over its top half on green.
    EXPECT_EQ(pixels->at(100, 40), 0xc0392bu);
    EXPECT_EQ(pixels->at(100, 260), 0x1f7a3au);
}

// A tap the window system hands the view reaches the element under it as a pointer's press,
// release and click at that point; a point off the view reaches nothing.
TEST_F(EngineWebViewTest, ATapReachesThePageAsAClickWhereItLanded) {
    auto view = openProbe();
    auto listening = evaluate(*view,
                              "['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'].forEach(function (type) {"
                              "  document.addEventListener(type, function (event) {"
                              "    window.webkit.messageHandlers.posted.postMessage(type + ' ' + event.clientX + ' ' +"
                              "                                                     event.clientY);"
                              "  });"
                              "}); true");
    ASSERT_TRUE(listening->answered && !listening->error);
    view->tapPage({-1, 5});
    view->tapPage({50, 400});
    view->tapPage({50, 80});
    ASSERT_TRUE(messages->waitFor("posted", 5).has_value());
    waitForEngine([] { return false; }, 0.3); // a stray tap's events would have come by now
    EXPECT_EQ(messages->bodies("posted"),
              (std::vector<nlohmann::json>{"pointerdown 50 80", "mousedown 50 80", "pointerup 50 80", "mouseup 50 80",
                                           "click 50 80"}));
}

} // namespace
} // namespace kestrevane::testing
