/*
 * Plays the page and the network behind a web view. Views made after install() get a
 * RecordingWebEngine, which logs what they ask for; the driver reads those logs and queues script
 * answers through engineOf(). Page events go the other way, straight into the view's engine-side
 * methods. Calls that wait for an answer start the request, pump the main queue until the answer
 * arrives or time runs out, and return what came.
 */
#include "testing/platform/web/WebViewDriver.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace {

// The engine of web views in tests: it records every load and script and answers scripts with
// what the test scripted (null otherwise), at once.
class RecordingWebEngine final : public WebEngine {
public:
    // The driver queues either a value without an error or a null value with one; the completion
    // receives both parts.
    struct ScriptedResult {
        nlohmann::json value;
        std::optional<WebError> error;
    };

    void load(WebView&, const WebViewLoad& load) override { loads.push_back(load); }

    void evaluateJavaScript(WebView&, const std::string& script, JavaScriptCompletion completion) override {
        javaScriptLog.push_back(script);
        // A script without a completion is logged but uses up no result: with one result queued, a
        // bare script followed by one with a completion leaves the result for the second.
        if (!completion) return;
        ScriptedResult result{nullptr, std::nullopt};
        if (!scriptedResults.empty()) {
            // Taken off the queue before the completion runs, so a completion that evaluates
            // another script gets the next result and not this one again.
            result = std::move(scriptedResults.front());
            scriptedResults.pop_front();
        }
        completion(std::move(result.value), std::move(result.error));
    }

    std::vector<WebViewLoad> loads;
    std::vector<std::string> javaScriptLog;
    std::deque<ScriptedResult> scriptedResults;
};

// The reference does not keep the engine alive, so logs returned through it must not be used after
// the engine is gone. A view with no engine or one of another type fails the cast and ends the
// process.
RecordingWebEngine& engineOf(const WebView& view) {
    auto* engine = dynamic_cast<RecordingWebEngine*>(view.engine().get());
    if (!engine) {
        std::fprintf(stderr, "WebViewDriver: the web view was made before WebViewDriver::install()\n");
        std::abort();
    }
    return *engine;
}

} // namespace

void WebViewDriver::install() {
    WebEngine::setFactory([] { return std::make_shared<RecordingWebEngine>(); });
}

const std::vector<WebViewLoad>& WebViewDriver::loads(const WebView& view) { return engineOf(view).loads; }

const std::vector<std::string>& WebViewDriver::javaScriptLog(const WebView& view) {
    return engineOf(view).javaScriptLog;
}

const std::vector<std::string>& WebViewDriver::callbackViolations(const WebView& view) {
    return view.callbackViolations();
}

void WebViewDriver::scriptNextJavaScriptResult(WebView& view, nlohmann::json result) {
    engineOf(view).scriptedResults.push_back({std::move(result), std::nullopt});
}

void WebViewDriver::scriptNextJavaScriptError(WebView& view, WebError error) {
    engineOf(view).scriptedResults.push_back({nullptr, std::move(error)});
}

// What the engine says of a frame that shows the view's document.
static FrameInfo documentFrame(WebView& view, bool isMainFrame) {
    FrameInfo frame{isMainFrame};
    if (!isMainFrame) return frame;
    frame.documentURL = view.url();
    // A view that shows no URL yet still posts as the main frame, with no document URL and the
    // origin left at its default.
    if (frame.documentURL) frame.securityOrigin = SecurityOrigin::of(*frame.documentURL);
    return frame;
}

void WebViewDriver::postScriptMessage(WebView& view, const std::string& name, nlohmann::json body, bool isMainFrame) {
    postScriptMessage(view, name, std::move(body), documentFrame(view, isMainFrame));
}

void WebViewDriver::postScriptMessage(WebView& view, const std::string& name, nlohmann::json body, FrameInfo frame) {
    view.engineDidReceiveScriptMessage(ScriptMessage(name, std::move(body), std::move(frame)));
}

void WebViewDriver::postOversizedScriptMessage(WebView& view, const std::string& name, std::size_t length) {
    ScriptMessage message(name, nullptr, documentFrame(view, true));
    message.oversizedBodyLength = length;
    view.engineDidReceiveScriptMessage(std::move(message));
}

bool WebViewDriver::finishNavigation(WebView& view) {
    // Queued work runs first so that a navigation it starts is there to be finished; otherwise the
    // view could answer false for a load requested just before.
    MainQueue::shared().runUntilIdle();
    return view.engineDidFinishNavigation();
}

