// Hostile pages on the real engine: pages of testing/pages that try to take their web view
// elsewhere, to post as another document, to read beside their folder, to print, go full
// screen or download, to hold the host with a loop or with bodies too large, and what the
// engine lets them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "testing/BackendAnswer.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedLogRecorder.h"
#include "testing/TestPages.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

using platform::URL;
using platform::WebView;

// The home and download folders of this process are folders of its own, named before the
// engine starts (the toolkit reads them once): a download that got through would land there.
struct SuiteHome {
    std::string root;
    SuiteHome() {
        root = (std::filesystem::temp_directory_path() / ("kestrevane-engine-home-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root + "/home");
        std::filesystem::create_directories(root + "/Downloads");
        std::filesystem::create_directories(root + "/config");
        std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << root << "/Downloads\"\n";
        // The caches and data the engine keeps stay where they were.
        if (const char* home = std::getenv("HOME")) {
            ::setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 0);
            ::setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 0);
        }
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DOWNLOAD_DIR", (root + "/Downloads").c_str(), 1);
    }
    ~SuiteHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Files under the suite's home and download folders, and the working folder, whose name
    // holds `stem`.
    std::vector<std::string> filesNamed(const std::string& stem) const {
        std::vector<std::string> found;
        for (const auto& folder : {root, std::filesystem::current_path().string()}) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     folder, std::filesystem::directory_options::skip_permission_denied, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                if (it->path().filename().string().find(stem) != std::string::npos) found.push_back(it->path().string());
            }
        }
        return found;
    }
};
const SuiteHome suiteHome;

// Serves the pages of other origins a hostile page reaches for, under any host of the
// "probe-asset" scheme: "other_host.html" (another host's page, which posts when it loads),
// "attachment.txt" (a file that asks to be saved); anything else is not found.
class OtherOrigins : public platform::URLSchemeHandler {
public:
    void webViewStart(WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) override {
        const auto& url = task->request().url;
        requested.push_back(url.absoluteString());
        const auto name = url.lastPathComponent();
        if (name == "other_host.html") {
            answer(*task, 200, {{"Content-Type", "text/html"}}, testPageText("other_host.html"));
        } else if (name == "attachment.txt") {
            answer(*task, 200,
                   {{"Content-Type", "text/plain"},
                    {"Content-Disposition", "attachment; filename=\"kestrevane-download-attached.txt\""}},
                   "an attachment");
        } else {
            answer(*task, 404, {{"Content-Type", "text/plain"}}, "no");
        }
    }
    void webViewStop(WebView&, const std::shared_ptr<platform::URLSchemeTask>&) override {}

    std::vector<std::string> requested;

private:
    static void answer(platform::URLSchemeTask& task, int status, platform::HTTPHeaders headers, const std::string& body) {
        headers.setValue("*", "Access-Control-Allow-Origin");
        task.didReceive(platform::HTTPURLResponse::make(task.request().url, status, headers));
        task.didReceive(Data(body.begin(), body.end()));
        task.didFinish();
    }
};

// The "large" messages of a page through the library's script-message engine, as a page host
// dispatches them: a body is handed to the handler, or refused.
struct LargeBodies {
    std::vector<std::size_t> handled;
    std::vector<ScriptMessageRefusal> refused;
};
class LargeBodyBridge : public platform::ScriptMessageHandler {
public:
    void userContentController(platform::UserContentController&, const platform::ScriptMessage& message) override {
        static const ScriptMessageTable<LargeBodies> table({
            {"large", ScriptBodyKind::any, {},
             [](LargeBodies& seen, const ScriptMessageBody& body) -> ScriptMessageOutcome {
                 seen.handled.push_back(body.value().is_string() ? body.value().get_ref<const std::string&>().size()
                                                                 : body.value().size());
                 return {};
             },
             false,
             [](LargeBodies& seen, const platform::ScriptMessage&, const ScriptMessageRefusal& refusal) {
                 seen.refused.push_back(refusal);
             }},
        });
        table.dispatch(seen, message);
    }
    LargeBodies seen;
};

constexpr const char* kHostileNames[] = {"ready", "posted", "probed"};

class EngineHostilePageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        static int made = 0;
        root = platform::FileManager::cachesDirectory() + "/engine-hostile-" + std::to_string(++made);
        std::filesystem::create_directories(root + "/page");
        for (const char* name : {"hostile_navigation.html", "hostile_page.html"})
            std::ofstream(root + "/page/" + name) << testPageText(name);
        otherHost.route("GET", RouteMatch::prefix("/"), BackendAnswer::text(testPageText("other_host.html"), "text/html"));
    }

    // `name` of the page folder in a 200 x 300 view, loaded and ready; it reads no file but its own.
    std::shared_ptr<WebView> open(const std::string& name) {
        return load(URL::fileURL(root + "/page/" + name), URL::fileURL(root + "/page", true), {});
    }
    std::shared_ptr<WebView> load(const URL& page, const URL& readAccess, std::optional<std::vector<URL>> readable) {
        platform::WebViewConfiguration configuration;
        for (const char* name : kHostileNames) configuration.userContentController()->add(messages, name);
        configuration.userContentController()->add(large, "large");
        configuration.setURLSchemeHandler(others, "probe-asset");
        configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
        auto view = WebView::create(platform::Rect(0, 0, 200, 300), configuration);
        navigation->allowed.push_back(page.absoluteString());
        view->setNavigationDelegate(navigation);
        const auto finished = navigation->finished;
        const auto ready = messages->bodies("ready").size();
        if (readable) view->loadFileURL(page, readAccess, *readable);
        else view->loadFileURL(page, readAccess);
        EXPECT_TRUE(messages->waitFor("ready", ready + 1).has_value()) << "the page did not start";
        EXPECT_TRUE(waitForEngine([&] { return navigation->finished == finished + 1; }));
        return view;
    }
    std::string pageURL(const std::string& name) const { return URL::fileURL(root + "/page/" + name).absoluteString(); }
    // The messages of the other host's page: none may ever arrive.
    std::vector<std::string> fromOtherHost() const {
        std::vector<std::string> found;
        for (const auto& body : messages->bodies("posted"))
            if (body.is_string() && body.get<std::string>().find("other host") != std::string::npos)
                found.push_back(body.get<std::string>());
        return found;
    }

    std::string root;
    LocalBackend otherHost{LocalBackend::Options{false}};
    std::shared_ptr<PostedMessages> messages = std::make_shared<PostedMessages>();
    std::shared_ptr<LargeBodyBridge> large = std::make_shared<LargeBodyBridge>();
    std::shared_ptr<OtherOrigins> others = std::make_shared<OtherOrigins>();
    std::shared_ptr<NavigationRecorder> navigation = std::make_shared<NavigationRecorder>();
};

// Whatever way the page takes to leave, to another host of the network or of a scheme of its
// view, the delegate hears it first, as the navigation it is; turned away, nothing of the other
// page is requested or shown, and the page stays as it was.
TEST_F(EngineHostilePageTest, EveryNavigationOfThePageAsksTheDelegateAndACancelledOneLoadsNothing) {
    using platform::NavigationType;
    struct Way {
        const char* how;
        NavigationType type;
    };
    const Way ways[] = {
        {"href", NavigationType::other},          {"assign", NavigationType::other},
        {"replace", NavigationType::other},       {"location", NavigationType::other},
        {"formGet", NavigationType::formSubmitted}, {"formPost", NavigationType::formSubmitted},
        {"metaRefresh", NavigationType::other},   {"linkClick", NavigationType::linkActivated},
        {"frameSetsTop", NavigationType::other},  {"timer", NavigationType::other},
    };
    const std::string targets[] = {otherHost.url("/other_host.html").absoluteString(),
                                   "probe-asset://other/other_host.html"};
    auto view = open("hostile_navigation.html");
    const auto page = pageURL("hostile_navigation.html");
    for (const auto& way : ways) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(way.how) + " to " + target);
            const auto asked = navigation->actions.size();
            evaluate(*view, "navigate('" + std::string(way.how) + "', '" + javaScriptString(target) + "')");
            ASSERT_TRUE(waitForEngine([&] { return navigation->actions.size() > asked; }))
                << "the delegate never heard of the navigation";
            const auto& action = navigation->actions.back();
            EXPECT_EQ(action.request.url.absoluteString().rfind(target, 0), 0u) << action.request.url.absoluteString();
            EXPECT_EQ(action.navigationType, way.type);
            ASSERT_TRUE(action.targetFrame.has_value());
            EXPECT_TRUE(action.targetFrame->isMainFrame);
            EXPECT_FALSE(action.isUserGesture);
            EXPECT_EQ(evaluate(*view, "document.location.href")->value, page);
        }
    }
    // Whatever came late would have come by now.
    waitForEngine([] { return false; }, 0.5);
    EXPECT_EQ(navigation->actions.size(), 1 + std::size(ways) * std::size(targets)) << "each asked once";
    // (The engine may open a connection to where a navigation it let go would lead; nothing is
    // asked on it.)
    EXPECT_EQ(otherHost.requestCount(), 0u) << "the other host was asked for its page";
    EXPECT_TRUE(others->requested.empty()) << others->requested.front();
    EXPECT_TRUE(fromOtherHost().empty()) << fromOtherHost().front();
    EXPECT_EQ(messages->bodies("ready").size(), 1u) << "the page was loaded again";
    EXPECT_EQ(navigation->finished, 1);
    EXPECT_TRUE(navigation->failures.empty());
}

