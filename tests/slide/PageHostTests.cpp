// The rules every library page runs under, as its page host applies them (the page kinds' own
// roads are in their suites): what loads in the page's view, where a person's link goes, which
// documents the bridge answers, and what follows when the page's content process ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "testing/ScopedLogRecorder.h"
#include "testing/gtest/TestEnvironment.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::testing {
namespace {

using platform::FrameInfo;
using platform::NavigationAction;
using platform::NavigationActionPolicy;
using platform::NavigationType;
using platform::URL;
using platform::WebViewDriver;

// A page kind that only records what its host tells it.
class RecordingPageKind : public PageHostClient {
public:
    void pageDidPostMessage(const platform::ScriptMessage& message) override { messages.push_back(message.name); }
    void pageDidFinishLoading(platform::WebView&) override { ++finished; }
    void pageDidFailLoading(const std::string& function, const std::string&) override { failures.push_back(function); }
    void pageShouldReload() override { ++reloads; }
    void pageDidActivateLink(const std::string& link) override { links.push_back(link); }

    std::vector<std::string> messages;
    std::vector<std::string> failures;
    std::vector<std::string> links;
    int finished = 0;
    int reloads = 0;
};

class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetTestEnvironment();
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        folder = std::filesystem::temp_directory_path() / ("page-host-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "page.html") << "<p>page</p>";
        std::ofstream(folder / "other.html") << "<p>other</p>";
        host = std::make_unique<PageHost>(kind, KSVLogLevel::reader, true);
        container = platform::View::create(platform::Rect(0, 0, 320, 480));
        host->makeWebView({"storyShowNext", "storyLoaded"}, [this](const PageHost::WebViewParts& parts) {
            return CurrentStoryCreator::makeContentWebView(container, {"storyShowNext", "storyLoaded"},
                                                           parts.handlers, parts.assets, parts.media,
                                                           ContentWebViewStyle{});
        });
    }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(folder);
        Kestrevane::setShared(std::make_shared<Kestrevane>());
        resetTestEnvironment();
    }

    URL page() const { return URL::fileURL((folder / "page.html").string()); }
    platform::WebView& web() { return *host->webView(); }

    // Loads the page file and lets the navigation finish.
    void loadPage() {
        ASSERT_TRUE(host->loadDocument(page(), std::nullopt, "test"));
        ASSERT_TRUE(WebViewDriver::finishNavigation(web())) << "the host's own load was not let through";
        ASSERT_EQ(kind.finished, 1);
    }

    // The page asks to go somewhere: the host's decision.
    std::optional<NavigationActionPolicy> request(const NavigationAction& action) {
        std::optional<NavigationActionPolicy> decision;
        bool done = false;
        web().engineRequestLink(action, [&](std::optional<NavigationActionPolicy> policy, auto) {
            decision = policy;
            done = true;
        });
        platform::MainQueue::shared().waitPumping([&] { return done; }, 5);
        return decision;
    }

    void post(const std::string& name, FrameInfo frame) {
        web().engineDidReceiveScriptMessage(platform::ScriptMessage{name, nullptr, std::move(frame)});
        platform::MainQueue::shared().runUntilIdle();
    }

    RecordingPageKind kind;
    std::filesystem::path folder;
    std::shared_ptr<platform::View> container;
    std::unique_ptr<PageHost> host;
};

