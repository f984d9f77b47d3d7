/*
 * Plays the page's part for a web view: it ends navigations, posts script messages, follows links,
 * raises authentication challenges and runs scheme requests, calling the view's delegates and
 * handlers as it goes. Calls that depend on an answer pump the main queue until it comes or the
 * timeout passes. Scheme tasks are entered in the view's list of running tasks, where a later stop
 * finds the handler that was given the task.
 */
#include "KestrevaneSDK/platform/web/WebViewDriver.h"

#include <mutex>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

const std::vector<WebViewLoad>& WebViewDriver::loads(const WebView& view) { return view.loads_; }

const std::vector<std::string>& WebViewDriver::javaScriptLog(const WebView& view) { return view.javaScriptLog_; }

const std::vector<std::string>& WebViewDriver::callbackViolations(const WebView& view) {
    return view.callbackViolations_;
}

void WebViewDriver::scriptNextJavaScriptResult(WebView& view, nlohmann::json result) {
    // Results and errors go into one list, so the order in which they were scripted is kept across
    // both kinds.
    view.scriptedResults_.push_back({std::move(result), std::nullopt});
}

void WebViewDriver::scriptNextJavaScriptError(WebView& view, WebError error) {
    view.scriptedResults_.push_back({nullptr, std::move(error)});
}

void WebViewDriver::postScriptMessage(WebView& view, const std::string& name, nlohmann::json body, bool isMainFrame) {
    ScriptMessage message{name, std::move(body), FrameInfo{isMainFrame}};
    // The weak capture keeps a queued message from prolonging the view's life; if the view is gone
    // by its turn, the message is dropped.
    MainQueue::shared().async([weak = view.weakSelf(), message = std::move(message)] {
        if (auto self = weak.lock()) self->configuration().userContentController()->deliver(message);
    });
}

bool WebViewDriver::finishNavigation(WebView& view) {
    // The policy decision waits on the main queue, so the queue is drained before the phase is
    // read. Without this, a load made just before would still be deciding and the call would
    // return false.
    MainQueue::shared().runUntilIdle();
    if (view.phase_ != WebView::Phase::provisional || !view.current_) return false;
    // The navigation is ended before the delegate hears of it, so a delegate that starts a new
    // load from the callback does not find the old one in progress.
    auto navigation = view.endNavigation(true);
    if (auto delegate = view.navigationDelegate()) delegate->webViewDidFinish(view, *navigation);
    return true;
}

bool WebViewDriver::failNavigation(WebView& view, const WebError& error, bool provisional) {
    MainQueue::shared().runUntilIdle();
    if (view.phase_ != WebView::Phase::provisional || !view.current_) return false;
    // Only a failure after commit makes the page's URL the one loaded, hence the negation.
    auto navigation = view.endNavigation(!provisional);
    if (auto delegate = view.navigationDelegate()) {
        if (provisional) {
            delegate->webViewDidFailProvisionalNavigation(view, *navigation, error);
        } else {
            delegate->webViewDidFail(view, *navigation, error);
        }
    }
    return true;
}

void WebViewDriver::terminateWebContentProcess(WebView& view) {
    // Tasks are stopped first, so that a delegate which reloads at once does not have its new
    // page's tasks stopped.
    view.stopRunningTasks();
    if (auto delegate = view.navigationDelegate()) delegate->webViewWebContentProcessDidTerminate(view);
}

WebViewDriver::LinkActivation WebViewDriver::activateLink(WebView& view, const URL& url, bool targetsMainFrame,
                                                          double timeoutSeconds) {
    // An action without a target frame stands for a link to a new window.
    NavigationAction action(URLRequest(url), NavigationType::linkActivated,
                            targetsMainFrame ? std::optional<FrameInfo>(FrameInfo{true}) : std::nullopt);

    struct Decision {
        std::mutex mutex;
        std::optional<NavigationActionPolicy> policy;
        int calls = 0;
    };
    // Shared with the callback, because the delegate may keep it and call it after the wait has
    // timed out and this function has returned.
    auto decision = std::make_shared<Decision>();
    if (auto delegate = view.navigationDelegate()) {
        delegate->webViewDecidePolicyFor(view, action, [decision](NavigationActionPolicy policy) {
            std::lock_guard lock(decision->mutex);
            // The first answer stands: allow followed by cancel leaves allow with `calls` at 2,
            // which is recorded as a violation below.
            if (decision->calls++ == 0) decision->policy = policy;
        });
    } else {
        decision->policy = NavigationActionPolicy::allow;
    }
    MainQueue::shared().waitPumping(
        [&] {
            std::lock_guard lock(decision->mutex);
            return decision->policy.has_value();
        },
        timeoutSeconds);

    LinkActivation result;
    {
        std::lock_guard lock(decision->mutex);
        result.decision = decision->policy;
        if (decision->calls > 1) view.recordCallbackViolation("decision handler called more than once");
    }
    // After a timeout the decision is empty, which compares unequal to allow, so nothing is
    // loaded.
    if (result.decision != NavigationActionPolicy::allow) return result;
    if (targetsMainFrame) {
        // The delegate has just decided on this link, so the navigation begins without asking it
        // again.
        view.beginNavigation(WebViewLoad(WebViewLoad::Kind::request, action.request), NavigationType::linkActivated,
                             false);
        return result;
    }
    if (auto ui = view.uiDelegate()) {
        result.createdWebView = ui->webViewCreateWebViewWith(view, view.configuration(), action);
        if (result.createdWebView) result.createdWebView->load(action.request);
    }
    return result;
}