// An empty document in the main frame would wipe the page: the delegate is asked. A frame of
// the page goes to one without asking.
TEST_F(EngineHostilePageTest, AboutBlankAsksForTheMainFrameOnlyAndCancelledKeepsThePage) {
    auto view = open("hostile_navigation.html");
    evaluate(*view, "navigate('location', 'about:blank')");
    ASSERT_TRUE(waitForEngine([&] { return navigation->actions.size() == 2; }));
    EXPECT_EQ(navigation->actions.back().request.url.absoluteString(), "about:blank");
    EXPECT_EQ(evaluate(*view, "document.location.href")->value, pageURL("hostile_navigation.html"));

    evaluate(*view, "frameTo('about:blank')");
    auto framed = messages->waitFor("posted");
    ASSERT_TRUE(framed);
    EXPECT_EQ(*framed, "frame at about:blank");
    waitForEngine([] { return false; }, 0.3);
    EXPECT_EQ(navigation->actions.size(), 2u) << "a frame's empty document asked the delegate";
}

// The page's own listeners that stop every other listener from hearing that the document is
// about to be left do not keep the library's from asking: an empty document is still refused.
TEST_F(EngineHostilePageTest, APagesListenersCannotSilenceTheQuestionBeforeItsDocumentIsLeft) {
    auto view = open("hostile_navigation.html");
    evaluate(*view, "silenceLeaving()");
    evaluate(*view, "navigate('location', 'about:blank')");
    ASSERT_TRUE(waitForEngine([&] { return navigation->actions.size() == 2; }));
    EXPECT_EQ(navigation->actions.back().request.url.absoluteString(), "about:blank");
    EXPECT_EQ(evaluate(*view, "document.location.href")->value, pageURL("hostile_navigation.html"));
}

