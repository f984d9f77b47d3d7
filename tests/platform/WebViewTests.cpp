/*
 * Takes a WebView through loading, scripts, messages, scheme requests and trust challenges, with
 * WebViewDriver playing the browser engine. Loads, posted messages and script completions take
 * effect on later turns of the main queue, so a typical test acts, pumps the queue and then
 * compares what its delegates recorded. A navigation that has started stays open until the test
 * has the driver finish or fail it. The fixture provides a temporary folder and one navigation
 * recorder shared by the views it makes, so events from several views land in the same list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/web/WebViewDriver.h"

using namespace kestrevane;
using namespace kestrevane::platform;
using Driver = WebViewDriver;

namespace {

// The queue the tests pump by hand; until they do, queued callbacks stay pending.
MainQueue& webQueue() { return MainQueue::shared(); }
// Dereferences the result unchecked, so callers must pass text that parses as a URL.
URL url(const std::string& text) { return *URL::make(text); }
URLRequest pageRequest(const std::string& text) { return URLRequest(url(text)); }

// Records every navigation callback as text, in order.
class RecordingNavigation : public NavigationDelegate {
public:
    void webViewDecidePolicyFor(WebView&, const NavigationAction& action, DecisionHandler decide) override {
        events.push_back("decide " + action.request.url.absoluteString() + (action.navigationType == NavigationType::linkActivated ? " link" : "") +
                         (action.targetFrame ? "" : " new-window"));
        // A deferred decision is parked for the test to call later, possibly from another thread.
        // The policy field is not consulted then.
        if (deferDecision) {
            pendingDecision = std::move(decide);
        } else {
            decide(policy);
        }
    }
    void webViewDidStartProvisionalNavigation(WebView& view, const Navigation& navigation) override {
        events.push_back("start " + navigation.request().url.absoluteString());
        // The view must already count as loading when this callback runs.
        EXPECT_TRUE(view.isLoading());
    }
    void webViewDidFinish(WebView&, const Navigation& navigation) override {
        events.push_back("finish " + navigation.request().url.absoluteString());
    }
    void webViewDidFail(WebView&, const Navigation& navigation, const WebError& error) override {
        events.push_back("fail " + navigation.request().url.absoluteString() + " " + std::to_string(error.code));
    }
    // Kept apart from "fail" so a test can tell a failure before the page was committed from one
    // after it.
    void webViewDidFailProvisionalNavigation(WebView&, const Navigation& navigation, const WebError& error) override {
        events.push_back("failProvisional " + navigation.request().url.absoluteString() + " " + std::to_string(error.code));
    }
    void webViewWebContentProcessDidTerminate(WebView&) override { events.push_back("terminated"); }
    void webViewDidReceive(WebView&, const URLAuthenticationChallenge& challenge, ChallengeCompletion completion) override {
        // Recorded here and not in the background block, so events is touched by the calling
        // thread alone and needs no lock.
        events.push_back("challenge " + challenge.protectionSpace.host);
        // Answered from a background queue, as a pinning check is.
        auto trust = challenge.protectionSpace.serverTrust;
        // Everything is captured by value, because the block may run after this callback has
        // returned and the challenge reference has gone. Copying answerTwice also keeps the
        // background thread from reading the delegate.
        DispatchQueue::global(DispatchQueue::QoS::background).async([completion, trust, twice = answerTwice] {
            completion(AuthChallengeDisposition::useCredential, URLCredential(trust));
            // The second answer contradicts the first, so a test can tell which of the two was
            // used.
            if (twice) completion(AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
        });
    }

    std::vector<std::string> events;
    NavigationActionPolicy policy = NavigationActionPolicy::allow;
    bool deferDecision = false;
    bool answerTwice = false;
    // Filled only when deferDecision is set; the navigation waits until it is called.
    DecisionHandler pendingDecision;
};

// Checks the delivery thread on each message and stores name and body as text. dump() writes JSON,
// so the string body "old" is recorded with its quotes and a null body as null.
class RecordingHandler : public ScriptMessageHandler {
public:
    void userContentController(UserContentController&, const ScriptMessage& message) override {
        EXPECT_TRUE(MainQueue::isMainThread());
        received.push_back(message.name + " " + message.body.dump());
    }
    std::vector<std::string> received;
};

// Serves "scheme://name" with the bytes of name; `mode` picks how it answers.
class ServingHandler : public URLSchemeHandler {
public:
    // synchronous answers inside webViewStart, viaBackgroundQueue answers on a later main-queue
    // turn, breaksRules makes calls out of turn, and never leaves the task open so that something
    // else has to stop it.
    enum class Mode { synchronous, viaBackgroundQueue, breaksRules, never };
    explicit ServingHandler(Mode mode) : mode(mode) {}

    void webViewStart(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        started.push_back(task->request().url.absoluteString());
        auto response = HTTPURLResponse::make(task->request().url, 200, {{"Content-Type", "text/plain"}});
        switch (mode) {
        case Mode::synchronous:
            task->didReceive(response);
            task->didReceive(dataFromString("hello "));
            task->didReceive(dataFromString("world"));
            task->didFinish();
            break;
        case Mode::viaBackgroundQueue:
            // Work done in the background has to come back to the main queue before it touches the
            // task, since calls from other threads are refused. The lambdas hold the shared_ptr,
            // so the task survives both hops.
            DispatchQueue::global().async([task, response] {
                MainQueue::shared().async([task, response] {
                    task->didReceive(response);
                    task->didReceive(dataFromString("range"));
                    task->didFinish();
                });
            });
            break;
        case Mode::breaksRules:
            // Of the calls in this branch, the first response and the first finish are valid; the
            // others are violations. The thread is joined at once, so the off-thread violation
            // comes last in a fixed order.
            task->didReceive(dataFromString("early"));
            task->didReceive(response);
            task->didReceive(response);
            task->didFinish();
            task->didFinish();
            std::thread([task] { task->didReceive(dataFromString("late")); }).join();
            break;
        case Mode::never:
            break;
        }
    }
    void webViewStop(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        stopped.push_back(task->request().url.absoluteString());
    }

    Mode mode;
    std::vector<std::string> started;
    std::vector<std::string> stopped;
};

// The temporary folder holds the page in story and a second file beside that folder, which gives
// the read-access tests a file that exists but lies outside what the page may read.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestrevane-web-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/story");
        // The temporary stream is closed at the end of the statement, so the file is written out
        // before a test loads it.
        std::ofstream(dir_ + "/story/index.html") << "<html></html>";
        std::ofstream(dir_ + "/secret.txt") << "not for pages";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Sets the recorder before handing the view out, so no navigation callback is missed.
    std::shared_ptr<WebView> makeView(const WebViewConfiguration& configuration = {}) {
        auto view = WebView::create(Rect(0, 0, 375, 667), configuration);
        view->setNavigationDelegate(navigation_);
        return view;
    }
    std::string fileURL(const std::string& relative) const { return "file://" + dir_ + "/" + relative; }
    URL file(const std::string& relative) const { return url(fileURL(relative)); }

    std::string dir_;
    std::shared_ptr<RecordingNavigation> navigation_ = std::make_shared<RecordingNavigation>();
};

TEST_F(WebViewTest, LoadAsksStartsAndFinishesInOrder) {
    auto view = makeView();
    EXPECT_FALSE(view->url());
    EXPECT_FALSE(view->isLoading());
    auto navigation = view->loadFileURL(file("story/index.html"), file("story/"));
    ASSERT_TRUE(navigation);
    // The view reports the pending load at once: isLoading is true and url() already gives the new
    // address, although the delegate has heard nothing.
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->url(), file("story/index.html"));
    EXPECT_TRUE(navigation_->events.empty()) << "callbacks come on a later turn";

    // The pump brings the policy question and the start. It does not bring the finish, which has
    // to be asked for through the driver.
    webQueue().runUntilIdle();
    EXPECT_EQ(navigation_->events, (std::vector<std::string>{"decide " + fileURL("story/index.html"),
                                                             "start " + fileURL("story/index.html")}));
    // finishNavigation calls the delegate before it returns, so no pump is needed ahead of the
    // next check.
    EXPECT_TRUE(Driver::finishNavigation(*view));
    EXPECT_EQ(navigation_->events.back(), "finish " + fileURL("story/index.html"));
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->url(), file("story/index.html"));
    EXPECT_FALSE(Driver::finishNavigation(*view)) << "nothing left to finish";

    ASSERT_EQ(Driver::loads(*view).size(), 1u);
    // The driver's log keeps how a load was requested and the folder that was opened for reading.
    EXPECT_EQ(Driver::loads(*view)[0].kind, WebViewLoad::Kind::fileURL);
    EXPECT_EQ(Driver::loads(*view)[0].readAccessURL, file("story/"));
}

TEST_F(WebViewTest, FileLoadsFailWhenTheFileIsMissingOrOutsideTheReadableFolder) {
    // Code 0 marks the row whose load must start; the other codes are expected in a provisional
    // failure. The row with ".." names an existing file, and its text begins with the readable
    // folder, so comparing prefixes would let it through. The path has to be resolved to
    // secret.txt first, which puts it outside story/ and gives -1102.
    const struct {
        const char* label;
        std::string url;
        std::string readAccess;
        long code;
    } cases[] = {
        {"missing file", fileURL("story/absent.html"), fileURL("story"), -1100},
        {"escapes with ..", fileURL("story/../secret.txt"), fileURL("story/"), -1102},
        {"sibling folder", fileURL("secret.txt"), fileURL("story/"), -1102},
        {"read access is the file itself", fileURL("story/index.html"), fileURL("story/index.html"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The recorder is shared between rows, so it is emptied here, while a new view keeps the
        // state of one load from reaching the next.
        navigation_->events.clear();
        auto view = makeView();
        // Even a load that is going to fail returns a navigation; the failure is reported later
        // through the delegate.
        ASSERT_TRUE(view->loadFileURL(url(c.url), url(c.readAccess)));
        webQueue().runUntilIdle();
        if (c.code == 0) {
            EXPECT_EQ(navigation_->events.back(), "start " + c.url);
            EXPECT_TRUE(view->isLoading());
        } else {
            EXPECT_EQ(navigation_->events.back(), "failProvisional " + c.url + " " + std::to_string(c.code));
            EXPECT_FALSE(view->isLoading());
            // The pending address is withdrawn on failure, and since this view never committed a
            // page, nothing is left to show.
            EXPECT_FALSE(view->url());
        }
    }
    auto view = makeView();
    // An https address and a file URL with a host are not local files. Such calls are turned down
    // on the spot: null is returned, no load is logged and no callback follows, but each leaves
    // one violation.
    EXPECT_EQ(view->loadFileURL(url("https://example.test/index.html"), file("story/")), nullptr);
    EXPECT_EQ(view->loadFileURL(url("file://server/share/index.html"), url("file://server/share/")), nullptr);
    EXPECT_TRUE(Driver::loads(*view).empty());
    EXPECT_EQ(Driver::callbackViolations(*view).size(), 2u);
}

TEST_F(WebViewTest, CancelledPolicyNewLoadsAndStopLoadingEndTheNavigationInProgress) {
    auto view = makeView();
    // A refused policy ends the navigation as a provisional failure with code 102, and no start is
    // reported.
    navigation_->policy = NavigationActionPolicy::cancel;
    view->load(pageRequest("https://example.test/blocked"));
    webQueue().runUntilIdle();
    EXPECT_EQ(navigation_->events.back(), "failProvisional https://example.test/blocked 102");
    EXPECT_FALSE(view->isLoading());

    navigation_->policy = NavigationActionPolicy::allow;
    navigation_->events.clear();
    view->loadHTMLString("<p>first</p>", url("https://example.test/first"));
    webQueue().runUntilIdle();
    // The first page has started but not finished, so this load replaces it. The first navigation
    // gets its -999 failure before the delegate is asked about about:blank.
    view->load(pageRequest("about:blank"));
    // The address of the newest request is shown right away, before the delegate has allowed it.
    EXPECT_EQ(view->url(), url("about:blank"));
    webQueue().runUntilIdle();
    // Stopping ends the navigation with -999, the same code as being replaced by another load.
    view->stopLoading();
    webQueue().runUntilIdle();
    EXPECT_EQ(navigation_->events,
              (std::vector<std::string>{"decide https://example.test/first", "start https://example.test/first",
                                        "failProvisional https://example.test/first -999", "decide about:blank",
                                        "start about:blank", "failProvisional about:blank -999"}));
    EXPECT_FALSE(view->url()) << "nothing was ever committed";

    // Nothing has been committed, yet there is something to reload: the last requested address,
    // about:blank, is asked for again.
    ASSERT_TRUE(view->reload());
    webQueue().runUntilIdle();
    // The last argument says that the failure is not provisional. The delegate therefore gets
    // "fail" instead of "failProvisional", and about:blank remains the view's address.
    ASSERT_TRUE(Driver::failNavigation(*view, {"NSURLErrorDomain", -1009, "offline"}, false));
    EXPECT_EQ(navigation_->events.back(), "fail about:blank -1009");
    EXPECT_EQ(view->url(), url("about:blank"));
    const auto& loads = Driver::loads(*view);
    // The four entries are the blocked page, the HTML string, about:blank and the reload. The
    // blocked page is logged although its policy was cancelled, which puts the HTML at index 1 and
    // the reload at index 3.
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads[1].html, "<p>first</p>");
    EXPECT_EQ(loads[3].kind, WebViewLoad::Kind::reload);
}

TEST_F(WebViewTest, ADecisionMayComeLaterButOnlyOnce) {
    auto view = makeView();
    navigation_->deferDecision = true;
    view->load(pageRequest("https://example.test/page"));
    webQueue().runUntilIdle();
    // Just the policy question has been recorded; the navigation is held until it is answered.
    EXPECT_EQ(navigation_->events.size(), 1u);
    EXPECT_FALSE(Driver::finishNavigation(*view)) << "not started before the decision";
    // Both answers are given off the main thread and are in before the queue is pumped. The first
    // one counts, so the page starts; the contradicting second one is recorded as a violation and
    // changes nothing.
    std::thread([decide = navigation_->pendingDecision] {
        decide(NavigationActionPolicy::allow);
        decide(NavigationActionPolicy::cancel);
    }).join();
    webQueue().runUntilIdle();
    EXPECT_EQ(navigation_->events.back(), "start https://example.test/page");
    EXPECT_EQ(Driver::callbackViolations(*view), (std::vector<std::string>{"decision handler called more than once"}));
    EXPECT_TRUE(Driver::finishNavigation(*view));
}

TEST_F(WebViewTest, ScriptsAreLoggedInOrderAndCompletionsComeLaterOnTheMainQueue) {
    auto view = makeView();
    std::vector<std::string> results;
    // Without a completion there is nobody to answer, but the script is still logged.
    view->evaluateJavaScript("story_slide_start('{\"muted\": false}');");
    view->evaluateJavaScript("document.title", [&](const nlohmann::json& value, const std::optional<WebError>& error) {
        EXPECT_TRUE(MainQueue::isMainThread());
        results.push_back(value.dump() + (error ? " " + error->localizedDescription : ""));
    });
    // Prepared answers are used in order by later evaluations that have a completion.
    // story_slide_pause() has none and uses up nothing, so window.state gets {"ok":true} and
    // "throw 1" gets the error. document.title was evaluated before any answer was prepared and
    // gets null.
    Driver::scriptNextJavaScriptResult(*view, {{"ok", true}});
    Driver::scriptNextJavaScriptError(*view, {"WKErrorDomain", 4, "A JavaScript exception occurred"});
    view->evaluateJavaScript("story_slide_pause();");
    view->evaluateJavaScript("window.state", [&](const nlohmann::json& value, const std::optional<WebError>&) {
        results.push_back(value.dump());
    });
    view->evaluateJavaScript("throw 1", [&](const nlohmann::json& value, const std::optional<WebError>& error) {
        results.push_back(value.dump() + (error ? " " + error->localizedDescription : ""));
    });
    EXPECT_TRUE(results.empty()) << "never called back inside evaluateJavaScript";
    webQueue().runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"null", "{\"ok\":true}", "null A JavaScript exception occurred"}));
    // A second pump would bring out any completion that had been queued twice.
    webQueue().runUntilIdle();
    EXPECT_EQ(results.size(), 3u) << "each completion runs once";
    EXPECT_EQ(Driver::javaScriptLog(*view),
              (std::vector<std::string>{"story_slide_start('{\"muted\": false}');", "document.title",
                                        "story_slide_pause();", "window.state", "throw 1"}));
}

// An engine that answers every script twice, from a background queue.
class DoubleAnsweringEngine : public WebEngine {
public:
    void evaluateJavaScript(WebView&, const std::string& script, JavaScriptCompletion completion) override {
        // A script may come without a completion, and then there is nothing to call.
        if (!completion) return;
        // script is a reference parameter, so it is copied for the block that runs later. The
        // first answer echoes it and the second says "again", which shows which one got through.
        DispatchQueue::global(DispatchQueue::QoS::background).async([completion, script] {
            completion(script, std::nullopt);
            completion("again", std::nullopt);
        });
    }
};

TEST_F(WebViewTest, AnEngineAnsweringTwiceFromAnotherThreadStillCompletesOnceOnTheMainQueue) {
    // The factory has to be in place before makeView, which is when this view gets its engine. The
    // driver is installed again straight afterwards, so views made later are not given this
    // engine.
    WebEngine::setFactory([] { return std::make_shared<DoubleAnsweringEngine>(); });
    auto view = makeView();
    WebViewDriver::install();
    std::vector<std::string> results;
    view->evaluateJavaScript("document.title", [&](const nlohmann::json& value, const std::optional<WebError>&) {
        EXPECT_TRUE(MainQueue::isMainThread());
        results.push_back(value.get<std::string>());
    });
    // runUntilIdle would not be enough here, because the main queue may be idle while the
    // background answer is still on its way. This pumps for at most 5 seconds until the first
    // result arrives.
    ASSERT_TRUE(webQueue().waitPumping([&] { return !results.empty(); }, 5));
    webQueue().runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"document.title"}));
}

// Follows messages from the page to handlers registered on the shared controller, then takes away
// the handler, the registration and the view in turn to see where delivery stops.
TEST_F(WebViewTest, ScriptMessagesReachTheirHandlerWhichTheViewDoesNotRetain) {
    WebViewConfiguration configuration;
    auto slide = std::make_shared<RecordingHandler>();
    auto other = std::make_shared<RecordingHandler>();
    std::weak_ptr<RecordingHandler> watch = slide;
    // One handler under two names: both kinds of message end up in the same list, in the order
    // they were posted.
    configuration.userContentController()->add(slide, "storyLoaded");
    configuration.userContentController()->add(slide, "storyClick");
    configuration.userContentController()->add(other, "closeStory");
    auto view = makeView(configuration);

    Driver::postScriptMessage(*view, "storyLoaded", nullptr);
    Driver::postScriptMessage(*view, "closeStory", R"({"reason":"swipe"})");
    // The false marks a sub-frame as the sender; the message is delivered all the same.
    Driver::postScriptMessage(*view, "storyClick", 0.5, false);
    Driver::postScriptMessage(*view, "unknownMessage", "x");
    EXPECT_TRUE(slide->received.empty()) << "delivered on a later turn";
    webQueue().runUntilIdle();
    EXPECT_EQ(slide->received, (std::vector<std::string>{"storyLoaded null", "storyClick 0.5"}));
    // The body is a string and is not parsed as JSON, so dump() wraps it in quotes and escapes the
    // ones inside.
    EXPECT_EQ(other->received, (std::vector<std::string>{"closeStory \"{\\\"reason\\\":\\\"swipe\\\"}\""}));
    const auto& controller = *view->configuration().userContentController();
    ASSERT_EQ(controller.droppedMessages().size(), 1u);
    EXPECT_EQ(controller.droppedMessages()[0].name, "unknownMessage");

    // The test held the last strong reference. The name remains registered, but the next message
    // for it is dropped, which raises the count from 1 to 2.
    slide.reset();
    EXPECT_TRUE(watch.expired()) << "neither the view nor its configuration keeps the handler";
    Driver::postScriptMessage(*view, "storyLoaded", nullptr);
    webQueue().runUntilIdle();
    EXPECT_EQ(controller.droppedMessages().size(), 2u);

    // Removing handlers through the view's configuration reaches the shared controller.
    view->configuration().userContentController()->removeScriptMessageHandler("closeStory");
    Driver::postScriptMessage(*view, "closeStory", "{}");
    webQueue().runUntilIdle();
    EXPECT_EQ(other->received.size(), 1u);

    // Messages posted to a view that is gone are not delivered.
    auto gone = makeView(configuration);
    // Added after both views were made, through the original configuration. The controller is
    // shared, so the name is known to the view called gone, and a missing registration cannot be
    // the reason for the message not arriving.
    configuration.userContentController()->add(other, "storyStarted");
    Driver::postScriptMessage(*gone, "storyStarted", 1);
    // The view is destroyed while its message is still in the queue.
    gone.reset();
    webQueue().runUntilIdle();
    EXPECT_EQ(other->received.size(), 1u);
}

// A message still queued when the view moves to another page came from the page left behind:
// it must not reach the handler, which by then speaks to the new page.
TEST_F(WebViewTest, MessagesQueuedByAPageTheViewHasLeftAreDropped) {
    struct Case {
        const char* name;
        std::function<void(WebView&)> between; // runs after the post, before the pump
        bool delivered;
    };
    // Finishing the load keeps the same document, so its queued message is still good. A reload
    // counts as leaving even though the address is unchanged, and so does the end of the content
    // process.
    const std::vector<Case> cases = {
        {"same page", [](WebView&) {}, true},
        {"the page finishes loading", [](WebView& view) { view.engineDidFinishNavigation(); }, true},
        {"another file loads",
         [this](WebView& view) { view.loadFileURL(file("story/index.html"), file("story/")); },
         false},
        {"a blank page loads", [](WebView& view) { view.load(pageRequest("about:blank")); }, false},
        {"the page reloads", [](WebView& view) { view.reload(); }, false},
        {"the page's process ends", [](WebView& view) { view.engineWebContentProcessDidTerminate(); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewConfiguration configuration;
        auto handler = std::make_shared<RecordingHandler>();
        configuration.userContentController()->add(handler, "storyRenderReady");
        auto view = makeView(configuration);
        view->loadFileURL(file("story/index.html"), file("story/"));
        webQueue().runUntilIdle(); // the first page is under way; its messages are its own

        Driver::postScriptMessage(*view, "storyRenderReady", "old");
        // The message is in the queue but not yet delivered at this point. In the reload row,
        // "old" is posted, the page is reloaded and the pump then drops it, so the handler has 0
        // messages; in the "same page" row it has 1.
        c.between(*view);
        webQueue().runUntilIdle();
        EXPECT_EQ(handler->received.size(), c.delivered ? 1u : 0u);

        // Whatever happened, the page now shown is heard.
        Driver::postScriptMessage(*view, "storyRenderReady", "new");
        webQueue().runUntilIdle();
        ASSERT_FALSE(handler->received.empty());
        // back() is used because the list holds two messages where "old" was delivered and one
        // where it was dropped.
        EXPECT_EQ(handler->received.back(), "storyRenderReady \"new\"");
    }
}

// The stand-in's messages say which document posted them as the real engine's do: from the main
// frame, the document the view shows and its origin; from a sub-frame, nothing unless the test
// says; a body the engine did not hand over arrives as null with its length.
TEST_F(WebViewTest, TheDriversMessagesSayWhichDocumentPostedThem) {
    // Stores whole messages, since RecordingHandler keeps just the name and the body and would
    // lose the frame.
    struct Keeping : ScriptMessageHandler {
        void userContentController(UserContentController&, const ScriptMessage& message) override {
            messages.push_back(message);
        }
        std::vector<ScriptMessage> messages;
    };
    WebViewConfiguration configuration;
    auto handler = std::make_shared<Keeping>();
    configuration.userContentController()->add(handler, "storyLoaded");
    auto view = makeView(configuration);
    view->loadFileURL(file("story/index.html"), file("story/"));
    webQueue().runUntilIdle();

    // Scheme, host and port all differ from those of the page shown, so details wrongly taken from
    // the main document would be noticed.
    const FrameInfo other(false, url("https://other.example:8443/frame.html"), SecurityOrigin{"https", "other.example", 8443});
    Driver::postScriptMessage(*view, "storyLoaded", nullptr);
    Driver::postScriptMessage(*view, "storyLoaded", nullptr, false);
    Driver::postScriptMessage(*view, "storyLoaded", nullptr, other);
    // One past the limit is the smallest length that counts as oversized.
    Driver::postOversizedScriptMessage(*view, "storyLoaded", ScriptMessage::maximumBodyLength + 1);
    webQueue().runUntilIdle();

    ASSERT_EQ(handler->messages.size(), 4u);
    // A file page has an origin with the scheme "file", an empty host and port 0.
    EXPECT_EQ(handler->messages[0].frameInfo, FrameInfo(true, file("story/index.html"), SecurityOrigin{"file", "", 0}));
    EXPECT_EQ(handler->messages[1].frameInfo, FrameInfo{false});
    EXPECT_EQ(handler->messages[2].frameInfo, other);
    EXPECT_TRUE(handler->messages[3].body.is_null());
    EXPECT_EQ(handler->messages[3].oversizedBodyLength, ScriptMessage::maximumBodyLength + 1);
    // A body that really was null carries no oversized length. That is how a handler tells it from
    // a body that was withheld.
    EXPECT_FALSE(handler->messages[0].oversizedBodyLength);
}

TEST_F(WebViewTest, ConfigurationIsCopiedAtCreation) {
    WebViewConfiguration configuration;
    configuration.setAllowsInlineMediaPlayback(true);
    auto view = makeView(configuration);
    // Neither this change nor the scheme handler added next may reach the view, which works from
    // the copy taken when it was created.
    configuration.setAllowsInlineMediaPlayback(false);
    configuration.setURLSchemeHandler(std::make_shared<ServingHandler>(ServingHandler::Mode::never), "late-scheme");
    EXPECT_TRUE(view->configuration().allowsInlineMediaPlayback());
    EXPECT_FALSE(view->configuration().urlSchemeHandler("late-scheme"));
    // The copy is shallow where the controller is concerned: both configurations point to the same
    // one, so script handlers can still be added after creation.
    EXPECT_EQ(view->configuration().userContentController(), configuration.userContentController());
    ASSERT_TRUE(view->scrollView());
    EXPECT_EQ(view->scrollView()->superview(), view);
    EXPECT_EQ(view->scrollView()->frame(), Rect(0, 0, 375, 667));
    // The scroll view has to take on the new size without being told separately.
    view->setFrame(Rect(0, 0, 320, 480));
    EXPECT_EQ(view->scrollView()->frame(), Rect(0, 0, 320, 480)) << "the scroll view follows the web view";
    EXPECT_FALSE(view->isInspectable());
    view->setInspectable(true);
    view->setCustomUserAgent("Kestrevane/1.0");
    EXPECT_TRUE(view->isInspectable());
    EXPECT_EQ(view->customUserAgent(), "Kestrevane/1.0");
}

TEST_F(WebViewTest, SchemeRequestsAreAnsweredThroughTheirHandler) {
    WebViewConfiguration configuration;
    auto assets = std::make_shared<ServingHandler>(ServingHandler::Mode::synchronous);
    auto video = std::make_shared<ServingHandler>(ServingHandler::Mode::viaBackgroundQueue);
    configuration.setURLSchemeHandler(assets, "story-asset");
    configuration.setURLSchemeHandler(video, "vod-asset");
    auto view = makeView(configuration);

    // The handler answers inside webViewStart. Its chunks "hello " and "world" stay separate in
    // chunks, while body() joins them.
    auto font = Driver::runSchemeRequest(*view, pageRequest("story-asset://font.woff2"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->state, URLSchemeTask::State::finished);
    EXPECT_EQ(font->response->statusCode, 200);
    EXPECT_EQ(font->chunks.size(), 2u);
    EXPECT_EQ(font->body(), dataFromString("hello world"));

    URLRequest ranged = pageRequest("vod-asset://clip.mp4");
    ranged.setValue("bytes=0-1", "Range");
    // This handler goes through a background queue and back to the main queue, so the driver has
    // to keep the main queue running until the task completes. The finished state shows that it
    // did.
    auto clip = Driver::runSchemeRequest(*view, ranged);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->state, URLSchemeTask::State::finished);
    EXPECT_EQ(clip->body(), dataFromString("range"));
    // Returning to the main queue before touching the task is what keeps this list empty.
    EXPECT_TRUE(Driver::schemeTaskViolations(*view).empty());

    // A scheme nobody registered gives an empty result instead of a failed answer.
    EXPECT_FALSE(Driver::runSchemeRequest(*view, pageRequest("assets-image:///tmp/a.png"))) << "no handler";
}

TEST_F(WebViewTest, RuleBreakingHandlersAreReportedNotFatal) {
    WebViewConfiguration configuration;
    configuration.setURLSchemeHandler(std::make_shared<ServingHandler>(ServingHandler::Mode::breaksRules), "story-asset");
    auto view = makeView(configuration);
    auto answer = Driver::runSchemeRequest(*view, pageRequest("story-asset://font.woff2"));
    ASSERT_TRUE(answer);
    // The first response and the first finish were valid, so the task completes in spite of the
    // calls around them.
    EXPECT_EQ(answer->state, URLSchemeTask::State::finished);
    // Both pieces of data were refused: "early" came before the response and "late" came from
    // another thread.
    EXPECT_TRUE(answer->chunks.empty());
    std::vector<URLSchemeTaskViolation::Kind> kinds;
    for (const auto& v : Driver::schemeTaskViolations(*view)) kinds.push_back(v.kind);
    using Kind = URLSchemeTaskViolation::Kind;
    // The last call was off the main thread and also came after completion. It is reported as
    // callOffMainThread, so the thread is checked before the state.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::dataBeforeResponse, Kind::secondResponse, Kind::callAfterCompletion,
                                        Kind::callOffMainThread}));
}

TEST_F(WebViewTest, TasksAreStoppedWhenThePageIsLeftOrTheViewGoes) {
    WebViewConfiguration configuration;
    auto handler = std::make_shared<ServingHandler>(ServingHandler::Mode::never);
    configuration.setURLSchemeHandler(handler, "vod-asset");
    auto view = makeView(configuration);

    // The handler never answers, so these tasks stay open until they are stopped.
    auto first = Driver::startSchemeRequest(*view, pageRequest("vod-asset://a.mp4"));
    auto second = Driver::startSchemeRequest(*view, pageRequest("vod-asset://b.mp4"));
    EXPECT_TRUE(Driver::stopSchemeTask(*view, first));
    EXPECT_FALSE(Driver::stopSchemeTask(*view, first)) << "stopped once";
    EXPECT_EQ(handler->stopped, (std::vector<std::string>{"vod-asset://a.mp4"}));
    // Plays a handler that keeps answering after it was told to stop: the call is recorded and not
    // treated as fatal.
    first->didReceive(HTTPURLResponse::make(url("vod-asset://a.mp4"), 200, {}));
    EXPECT_EQ(first->violations().at(0).kind, URLSchemeTaskViolation::Kind::callAfterStop);

    // Starting another load stops the open tasks during the call itself, with no pump needed.
    // a.mp4 had been stopped before and is not reported a second time.
    view->load(pageRequest("about:blank"));
    EXPECT_EQ(handler->stopped, (std::vector<std::string>{"vod-asset://a.mp4", "vod-asset://b.mp4"}));
    EXPECT_EQ(second->state(), URLSchemeTask::State::stopped);

    auto third = Driver::startSchemeRequest(*view, pageRequest("vod-asset://c.mp4"));
    // Destroying the view stops what is still open. The test's own pointers keep the handler and
    // the third task alive, so both can be examined afterwards.
    view.reset();
    EXPECT_EQ(handler->stopped.back(), "vod-asset://c.mp4");
    EXPECT_EQ(third->state(), URLSchemeTask::State::stopped);
}

TEST_F(WebViewTest, ContentProcessEndTellsTheDelegateAndStopsTasks) {
    WebViewConfiguration configuration;
    auto handler = std::make_shared<ServingHandler>(ServingHandler::Mode::never);
    configuration.setURLSchemeHandler(handler, "story-asset");
    auto view = makeView(configuration);
    Driver::startSchemeRequest(*view, pageRequest("story-asset://a"));
    // The delegate is told and the task is stopped before this returns. No page was loaded in this
    // test, so "terminated" is the sole event.
    Driver::terminateWebContentProcess(*view);
    EXPECT_EQ(navigation_->events, (std::vector<std::string>{"terminated"}));
    EXPECT_EQ(handler->stopped, (std::vector<std::string>{"story-asset://a"}));
}

TEST_F(WebViewTest, TrustChallengesAreAnsweredFromAnotherThread) {
    auto view = makeView();
    // Shared by pointer, so the check below can demand that the credential carries this very
    // object and not an equal one.
    auto trust = std::make_shared<const ServerTrust>(ServerTrust{"127.0.0.1", 8443, {}, true, ""});
    URLAuthenticationChallenge challenge{URLProtectionSpace{"127.0.0.1", 8443, "https",
                                                            std::string(URLAuthenticationMethodServerTrust), trust},
                                         0};
    // The recorder answers from a background queue, and the driver hands back the result once it
    // is in.
    auto answer = Driver::answerChallenge(*view, challenge);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->disposition, AuthChallengeDisposition::useCredential);
    ASSERT_TRUE(answer->credential);
    EXPECT_EQ(answer->credential->serverTrust, trust);

    // The extra answer asks for cancellation. The result must still be useCredential, since the
    // first answer counts.
    navigation_->answerTwice = true;
    answer = Driver::answerChallenge(*view, challenge);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->disposition, AuthChallengeDisposition::useCredential);
    // The second answer may still be under way in the background, so the queue is pumped for up to
    // 0.2 seconds before the delegate is taken away.
    webQueue().waitPumping([&] { return !Driver::callbackViolations(*view).empty(); }, 0.2);

    view->setNavigationDelegate(nullptr);
    answer = Driver::answerChallenge(*view, challenge);
    ASSERT_TRUE(answer);
    // With no delegate to ask, the challenge falls back to default handling. The event list
    // therefore stays at two entries for three challenges.
    EXPECT_EQ(answer->disposition, AuthChallengeDisposition::performDefaultHandling);
    EXPECT_EQ(navigation_->events, (std::vector<std::string>{"challenge 127.0.0.1", "challenge 127.0.0.1"}));
}

// Opens a view for each request while open is set and otherwise refuses by returning null. The
// address is recorded either way.
class WindowOpener : public WebUIDelegate {
public:
    std::shared_ptr<WebView> webViewCreateWebViewWith(WebView&, const WebViewConfiguration& configuration,
                                                      const NavigationAction& action) override {
        requested.push_back(action.request.url.absoluteString());
        // The new view is built from the configuration it is handed. It gets no navigation
        // delegate, so its own callbacks do not appear in the fixture's recorder.
        return open ? WebView::create(Rect(0, 0, 100, 100), configuration) : nullptr;
    }
    bool open = true;
    std::vector<std::string> requested;
};

TEST_F(WebViewTest, LinkActivationAsksTheDelegateAndOpensNewWindowsThroughTheUIDelegate) {
    auto view = makeView();
    auto opener = std::make_shared<WindowOpener>();
    view->setUIDelegate(opener);

    // A cancelled link must leave no load behind: no start is recorded and the view is not
    // loading.
    navigation_->policy = NavigationActionPolicy::cancel;
    auto blocked = Driver::activateLink(*view, url("https://shop.example.test/item"));
    EXPECT_EQ(blocked.decision, NavigationActionPolicy::cancel);
    EXPECT_FALSE(view->isLoading());

    navigation_->policy = NavigationActionPolicy::allow;
    auto followed = Driver::activateLink(*view, url("https://example.test/next"));
    EXPECT_EQ(followed.decision, NavigationActionPolicy::allow);
    // Following the link sets the address at once; the start callback needs the pump below.
    EXPECT_EQ(view->url(), url("https://example.test/next"));
    webQueue().runUntilIdle();
    EXPECT_TRUE(Driver::finishNavigation(*view));

    // The false means that the link has no target frame. The navigation delegate is asked first,
    // and once it allows the link, the UI delegate is asked for a view to show it in.
    auto popup = Driver::activateLink(*view, url("https://example.test/popup"), false);
    ASSERT_TRUE(popup.createdWebView);
    // The page is loaded into the new view and not the old one, which is why the expected events
    // end with the decision and have no start for the popup.
    EXPECT_EQ(popup.createdWebView->url(), url("https://example.test/popup"));
    // The two earlier links had a target frame and never reached the UI delegate.
    EXPECT_EQ(opener->requested, (std::vector<std::string>{"https://example.test/popup"}));
    EXPECT_EQ(navigation_->events,
              (std::vector<std::string>{"decide https://shop.example.test/item link", "decide https://example.test/next link",
                                        "start https://example.test/next", "finish https://example.test/next",
                                        "decide https://example.test/popup link new-window"}));
}

} // namespace