std::optional<WebViewDriver::ChallengeAnswer> WebViewDriver::answerChallenge(
    WebView& view, const URLAuthenticationChallenge& challenge, double timeoutSeconds) {
    struct Pending {
        std::mutex mutex;
        std::optional<ChallengeAnswer> answer;
        int calls = 0;
    };
    auto pending = std::make_shared<Pending>();
    auto completion = [pending](AuthChallengeDisposition disposition, std::optional<URLCredential> credential) {
        std::lock_guard lock(pending->mutex);
        if (pending->calls++ == 0) pending->answer = ChallengeAnswer{disposition, std::move(credential)};
    };
    if (auto delegate = view.navigationDelegate()) {
        delegate->webViewDidReceive(view, challenge, completion);
    } else {
        // Answering here makes the condition below true from the start.
        completion(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    MainQueue::shared().waitPumping(
        [&] {
            std::lock_guard lock(pending->mutex);
            return pending->answer.has_value();
        },
        timeoutSeconds);
    // Held until the answer has been copied out, since a late completion may run on another
    // thread.
    std::lock_guard lock(pending->mutex);
    if (pending->calls > 1) view.recordCallbackViolation("challenge completion handler called more than once");
    return pending->answer;
}

namespace {

// Handed to its handler and neither finished, failed nor stopped.
bool isOpen(const URLSchemeTask& task) {
    const auto state = task.state();
    return state == URLSchemeTask::State::started || state == URLSchemeTask::State::responding;
}

} // namespace

std::shared_ptr<URLSchemeTask> WebViewDriver::startSchemeRequest(WebView& view, const URLRequest& request) {
    auto handler = view.configuration().urlSchemeHandler(request.url.scheme().value_or(""));
    if (!handler) return nullptr;
    // The callback holds the violation record and not the view, so a task can report without
    // touching the view.
    auto record = view.schemeViolations_;
    auto task = std::make_shared<URLSchemeTask>(request, [record](const URLSchemeTaskViolation& violation) {
        std::lock_guard lock(record->mutex);
        record->violations.push_back(violation);
    });
    // Closed tasks are pruned on each start, which keeps the list from growing with every request.
    std::erase_if(view.runningTasks_, [](const WebView::RunningTask& entry) { return !isOpen(*entry.task); });
    // Entered before the handler is called, so a stop made from inside `webViewStart` finds the
    // task.
    view.runningTasks_.push_back({task, handler});
    handler->webViewStart(view, task);
    return task;
}

std::optional<URLSchemeTask::Answer> WebViewDriver::runSchemeRequest(WebView& view, const URLRequest& request,
                                                                     double timeoutSeconds) {
    auto task = startSchemeRequest(view, request);
    if (!task) return std::nullopt;
    // A timeout only ends the wait; the task is not stopped and may still be answered later.
    MainQueue::shared().waitPumping([&] { return !isOpen(*task); }, timeoutSeconds);
    return task->answer();
}

bool WebViewDriver::stopSchemeTask(WebView& view, const std::shared_ptr<URLSchemeTask>& task) {
    std::shared_ptr<URLSchemeHandler> handler;
    for (auto it = view.runningTasks_.begin(); it != view.runningTasks_.end(); ++it) {
        if (it->task == task) {
            // Copied out before the erase, which destroys the entry holding it.
            handler = it->handler;
            view.runningTasks_.erase(it);
            break;
        }
    }
    // A task already pruned from the list falls back to the handler registered for its scheme.
    if (!handler) handler = view.configuration().urlSchemeHandler(task->request().url.scheme().value_or(""));
    // Marking comes first and decides whether the handler is told: when it is refused,
    // `webViewStop` is not sent.
    if (!handler || !task->markStopped()) return false;
    handler->webViewStop(view, task);
    return true;
}

std::vector<URLSchemeTaskViolation> WebViewDriver::schemeTaskViolations(const WebView& view) {
    // Tasks append under this same mutex, so the list is copied while it is held.
    std::lock_guard lock(view.schemeViolations_->mutex);
    return view.schemeViolations_->violations;
}

} // namespace kestrevane::platform