// Nothing loads in the page's main frame but what the host loads and a reload of the page's own
// document; a person's link goes to the kind's link road instead; frames inside the page are the
// page's business.
TEST_F(PageHostTest, OnlyTheHostsOwnLoadsReachTheMainFrame) {
    loadPage();
    const auto elsewhere = *URL::make("https://elsewhere.example/page.html");
    auto action = [](const URL& url, NavigationType type, std::optional<FrameInfo> target, bool gesture) {
        NavigationAction made(platform::URLRequest(url), type, target);
        made.isUserGesture = gesture;
        return made;
    };
    struct Case {
        const char* what;
        NavigationAction action;
        NavigationActionPolicy policy;
        bool linkRoad;
    };
    const FrameInfo main{true};
    const FrameInfo frame{false};
    const std::vector<Case> cases = {
        {"a script sets the location", action(elsewhere, NavigationType::other, main, false),
         NavigationActionPolicy::cancel, false},
        {"a script clicks a link", action(elsewhere, NavigationType::linkActivated, main, false),
         NavigationActionPolicy::cancel, false},
        {"a form is sent", action(elsewhere, NavigationType::formSubmitted, main, false), NavigationActionPolicy::cancel,
         false},
        {"a form is sent from a tap", action(elsewhere, NavigationType::formSubmitted, main, true),
         NavigationActionPolicy::cancel, false},
        {"the page goes to its own file again", action(page(), NavigationType::other, main, false),
         NavigationActionPolicy::cancel, false},
        {"the page blanks itself", action(*URL::make("about:blank"), NavigationType::other, main, false),
         NavigationActionPolicy::cancel, false},
        {"history", action(elsewhere, NavigationType::backForward, main, false), NavigationActionPolicy::cancel, false},
        {"a window opened by a script", action(elsewhere, NavigationType::other, std::nullopt, false),
         NavigationActionPolicy::cancel, false},
        {"a person taps a link", action(elsewhere, NavigationType::linkActivated, main, true),
         NavigationActionPolicy::cancel, true},
        {"a person taps a link to a new window", action(elsewhere, NavigationType::linkActivated, std::nullopt, true),
         NavigationActionPolicy::cancel, true},
        {"a frame of the page navigates", action(elsewhere, NavigationType::other, frame, false),
         NavigationActionPolicy::allow, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kind.links.clear();
        EXPECT_EQ(request(c.action), c.policy);
        EXPECT_EQ(kind.links, c.linkRoad ? std::vector<std::string>{elsewhere.absoluteString()}
                                         : std::vector<std::string>{});
        EXPECT_EQ(web().url(), c.policy == NavigationActionPolicy::allow ? std::optional<URL>(elsewhere)
                                                                           : std::optional<URL>(page()));
        if (c.policy == NavigationActionPolicy::allow) {
            // The frame's navigation is the test's stand-in; the page is loaded again.
            ASSERT_TRUE(host->loadDocument(page(), std::nullopt, "test"));
            ASSERT_TRUE(WebViewDriver::finishNavigation(web()));
        }
    }
    // The page reloads its document: the web view loads it again, and it is still the page's.
    const auto finished = kind.finished;
    kind.messages.clear();
    EXPECT_EQ(request(action(page(), NavigationType::reload, main, false)), NavigationActionPolicy::allow);
    EXPECT_TRUE(kind.links.empty());
    EXPECT_EQ(web().url(), std::optional<URL>(page()));
    ASSERT_TRUE(WebViewDriver::finishNavigation(web()));
    EXPECT_EQ(kind.finished, finished + 1) << "the reloaded document's end is the page's";
    post("storyLoaded", FrameInfo{true, page(), platform::SecurityOrigin{"file", "", 0}});
    EXPECT_EQ(kind.messages, std::vector<std::string>{"storyLoaded"});
    // The host's own loads pass: the page file again, and the blank page.
    ASSERT_TRUE(host->reloadDocument("test"));
    EXPECT_TRUE(WebViewDriver::finishNavigation(web()));
    host->loadBlank();
    EXPECT_TRUE(WebViewDriver::finishNavigation(web()));
}

// A kind whose pages are a folder of documents (a game): its page goes to any document of its
// page file's folder by script, link (a person's tap too, which is not a link for the link
// road) or a form sent with GET, and that document is the page's (its messages, its load's
// end). Another folder, a form sent with POST, another scheme and "about:blank" stay refused.
TEST_F(PageHostTest, AGamesPageGoesToTheDocumentsOfItsOwnFolder) {
    host = std::make_unique<PageHost>(kind, KSVLogLevel::reader, false, PageHost::OwnDocuments::folder);
    host->makeWebView({"storyShowNext"}, [this](const PageHost::WebViewParts& parts) {
        return CurrentStoryCreator::makeContentWebView(container, {"storyShowNext"}, parts.handlers, parts.assets,
                                                       parts.media, ContentWebViewStyle{});
    });
    std::filesystem::create_directories(folder / "levels");
    std::filesystem::create_directories(folder.parent_path() / (folder.filename().string() + "-beside"));
    loadPage();
    const platform::SecurityOrigin file{"file", "", 0};
    auto action = [](const URL& url, NavigationType type, bool gesture, const char* method = "GET") {
        platform::URLRequest request(url);
        request.httpMethod = method;
        NavigationAction made(std::move(request), type, FrameInfo{true});
        made.isUserGesture = gesture;
        return made;
    };
    auto inFolder = [&](const std::string& name) { return URL::fileURL((folder / name).string()); };
    const auto other = inFolder("other.html");
    const auto level = *URL::make(inFolder("levels/level2.html").absoluteString() + "?from=form");
    struct Case {
        const char* what;
        NavigationAction action;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"a script sets the location", action(other, NavigationType::other, false), true},
        {"a script clicks a link", action(inFolder("linked.html"), NavigationType::linkActivated, false), true},
        {"a person taps a link", action(inFolder("tapped.html"), NavigationType::linkActivated, true), true},
        {"a form is sent with GET", action(level, NavigationType::formSubmitted, false), true},
        {"the page goes back", action(page(), NavigationType::backForward, false), true},
        {"a form is sent with POST", action(other, NavigationType::formSubmitted, false, "POST"), false},
        {"a form is sent again", action(other, NavigationType::formResubmitted, false), false},
        {"a file beside the folder",
         action(URL::fileURL((folder.parent_path() / (folder.filename().string() + "-beside") / "page.html").string()),
                NavigationType::other, false),
         false},
        {"a path out of the folder", action(*URL::make(inFolder("levels").absoluteString() + "/../../x.html"),
                                            NavigationType::other, false),
         false},
        {"the folder itself", action(URL::fileURL(folder.string(), true), NavigationType::other, false), false},
        {"another host", action(*URL::make("https://elsewhere.example/index.html"), NavigationType::other, false),
         false},
        {"another scheme", action(*URL::make("data:text/html,x"), NavigationType::other, false), false},
        {"the page blanks itself", action(*URL::make("about:blank"), NavigationType::other, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kind.links.clear();
        kind.messages.clear();
        const auto finished = kind.finished;
        const auto shown = web().url();
        EXPECT_EQ(request(c.action), c.allowed ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel);
        EXPECT_TRUE(kind.links.empty()) << "a link went to the link road";
        if (!c.allowed) {
            EXPECT_EQ(web().url(), shown);
            continue;
        }
        EXPECT_EQ(web().url(), std::optional<URL>(c.action.request.url));
        ASSERT_TRUE(WebViewDriver::finishNavigation(web()));
        EXPECT_EQ(kind.finished, finished + 1) << "the document's end is the page's";
        post("storyShowNext", FrameInfo{true, c.action.request.url, file});
        EXPECT_EQ(kind.messages, std::vector<std::string>{"storyShowNext"}) << "the document is the page's";
        post("storyShowNext", FrameInfo{true, shown, file});
        EXPECT_EQ(kind.messages.size(), 1u) << "the document left is not";
    }
    // A process end loads the page file again, as ever.
    WebViewDriver::terminateWebContentProcess(web());
    EXPECT_EQ(kind.reloads, 1);
    std::filesystem::remove_all(folder.parent_path() / (folder.filename().string() + "-beside"));
}

// One tap on a link whose click handler also posts it comes by both roads, in either order:
// the second is not another link. The same link by one road twice, a link after the tap's time,
// or another link, goes on.
TEST_F(PageHostTest, ALinkByBothRoadsOfOneTapGoesOnOnce) {
    using Road = PageHost::LinkRoad;
    const std::string link = "https://elsewhere.example/offer";
    struct Step {
        Road road;
        std::string target;
        double after; // seconds after the step before
        bool goesOn;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the activation, then the message", {{Road::activation, link, 0, true}, {Road::message, link, 0.2, false}}},
        {"the message, then the activation", {{Road::message, link, 0, true}, {Road::activation, link, 0.2, false}}},
        {"the engine's spelling and the page's", {{Road::message, "https://elsewhere.example", 0, true},
                                                  {Road::activation, "https://elsewhere.example/", 0.1, false}}},
        {"two taps, each by both roads",
         {{Road::activation, link, 0, true}, {Road::message, link, 0.1, false}, {Road::activation, link, 0.3, true},
          {Road::message, link, 0.1, false}}},
        {"one road twice", {{Road::message, link, 0, true}, {Road::message, link, 0.1, true}}},
        {"after the tap's time", {{Road::activation, link, 0, true}, {Road::message, link, 1.5, true}}},
        {"another link", {{Road::activation, link, 0, true}, {Road::message, link + "/other", 0.1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MainQueue::shared().advance(PageHost::sameTapSeconds * 2);
        for (const auto& step : c.steps) {
            platform::MainQueue::shared().advance(step.after);
            EXPECT_EQ(host->linkGoesOn(step.target, step.road), step.goesOn) << step.target;
        }
    }
}

// The bridge answers the document the host loaded and the frames of its origin; another
// document in the main frame, or a frame of another origin, is refused with one warning.
TEST_F(PageHostTest, MessagesComeOnlyFromTheLoadedDocumentAndItsOrigin) {
    loadPage();
    const platform::SecurityOrigin file{"file", "", 0};
    const platform::SecurityOrigin elsewhere{"https", "elsewhere.example", 443};
    struct Case {
        const char* what;
        FrameInfo frame;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the main frame, the engine saying nothing", FrameInfo{true}, true},
        {"the main frame, the loaded document", FrameInfo{true, page(), file}, true},
        {"the main frame, another document", FrameInfo{true, URL::fileURL((folder / "other.html").string()), file},
         false},
        {"the main frame, a web page", FrameInfo{true, *URL::make("https://elsewhere.example/"), elsewhere}, false},
        {"a frame, the engine saying nothing", FrameInfo{false}, true},
        {"a frame of the page's origin", FrameInfo{false, URL::fileURL((folder / "other.html").string()), file}, true},
        {"a frame of another origin", FrameInfo{false, *URL::make("https://elsewhere.example/f"), elsewhere}, false},
        {"a frame of an opaque origin", FrameInfo{false, std::nullopt, platform::SecurityOrigin{}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kind.messages.clear();
        ScopedLogRecorder log;
        post("storyShowNext", c.frame);
        EXPECT_EQ(kind.messages, c.accepted ? std::vector<std::string>{"storyShowNext"} : std::vector<std::string>{});
        const auto texts = log.takeTexts();
        if (c.accepted) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts.front().find("\"storyShowNext\" refused: key \"frame\""), std::string::npos) << texts.front();
        }
    }
    // A blanked page has no document of the library's: a message that names one is refused.
    host->loadBlank();
    kind.messages.clear();
    post("storyLoaded", FrameInfo{true, page(), file});
    EXPECT_TRUE(kind.messages.empty());
}

// The first loss of the content process reloads the page; a second within the window is a
// failure; one after the window reloads again. A loss with no page file loaded changes nothing.
TEST_F(PageHostTest, ALostPageReloadsOnceThenFails) {
    WebViewDriver::terminateWebContentProcess(web());
    EXPECT_EQ(kind.reloads, 0) << "nothing was loaded yet";
    EXPECT_TRUE(kind.failures.empty());

    loadPage();
    WebViewDriver::terminateWebContentProcess(web());
    EXPECT_EQ(kind.reloads, 1);
    EXPECT_TRUE(kind.failures.empty());

    ASSERT_TRUE(host->reloadDocument("test"));
    ASSERT_TRUE(WebViewDriver::finishNavigation(web()));
    platform::MainQueue::shared().advance(PageHost::reloadWindow - 1);
    WebViewDriver::terminateWebContentProcess(web());
    EXPECT_EQ(kind.reloads, 1);
    EXPECT_EQ(kind.failures, std::vector<std::string>{"webViewWebContentProcessDidTerminate(_:)"});

    ASSERT_TRUE(host->reloadDocument("test"));
    platform::MainQueue::shared().advance(PageHost::reloadWindow + 1);
    WebViewDriver::terminateWebContentProcess(web());
    EXPECT_EQ(kind.reloads, 2) << "a loss long after the last one reloads again";
    EXPECT_EQ(kind.failures.size(), 1u);
}

// The page's "vod-asset" handler serves only what the kind says its content lists.
TEST_F(PageHostTest, ThePagesMediaHandlerRefusesMediaItsContentDoesNotList) {
    auto handler = host->vodAssetsSchemeHandler();
    ASSERT_TRUE(handler);
    platform::URLRequest other(*URL::make("vod-asset://other.mp4"));
    other.setValue("bytes=0-1", "Range");
    // Refused at once, as an unknown file is: no read of the media cache is started.
    const auto task = WebViewDriver::startSchemeRequest(web(), other);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->state(), platform::URLSchemeTask::State::failed);
    EXPECT_TRUE(handler->taskOperations().empty()) << "no read was made";
    const auto answer = task->answer();
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "KestrevaneSDK.FFCacheError");
    EXPECT_EQ(answer.error->localizedDescription, "Valid URL not found");
}

} // namespace
} // namespace kestrevane::testing