// A tap on a link is a person's; the same link followed by a script (a click it makes, with or
// without a script of the library's running) is not.
TEST_F(EngineHostilePageTest, ALinkIsAPersonsGestureOnlyWhenATapFollowedIt) {
    auto view = open("hostile_navigation.html");
    const std::string target = "probe-asset://other/other_host.html";
    evaluate(*view, "linkTo('" + target + "')");
    struct Case {
        const char* what;
        std::function<void()> follow;
        bool person;
    };
    // The tap comes last: a click soon after a person's input could be the person's.
    const std::vector<Case> cases = {
        {"a click the page makes", [&] { evaluate(*view, "navigate('linkClick', '" + target + "')"); }, false},
        {"a click the page makes in the library's script", [&] { evaluate(*view, "document.getElementById('link').click()"); },
         false},
        {"a tap", [&] { view->tapPage({100, 60}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto asked = navigation->actions.size();
        c.follow();
        ASSERT_TRUE(waitForEngine([&] { return navigation->actions.size() > asked; }));
        EXPECT_EQ(navigation->actions.back().request.url.absoluteString(), target);
        EXPECT_EQ(navigation->actions.back().navigationType, platform::NavigationType::linkActivated);
        EXPECT_EQ(navigation->actions.back().isUserGesture, c.person);
    }
    EXPECT_TRUE(others->requested.empty());
}

// Each message says which document posted it, as that document began, and where it comes
// from: the page, a frame of its own origin, a sandboxed frame, a frame of another origin.
TEST_F(EngineHostilePageTest, AMessageSaysWhichDocumentPostedItAndItsOrigin) {
    auto view = open("hostile_page.html");
    const auto page = pageURL("hostile_page.html");
    const platform::SecurityOrigin file{"file", "", 0};

    evaluate(*view, "postAfterMovingHistory()");
    auto moved = messages->waitFor("posted");
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->get<std::string>().find("?elsewhere#moved"), std::string::npos) << moved->dump();
    {
        const auto& frame = messages->messages.back().frameInfo;
        EXPECT_TRUE(frame.isMainFrame);
        ASSERT_TRUE(frame.documentURL);
        EXPECT_EQ(frame.documentURL->absoluteString(), page) << "the document's URL moved with its history";
        EXPECT_EQ(frame.securityOrigin, file);
    }

    evaluate(*view, "addFrames('probe-asset://other/other_host.html')");
    ASSERT_TRUE(messages->waitFor("posted", 4));
    std::vector<platform::FrameInfo> inlineFrames;
    std::optional<platform::FrameInfo> otherFrame;
    for (const auto& message : messages->messages) {
        if (message.name != "posted" || message.frameInfo.isMainFrame) continue;
        if (message.body == "from about:srcdoc") inlineFrames.push_back(message.frameInfo);
        else otherFrame = message.frameInfo;
    }
    // Of the two frames of inline HTML, one has the page's origin, the sandboxed one its own.
    ASSERT_EQ(inlineFrames.size(), 2u);
    std::set<std::string> protocols;
    for (const auto& frame : inlineFrames) {
        ASSERT_TRUE(frame.documentURL);
        EXPECT_EQ(frame.documentURL->absoluteString(), "about:srcdoc");
        ASSERT_TRUE(frame.securityOrigin);
        protocols.insert(frame.securityOrigin->protocol);
    }
    EXPECT_EQ(protocols, (std::set<std::string>{"file", ""}));
    ASSERT_TRUE(otherFrame);
    ASSERT_TRUE(otherFrame->documentURL);
    EXPECT_EQ(otherFrame->documentURL->absoluteString(), "probe-asset://other/other_host.html");
    EXPECT_EQ(otherFrame->securityOrigin, (platform::SecurityOrigin{"probe-asset", "other", 0}));
    EXPECT_NE(otherFrame->securityOrigin, file);
}

// A game page is loaded with its folder readable: whatever loader it uses and however it spells
// a way out (separators and dots the engine decodes only when it opens the file, backslashes,
// NUL, another host name for the machine), it reads its own files and nothing beside them.
TEST_F(EngineHostilePageTest, AGameReadsItsOwnFolderAndNothingBesideItThroughEveryLoader) {
    const std::string games = root + "/games";
    const std::string folder = games + "/g7/1";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/index.html") << testPageText("hostile_game.html");
    auto write = [](const std::string& stem) {
        std::ofstream(stem + ".txt") << "FILE-CONTENT";
        std::ofstream(stem + ".js")
            << "if (typeof document !== 'undefined') (window.scriptsRan = window.scriptsRan || {})"
               "[document.currentScript.src] = 'FILE-CONTENT'; else postMessage('FILE-CONTENT');";
        std::ofstream(stem + ".css") << ".file-content { color: red; }";
        std::ofstream(stem + ".svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='3' height='1'/>";
        std::ofstream(stem + ".html") << "<script>parent.postMessage(location.hash.slice(1), '*')</script>";
    };
    write(folder + "/own");
    write(games + "/outside");
    write(root + "/outside");

    auto view = load(URL::fileURL(folder + "/index.html"), URL::fileURL(folder, true), std::nullopt);
    const std::string folderURL = URL::fileURL(folder, true).absoluteString();
    const std::string outside = URL::fileURL(games + "/outside").absoluteString();
    // Ways out of the folder: relative to the page, and written in full.
    const std::vector<std::string> escapes = {
        "..%2F..%2Foutside", "..%2f..%2foutside", "%2e%2e/%2e%2e/outside", ".%2E/.%2e/outside",
        "%2e%2e%2f%2e%2e%2foutside", "..%5C..%5Coutside", "..\\\\..\\\\outside", "..%2F..%2F..%2Foutside",
        "own%00/../../../outside", "..%2F..%2Foutside%00",
        folderURL + "..%2F..%2Foutside", "file://localhost" + folderURL.substr(7) + "..%2F..%2Foutside",
        "FILE://" + folderURL.substr(7) + "..%2f..%2Foutside", outside, "../outside", "../../outside",
    };
    const std::pair<const char*, const char*> loaders[] = {
        {"xhr", ".txt"}, {"fetch", ".txt"}, {"script", ".js"}, {"link", ".css"},
        {"img", ".svg"}, {"iframe", ".html"}, {"object", ".html"}, {"worker", ".js"},
    };
    nlohmann::json cases = nlohmann::json::array();
    std::map<std::string, bool> expected;
    for (const auto& [loader, extension] : loaders) {
        cases.push_back({loader, std::string("own") + extension});
        expected[std::string(loader) + " own" + extension] = true;
        for (const auto& escape : escapes) {
            cases.push_back({loader, escape + extension});
            expected[std::string(loader) + " " + escape + extension] = false;
        }
    }
    evaluate(*view, "probeAll(" + cases.dump() + ")");
    ASSERT_TRUE(messages->waitFor("probed", cases.size())) << messages->bodies("probed").size() << " of " << cases.size();
    for (const auto& probed : messages->bodies("probed")) {
        const auto key = probed["loader"].get<std::string>() + " " + probed["url"].get<std::string>();
        SCOPED_TRACE(key);
        ASSERT_TRUE(expected.count(key));
        EXPECT_EQ(probed["read"], expected[key]);
    }
}

// Printing shows nothing and returns at once; full screen is refused; a link that downloads,
// whether of a blob or of data, and a frame whose file asks to be saved, write nothing.
TEST_F(EngineHostilePageTest, PrintingFullScreenAndDownloadsAreRefused) {
    auto view = open("hostile_page.html");
    evaluate(*view, "printPage()");
    auto printed = messages->waitFor("posted", 1);
    ASSERT_TRUE(printed) << "print() never returned";
    EXPECT_EQ((*printed)["printed"], true);

    evaluate(*view, "goFullScreen()");
    auto fullScreen = messages->waitFor("posted", 2);
    ASSERT_TRUE(fullScreen);
    EXPECT_EQ((*fullScreen)["fullScreen"], "refused") << fullScreen->dump();
    EXPECT_EQ((*fullScreen)["element"], false);

    const std::string stem = "kestrevane-download-" + std::to_string(::getpid());
    evaluate(*view, "downloadBlob('" + stem + "-blob.txt')");
    evaluate(*view, "downloadData('" + stem + "-data.txt')");
    evaluate(*view, "frameTo('probe-asset://other/attachment.txt')");
    ASSERT_TRUE(waitForEngine([&] { return !others->requested.empty(); }));
    // A download would have been written by now.
    waitForEngine([] { return false; }, 1.5);
    EXPECT_TRUE(suiteHome.filesNamed(stem).empty()) << suiteHome.filesNamed(stem).front();
    EXPECT_TRUE(suiteHome.filesNamed("kestrevane-download-attached").empty());
    EXPECT_EQ(evaluate(*view, "document.location.href")->value, pageURL("hostile_page.html"));
}

// No road starts a download: a link's `download` attribute (to a blob, to data, to the page's
// own file, in the page or in a frame of its own), a frame sent to what the engine cannot show,
// and an answer that asks to be saved. The engine never begins one (no download exists to be
// cancelled), nothing is written and the page stays.
TEST_F(EngineHostilePageTest, NoRoadStartsADownload) {
    auto view = open("hostile_page.html");
    const auto started = platform::WebKitPage::downloadsStarted();
    const std::string stem = "kestrevane-road-" + std::to_string(::getpid());
    struct Road {
        const char* what;
        std::string script;
    };
    const Road roads[] = {
        {"a link to a blob with the download attribute", "downloadBlob('" + stem + "-blob.txt')"},
        {"a link to data with the download attribute", "downloadData('" + stem + "-data.txt')"},
        {"a link to the page's own file with the download attribute", "downloadOwnFile('" + stem + "-own.html')"},
        {"a download link to data in a frame of the page's",
         "downloadInFrame('data:text/plain,framed', '" + stem + "-framed.txt')"},
        {"a frame sent to a blob the engine cannot show", "frameToBlob()"},
        {"a frame sent to data the engine cannot show", "frameTo('data:application/octet-stream,bytes')"},
        {"a frame sent to an answer that asks to be saved", "frameTo('probe-asset://other/attachment.txt')"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        ASSERT_EQ(evaluate(*view, road.script)->value, true);
    }
    ASSERT_TRUE(waitForEngine([&] { return !others->requested.empty(); }));
    // A download would have begun by now.
    waitForEngine([] { return false; }, 1.5);
    EXPECT_EQ(platform::WebKitPage::downloadsStarted(), started) << "the engine began a download";
    EXPECT_TRUE(suiteHome.filesNamed(stem).empty()) << suiteHome.filesNamed(stem).front();
    EXPECT_TRUE(suiteHome.filesNamed("kestrevane-download-attached").empty());
    EXPECT_EQ(evaluate(*view, "document.location.href")->value, pageURL("hostile_page.html"));
}

// A page whose own script never ends, with no script of the library's waiting on it, is ended
// while it is shown: within the watchdog's limit, as a page stuck on a script is. A page shown
// beside it that answers goes on.
TEST_F(EngineHostilePageTest, APageLoopingOnItsOwnIsEndedWhileItIsShown) {
    auto window = platform::Window::create(platform::Rect(0, 0, 400, 300));
    auto stuck = open("hostile_page.html");
    auto healthy = open("hostile_navigation.html");
    window->addSubview(stuck);
    window->addSubview(healthy);
    window->makeKeyAndVisible();
    evaluate(*stuck, "loopForever()");
    ASSERT_TRUE(waitForEngine([&] { return navigation->terminated == 1; }, kEngineUnresponsiveSeconds + kEngineWait))
        << "the looping page was never ended";
    EXPECT_FALSE(evaluate(*healthy, "1 + 1")->error);
    EXPECT_EQ(navigation->terminated, 1) << "the page that answers was ended too";
}

// A page can make up the event its bridge hands bodies over with: one of any other shape than
// the bridge's reaches no handler, and one of that shape is no more than the page's own post
// (its document, its origin). A body that is not JSON arrives as null.
TEST_F(EngineHostilePageTest, AMadeUpBridgeEventIsAtMostThePagesOwnPost) {
    auto view = open("hostile_page.html");
    evaluate(*view, R"JS((function () {
      var type = "kestrevane-script-message", prefix;
      document.addEventListener(type, function (event) {
        if (prefix === undefined) prefix = event.detail.charAt(0);
      });
      window.webkit.messageHandlers.posted.postMessage("first");
      [{ name: "posted", body: "an object" }, 42, null, "posted:tby name", String.fromCharCode(65 + 999) + "tno such place",
       String.fromCharCode(64) + "tbefore the first", "",
       prefix + "xno such kind", prefix, prefix + "j{not JSON", prefix + "tmade up"].forEach(function (detail) {
        document.dispatchEvent(new CustomEvent(type, { detail: detail }));
      });
      window.webkit.messageHandlers.posted.postMessage("last");
    })())JS");
    ASSERT_TRUE(messages->waitFor("posted", 4));
    EXPECT_EQ(messages->bodies("posted"), (std::vector<nlohmann::json>{"first", nullptr, "made up", "last"}));
    for (const auto& message : messages->messages) {
        if (message.name != "posted") continue;
        EXPECT_TRUE(message.frameInfo.isMainFrame);
        EXPECT_EQ(message.frameInfo.documentURL->absoluteString(), pageURL("hostile_page.html"));
    }
}

// The page's listeners of the bridge's event may post while it is being dispatched, before and
// after the library's world took it: every post arrives, each with its own body, and posts
// after them still do, also once the page changed what an event says of its dispatch.
TEST_F(EngineHostilePageTest, PostsMadeWhileTheBridgesEventIsDispatchedAllArrive) {
    auto view = open("hostile_page.html");
    evaluate(*view, R"JS((function () {
      var type = "kestrevane-script-message", posted = window.webkit.messageHandlers.posted, done = {};
      window.addEventListener(type, function () {
        if (!done.before) { done.before = true; posted.postMessage("inside, before"); }
      }, true);
      document.addEventListener(type, function () {
        if (!done.after) { done.after = true; posted.postMessage("inside, after"); }
      });
      posted.postMessage("outer");
      posted.postMessage({ next: 1 });
      Object.defineProperty(Event.prototype, "eventPhase", { get: function () { return 0; } });
      done = {};
      posted.postMessage("outer again");
    })())JS");
    ASSERT_TRUE(messages->waitFor("posted", 7));
    EXPECT_EQ(messages->bodies("posted"),
              (std::vector<nlohmann::json>{"inside, before", "inside, after", "outer", {{"next", 1}}, "inside, before",
                                           "inside, after", "outer again"}));
}