bool WebViewDriver::failNavigation(WebView& view, const WebError& error, bool provisional) {
    MainQueue::shared().runUntilIdle();
    return view.engineDidFailNavigation(error, provisional);
}

void WebViewDriver::terminateWebContentProcess(WebView& view) { view.engineWebContentProcessDidTerminate(); }

WebViewDriver::LinkActivation WebViewDriver::activateLink(WebView& view, const URL& url, bool targetsMainFrame,
                                                          double timeoutSeconds, bool isUserGesture) {
    std::optional<FrameInfo> target;
    // An action without a target frame stands for a link that opens a new window, so the target
    // stays empty in that case.
    if (targetsMainFrame) target.emplace(true);
    NavigationAction action(URLRequest(url), NavigationType::linkActivated, std::move(target));
    action.isUserGesture = isUserGesture;
    return requestNavigation(view, action, timeoutSeconds);
}

WebViewDriver::LinkActivation WebViewDriver::requestNavigation(WebView& view, const NavigationAction& action,
                                                               double timeoutSeconds) {
    struct Outcome {
        bool done = false;
        LinkActivation result;
    };
    // Shared with the callback, which may run after the wait has timed out and this function has
    // returned. On time-out the result holds no decision and no created view.
    auto outcome = std::make_shared<Outcome>();
    view.engineRequestLink(action, [outcome](std::optional<NavigationActionPolicy> policy,
                                             std::shared_ptr<WebView> created) {
        outcome->done = true;
        outcome->result = LinkActivation{policy, std::move(created)};
    });
    MainQueue::shared().waitPumping([&] { return outcome->done; }, timeoutSeconds);
    // A second answer of the delegate is recorded on the turn after the first.
    MainQueue::shared().runUntilIdle();
    return outcome->result;
}

std::optional<WebViewDriver::ChallengeAnswer> WebViewDriver::answerChallenge(
    WebView& view, const URLAuthenticationChallenge& challenge, double timeoutSeconds) {
    struct Pending {
        std::mutex mutex;
        std::optional<ChallengeAnswer> answer;
        int calls = 0;
    };
    // The completion may run on another thread, or after a time-out, so it shares ownership of
    // this state and locks it. The first answer is kept and later ones are only counted: two calls
    // leave the first answer in place and calls at 2, which is recorded as a violation below.
    auto pending = std::make_shared<Pending>();
    auto completion = [pending](AuthChallengeDisposition disposition, std::optional<URLCredential> credential) {
        std::lock_guard lock(pending->mutex);
        if (pending->calls++ == 0) pending->answer = ChallengeAnswer{disposition, std::move(credential)};
    };
    if (auto delegate = view.navigationDelegate()) {
        delegate->webViewDidReceive(view, challenge, completion);
    } else {
        completion(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    MainQueue::shared().waitPumping(
        [&] {
            std::lock_guard lock(pending->mutex);
            return pending->answer.has_value();
        },
        timeoutSeconds);
    // The count is read once, so an extra call that comes after this point is not recorded.
    std::lock_guard lock(pending->mutex);
    if (pending->calls > 1) view.engineRecordCallbackViolation("challenge completion handler called more than once");
    return pending->answer;
}

std::shared_ptr<URLSchemeTask> WebViewDriver::startSchemeRequest(WebView& view, const URLRequest& request,
                                                                 URLSchemeTask::Body body) {
    return view.engineStartSchemeTask(request, body);
}

std::optional<URLSchemeTask::Answer> WebViewDriver::runSchemeRequest(WebView& view, const URLRequest& request,
                                                                     double timeoutSeconds, URLSchemeTask::Body body) {
    auto task = startSchemeRequest(view, request, body);
    if (!task) return std::nullopt;
    MainQueue::shared().waitPumping(
        [&] {
            const auto state = task->state();
            // Leaving these two states in any way ends the wait, not just success. On time-out the
            // task is not stopped, and its answer as it stands is returned.
            return state != URLSchemeTask::State::started && state != URLSchemeTask::State::responding;
        },
        timeoutSeconds);
    return task->answer();
}

bool WebViewDriver::stopSchemeTask(WebView& view, const std::shared_ptr<URLSchemeTask>& task) {
    return view.engineStopSchemeTask(task);
}

std::vector<URLSchemeTaskViolation> WebViewDriver::schemeTaskViolations(const WebView& view) {
    return view.schemeTaskViolations();
}

} // namespace kestrevane::platform