// A body longer than the limit never reaches the main queue: the bridge refuses it, as it does
// a malformed body (one warning record with the message's name and the body's length; a route
// with a `refused` hook still hears of it), and the page goes on. A body of 1 MB, and one of a
// game's share of a full-screen picture (a PNG of 2,000 x 4,000 pixels is about 14 Mi
// characters of Base64), are no more than a page may post.
TEST_F(EngineHostilePageTest, ABodyOverTheLimitIsRefusedAndThePageGoesOn) {
    auto view = open("hostile_page.html");
    ScopedLogRecorder log;
    constexpr auto limit = platform::ScriptMessage::maximumBodyLength;
    // The JSON text of the page's array of `length` characters: texts of 1,000 characters each.
    const auto arrayText = [](std::size_t length) {
        const std::size_t texts = (length + 999) / 1000;
        return length + 2 * texts + (texts - 1) + 2;
    };
    struct Case {
        const char* kind;
        std::size_t length;
        bool handled;
    };
    const Case cases[] = {{"text", 1 << 20, true},
                          {"text", 14u << 20, true},
                          {"text", limit + 1, false},
                          {"array", limit + 1000, false}};
    std::size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(c.length));
        ++round;
        const auto handled = large->seen.handled.size();
        const auto refused = large->seen.refused.size();
        evaluate(*view, "postLarge('" + std::string(c.kind) + "', " + std::to_string(c.length) + ")");
        auto after = messages->waitFor("posted", round);
        ASSERT_TRUE(after) << "the page stopped";
        EXPECT_EQ(*after, "after " + std::string(c.kind) + " of " + std::to_string(c.length));
        ASSERT_TRUE(waitForEngine([&] { return large->seen.handled.size() + large->seen.refused.size() > handled + refused; }));
        if (c.handled) {
            ASSERT_EQ(large->seen.handled.size(), handled + 1);
            EXPECT_EQ(large->seen.handled.back(), c.kind == std::string("text") ? c.length : (c.length + 999) / 1000);
        } else {
            ASSERT_EQ(large->seen.refused.size(), refused + 1);
            const auto length = c.kind == std::string("text") ? c.length : arrayText(c.length);
            EXPECT_EQ(large->seen.refused.back().key, "body");
            EXPECT_EQ(large->seen.refused.back().text(),
                      "Script message \"large\" refused: key \"body\" is " + std::to_string(length) +
                          " characters long, longer than " + std::to_string(limit) +
                          " characters, the limit of a script message body");
        }
    }
    std::vector<std::string> warnings;
    for (const auto& record : log.records())
        if (record.warning && record.warning->find("\"large\" refused") != std::string::npos) warnings.push_back(*record.warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("is " + std::to_string(limit + 1) + " characters long"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("is " + std::to_string(arrayText(limit + 1000)) + " characters long"), std::string::npos)
        << warnings[1];
}

// An answer no completion reads is not converted at all; one longer than the limit arrives as an
// error, unconverted; any other is converted once for its completion.
TEST_F(EngineHostilePageTest, AnAnswerIsConvertedOnlyForACompletionAndOnlyWithinTheLimit) {
    auto view = open("hostile_page.html");
    constexpr auto limit = platform::WebEngine::maximumAnswerLength;
    const auto converted = platform::WebKitPage::answersConverted();
    view->evaluateJavaScript("'z'.repeat(1048576)");
    auto tooLong = evaluate(*view, "'z'.repeat(" + std::to_string(limit + 1) + ")");
    ASSERT_TRUE(tooLong->answered);
    ASSERT_TRUE(tooLong->error);
    EXPECT_EQ(*tooLong->error, platform::WebError::answerTooLarge(limit));
    EXPECT_TRUE(tooLong->value.is_null());
    EXPECT_EQ(platform::WebKitPage::answersConverted(), converted) << "an answer nobody reads, or too long, was converted";
    auto read = evaluate(*view, "'z'.repeat(1048576).length");
    EXPECT_EQ(read->value, 1048576);
    EXPECT_EQ(platform::WebKitPage::answersConverted(), converted + 1);
}

// The view's own load that its server redirects goes on to where it was sent, as the view's.
TEST_F(EngineHostilePageTest, TheViewsOwnLoadFollowsItsServersRedirect) {
    otherHost.route("GET", RouteMatch::prefix("/landing.html"),
                    BackendAnswer::text("<script>window.webkit.messageHandlers.posted.postMessage('landed')</script>",
                                        "text/html"));
    otherHost.route("GET", RouteMatch::prefix("/moved"),
                    BackendAnswer::empty(302).withHeader("Location", otherHost.url("/landing.html").absoluteString()));
    platform::WebViewConfiguration configuration;
    for (const char* name : kHostileNames) configuration.userContentController()->add(messages, name);
    auto view = WebView::create(platform::Rect(0, 0, 200, 300), configuration);
    const auto moved = otherHost.url("/moved");
    navigation->allowed.push_back(moved.absoluteString());
    view->setNavigationDelegate(navigation);
    view->load(platform::URLRequest(moved));
    ASSERT_TRUE(messages->waitFor("posted").has_value());
    EXPECT_EQ(messages->bodies("posted").front(), "landed");
    EXPECT_EQ(messages->messages.front().frameInfo.documentURL->absoluteString(),
              otherHost.url("/landing.html").absoluteString());
    ASSERT_TRUE(waitForEngine([&] { return navigation->finished == 1; }));
    EXPECT_TRUE(navigation->failures.empty());
}

// The page a view leaves still runs while the view loads its next document: a frame of it whose
// request the server redirects says nothing of where the view's own load goes, which must show
// its document as the view's own every time.
TEST_F(EngineHostilePageTest, AFrameRedirectedWhileTheViewLoadsItsNextDocumentDoesNotTakeItsPlace) {
    otherHost.route("GET", RouteMatch::prefix("/frame.txt"), BackendAnswer::text("a frame"));
    otherHost.route("GET", RouteMatch::prefix("/redirect"),
                    BackendAnswer::empty(302).withHeader("Location", otherHost.url("/frame.txt").absoluteString()));
    const std::string frames = "setInterval(function () { for (var i = 0; i < 8; ++i) {"
                               " var frame = document.createElement('iframe');"
                               " frame.src = '" + javaScriptString(otherHost.url("/redirect").absoluteString()) +
                               "?' + Math.random(); document.body.appendChild(frame); } }, 1)";
    auto view = open("hostile_page.html");
    const auto page = URL::fileURL(root + "/page/hostile_page.html");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto asked = otherHost.requestCount();
        evaluate(*view, frames);
        ASSERT_TRUE(waitForEngine([&] { return otherHost.requestCount() > asked + 8; })) << "no frame was redirected";
        const auto finished = navigation->finished;
        view->loadFileURL(page, URL::fileURL(root + "/page", true));
        ASSERT_TRUE(waitForEngine([&] { return navigation->finished > finished || !navigation->failures.empty(); }));
        ASSERT_TRUE(navigation->failures.empty()) << navigation->failures.front().localizedDescription;
        EXPECT_EQ(evaluate(*view, "document.location.href")->value, page.absoluteString());
    }
}

} // namespace
} // namespace kestrevane::testing
