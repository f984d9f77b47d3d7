/*
 * Drives a web view's navigations, scripts and scheme tasks between the application's delegates
 * and the engine. A navigation goes from idle to deciding, while the policy is asked, then to
 * provisional, once the engine may load the page, and back to idle when it finishes, fails or is
 * cancelled. Callbacks can arrive late or re-enter the view, so queued work holds the view weakly
 * and compares the navigation or document generation it started with against the current one.
 * State is changed before a delegate or handler is called, which lets that code start another
 * load.
 */
#include "KestrevaneSDK/platform/web/WebView.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"

namespace kestrevane::platform {

namespace {

// The file check of a file-URL load: the error it fails with, if any.
std::optional<WebError> fileLoadError(const WebViewLoad& load) {
    if (!load.readAccessURL) return std::nullopt; // not a file load
    const auto path = localPathOfFileURL(load.request.url);
    const auto readable = localPathOfFileURL(*load.readAccessURL);
    // The folder check runs before the existence check, so a missing file outside the folder fails
    // with -1102 (no permission) and not -1100 (does not exist).
    if (!path || !readable || !pathIsWithin(*path, *readable)) {
        return WebError::noPermissionsToReadFile(load.request.url);
    }
    // With an error code the check does not throw; a directory or a path that cannot be examined
    // counts as a missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error)) return WebError::fileDoesNotExist(load.request.url);
    return std::nullopt;
}

} // namespace

// Pairs a task with the handler that started it, so that its stop goes to that same handler.
struct WebView::RunningTask {
    std::shared_ptr<URLSchemeTask> task;
    std::shared_ptr<URLSchemeHandler> handler;
};

// Shared between the view and the callbacks of its tasks, so a task that outlives the view can
// still report. Hold the mutex for every access to the list.
struct WebView::ViolationRecord {
    std::mutex mutex;
    std::vector<URLSchemeTaskViolation> violations;
};

struct WebView::Impl {
    Impl(const WebViewConfiguration& configuration, const Rect& frame)
        : configuration_(configuration),
          engine_(WebEngine::make()),
          scrollView_(std::make_shared<ScrollView>(Rect(0, 0, frame.size.width, frame.size.height))),
          schemeViolations_(std::make_shared<ViolationRecord>()) {}

    WebViewConfiguration configuration_;
    std::shared_ptr<WebEngine> engine_;
    std::shared_ptr<ScrollView> scrollView_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebUIDelegate> uiDelegate_;
    bool inspectable_ = false;
    std::optional<std::string> customUserAgent_;

    std::shared_ptr<const Navigation> current_;
    // Changes together with `current_` and `currentLoad_`: all three are set by `beginNavigation`
    // and cleared by `endNavigation`.
    Phase phase_ = Phase::idle;
    std::optional<WebViewLoad> currentLoad_;
    // What `url` answers when nothing is loading. A navigation that fails while provisional leaves
    // it alone, so the view goes back to reporting the previous page.
    std::optional<URL> committedURL_;
    // Kept for `reload` after the navigation ends, even if that navigation failed or was refused
    // by the policy.
    std::optional<WebViewLoad> lastLoad_;
    std::uint64_t nextNavigation_ = 1;
    // Counts the pages the view has shown: every load, reload or followed link starts a new one.
    std::uint64_t documentGeneration_ = 0;

    std::vector<RunningTask> runningTasks_;
    std::shared_ptr<ViolationRecord> schemeViolations_;
    std::vector<std::string> callbackViolations_;
};

WebView::WebView(Token, const Rect& frame, const WebViewConfiguration& configuration)
    : View(frame), impl_(new Impl(configuration, frame)) {
    // The scroll view starts at the frame's size; the flexible width and height make it follow
    // later resizes.
    impl_->scrollView_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
}

std::shared_ptr<WebView> WebView::create(const Rect& frame, const WebViewConfiguration& configuration) {
    auto view = std::make_shared<WebView>(Token{}, frame, configuration);
    view->addSubview(view->impl_->scrollView_);
    // Attached here and not in the constructor: `weakSelf` needs a shared pointer that already
    // owns the view, and an engine may report back as soon as it is attached.
    view->impl_->engine_->attach(*view);
    return view;
}

WebView::~WebView() {
    // The page goes away with the view: its unfinished scheme tasks are withdrawn.
    stopRunningTasks();
}

const WebViewConfiguration& WebView::configuration() const { return impl_->configuration_; }
std::shared_ptr<NavigationDelegate> WebView::navigationDelegate() const { return impl_->navigationDelegate_.lock(); }
void WebView::setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& delegate) {
    // Held weakly, so the application must keep its delegate alive; once it is gone the view
    // behaves as if none were set.
    impl_->navigationDelegate_ = delegate;
}
std::shared_ptr<WebUIDelegate> WebView::uiDelegate() const { return impl_->uiDelegate_.lock(); }
void WebView::setUIDelegate(const std::shared_ptr<WebUIDelegate>& delegate) { impl_->uiDelegate_ = delegate; }
const std::shared_ptr<ScrollView>& WebView::scrollView() const { return impl_->scrollView_; }
bool WebView::isInspectable() const { return impl_->inspectable_; }
void WebView::setInspectable(bool inspectable) { impl_->inspectable_ = inspectable; }
const std::optional<std::string>& WebView::customUserAgent() const { return impl_->customUserAgent_; }
void WebView::setCustomUserAgent(std::optional<std::string> userAgent) {
    impl_->customUserAgent_ = std::move(userAgent);
}
const std::shared_ptr<WebEngine>& WebView::engine() const { return impl_->engine_; }
const std::vector<std::string>& WebView::callbackViolations() const { return impl_->callbackViolations_; }

std::weak_ptr<WebView> WebView::weakSelf() {
    // Throws `std::bad_weak_ptr` if no shared pointer owns the view, which is why views are made
    // through `create`.
    return std::static_pointer_cast<WebView>(shared_from_this());
}

void WebView::recordCallbackViolation(std::string description) {
    impl_->callbackViolations_.push_back(std::move(description));
}

std::shared_ptr<const Navigation> WebView::loadFileURL(const URL& url, const URL& readAccessURL) {
    // No list at all is passed on as nullopt, which stays distinct from an empty list of readable
    // files.
    return loadFile(url, readAccessURL, std::nullopt);
}

std::shared_ptr<const Navigation> WebView::loadFileURL(const URL& url, const URL& readAccessURL,
                                                       std::vector<URL> readableFiles) {
    return loadFile(url, readAccessURL, std::move(readableFiles));
}

std::shared_ptr<const Navigation> WebView::loadFile(const URL& url, const URL& readAccessURL,
                                                    std::optional<std::vector<URL>> readableFiles) {
    // A bad URL is refused before anything changes: the violation is recorded, the caller gets
    // null and a navigation in progress carries on.
    if (!localPathOfFileURL(url) || !localPathOfFileURL(readAccessURL)) {
        recordCallbackViolation("loadFileURL needs local file URLs: " + url.absoluteString() + ", " +
                                readAccessURL.absoluteString());
        return nullptr;
    }
    WebViewLoad load(WebViewLoad::Kind::fileURL, URLRequest(url));
    load.readAccessURL = readAccessURL;
    load.readableFiles = std::move(readableFiles);
    return beginNavigation(std::move(load), NavigationType::other, true);
}

std::shared_ptr<const Navigation> WebView::load(const URLRequest& request) {
    WebViewLoad load(WebViewLoad::Kind::request, request);
    return beginNavigation(std::move(load), NavigationType::other, true);
}

std::shared_ptr<const Navigation> WebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    static const auto& blank = *new URL(*URL::make("about:blank"));
    // The base URL stands in as the request's URL, so it is also what `url` reports for the page;
    // without one that is about:blank.
    WebViewLoad load(WebViewLoad::Kind::htmlString, URLRequest(baseURL ? *baseURL : blank));
    load.html = html;
    return beginNavigation(std::move(load), NavigationType::other, true);
}

std::shared_ptr<const Navigation> WebView::reload() {
    if (!impl_->lastLoad_) return nullptr;
    // Everything but the kind is kept, including the HTML text and the read-access folder. The
    // file check looks at that folder and not at the kind, so a reloaded file is checked again.
    WebViewLoad load = *impl_->lastLoad_;
    load.kind = WebViewLoad::Kind::reload;
    return beginNavigation(std::move(load), NavigationType::reload, true);
}

void WebView::stopLoading() { cancelNavigationInProgress(); }

std::optional<URL> WebView::url() const {
    // While a navigation is in progress its target is reported, even before the policy has allowed
    // it.
    if (impl_->phase_ != Phase::idle && impl_->currentLoad_) return impl_->currentLoad_->request.url;
    return impl_->committedURL_;
}

bool WebView::isLoading() const { return impl_->phase_ != Phase::idle; }

void WebView::cancelNavigationInProgress() {
    if (impl_->phase_ == Phase::idle) return;
    // In the deciding phase the engine has not been told to start loading the page, so there is
    // nothing for it to stop.
    if (impl_->phase_ == Phase::provisional) impl_->engine_->stopLoading(*this);
    failCurrent(WebError::cancelled(), true);
}

// Returns the navigation that was current, or null if there was none, and leaves the view idle.
// Callers notify the delegate afterwards, so it sees `isLoading` false and can start a new load
// without that load being wiped here.
std::shared_ptr<const Navigation> WebView::endNavigation(bool committed) {
    auto navigation = impl_->current_;
    if (committed && impl_->currentLoad_) impl_->committedURL_ = impl_->currentLoad_->request.url;
    impl_->phase_ = Phase::idle;
    impl_->currentLoad_.reset();
    impl_->current_.reset();
    return navigation;
}

// The view becomes idle at once but the delegate hears later. The navigation is captured, so the
// report names the one that failed even if another load has begun by then.
void WebView::failCurrent(const WebError& error, bool provisional) {
    auto navigation = endNavigation(!provisional);
    // Delivered on a later turn, as the engine reports it.
    MainQueue::shared().async([weak = weakSelf(), navigation, error, provisional] {
        auto self = weak.lock();
        if (!self || !navigation) return;
        if (auto delegate = self->navigationDelegate()) {
            if (provisional) {
                delegate->webViewDidFailProvisionalNavigation(*self, *navigation, error);
            } else {
                delegate->webViewDidFail(*self, *navigation, error);
            }
        }
    });
}

void WebView::stopRunningTasks() {
    // The list is moved out before any handler runs, because `webViewStop` may call back into the
    // view and change it. A task that `markStopped` turns down is skipped.
    auto running = std::move(impl_->runningTasks_);
    impl_->runningTasks_.clear();
    for (auto& entry : running) {
        if (entry.task->markStopped()) entry.handler->webViewStop(*this, entry.task);
    }
}

// Replaces whatever the view was doing and returns the new navigation before the delegate hears of
// it, since the policy is asked on a later turn. The old navigation must be cancelled first, while
// `current_` and `currentLoad_` still describe it.
std::shared_ptr<const Navigation> WebView::beginNavigation(WebViewLoad load, NavigationType type, bool askPolicy) {
    cancelNavigationInProgress();
    stopRunningTasks();
    // The page being left can post nothing more: what it posted and is still queued is dropped.
    ++impl_->documentGeneration_;
    auto navigation = std::make_shared<const Navigation>(impl_->nextNavigation_++, load.request);
    // The engine is given the load before it is moved into `currentLoad_` below.
    impl_->engine_->load(*this, load);
    impl_->lastLoad_ = load;
    impl_->currentLoad_ = std::move(load);
    impl_->current_ = navigation;
    impl_->phase_ = Phase::deciding;

    MainQueue::shared().async([weak = weakSelf(), navigation, type, askPolicy] {
        auto self = weak.lock();
        // A newer load or a stop has taken over. If A and then B are loaded in one turn, A's block
        // finds B in `current_` and returns without asking the policy for A.
        if (!self || self->impl_->current_ != navigation) return;
        auto delegate = self->navigationDelegate();
        // Links followed in the same frame arrive with `askPolicy` false, because
        // `engineRequestLink` has already had them decided.
        if (!askPolicy || !delegate) {
            self->startProvisional(navigation);
            return;
        }
        NavigationAction action(navigation->request(), type, FrameInfo{});
        auto decided = std::make_shared<std::atomic<bool>>(false);
        delegate->webViewDecidePolicyFor(*self, action, [weak, navigation, decided](NavigationActionPolicy policy) {
            // `exchange` returns the old value, so the first call gets false and counts as first;
            // a second call gets true and is recorded as a violation. The flag is atomic because
            // the delegate may answer from another thread.
            const bool first = !decided->exchange(true);
            MainQueue::shared().async([weak, navigation, policy, first] {
                auto view = weak.lock();
                if (!view) return;
                if (!first) {
                    view->recordCallbackViolation("decision handler called more than once");
                    return;
                }
                // The decision can come long after it was asked for. If the view was stopped or
                // began another load meanwhile, it is dropped.
                if (view->impl_->current_ != navigation || view->impl_->phase_ != Phase::deciding) return;
                if (policy == NavigationActionPolicy::allow) {
                    view->startProvisional(navigation);
                } else {
                    view->failCurrent(WebError::frameLoadInterrupted(), true);
                }
            });
        });
    });
    return navigation;
}

// The phase is set before the delegate is told, so a `stopLoading` from inside the callback also
// reaches the engine. The file check follows the callback: a missing file is thus reported as a
// failure of a navigation the delegate has seen start.
void WebView::startProvisional(const std::shared_ptr<const Navigation>& navigation) {
    impl_->phase_ = Phase::provisional;
    if (auto delegate = navigationDelegate()) delegate->webViewDidStartProvisionalNavigation(*this, *navigation);
    if (impl_->current_ != navigation || !impl_->currentLoad_) return; // the delegate started another load
    if (auto error = fileLoadError(*impl_->currentLoad_)) {
        failCurrent(*error, true);
        return;
    }
    impl_->engine_->startLoading(*this, *impl_->currentLoad_);
}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    if (!completion) {
        // The null completion is passed through and not wrapped, so the engine can tell that no
        // answer is wanted.
        impl_->engine_->evaluateJavaScript(*this, script, nullptr);
        return;
    }
    // The caller hears once, on a later turn, whenever and wherever the engine answers.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto once = [answered, completion = std::move(completion)](nlohmann::json value, std::optional<WebError> error) {
        // A second answer from the engine is dropped here without a record. There is no time
        // limit: if the engine does not answer, the caller does not hear.
        if (answered->exchange(true)) return;
        // The value moves on to the caller: a large answer is never copied.
        MainQueue::shared().async([completion, value = std::move(value), error = std::move(error)] {
            completion(value, error);
        });
    };
    impl_->engine_->evaluateJavaScript(*this, script, std::move(once));
}

void WebView::takeSnapshot(SnapshotCompletion completion) {
    // With nobody to receive the picture, the engine is not asked to draw it.
    if (!completion) return;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    impl_->engine_->takeSnapshot(*this, [answered, completion = std::move(completion)](const std::optional<Data>& png,
                                                                                const std::optional<WebError>& error) {
        if (answered->exchange(true)) return;
        // The image and the error are copied into the block, as the engine's references need not
        // outlive this call.
        MainQueue::shared().async([completion, png, error] { completion(png, error); });
    });
}

void WebView::tapPage(Point point) {
    const auto area = bounds();
    // The finite checks are needed because comparisons with NaN are false and would let it
    // through. Points on the far edges are accepted.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < area.minX() || point.y < area.minY() ||
        point.x > area.maxX() || point.y > area.maxY()) {
        return;
    }
    // Makes the point relative to the view's corner: with bounds starting at (10, 20), a tap at
    // (30, 45) reaches the engine as (20, 25).
    impl_->engine_->tap(*this, point.x - area.minX(), point.y - area.minY());
}

// ---- the engine's side --------------------------------------------------------------------------

void WebView::engineDidReceiveScriptMessage(ScriptMessage message) {
    // The generation is captured when the message arrives. A message queued at generation 3 is
    // dropped if a reload has made it 4 before its turn comes.
    MainQueue::shared().async([weak = weakSelf(), generation = impl_->documentGeneration_, message = std::move(message)] {
        auto self = weak.lock();
        if (!self || self->impl_->documentGeneration_ != generation) return;
        self->configuration().userContentController()->deliver(message);
    });
}

// An engine that holds a message back takes this mark when the page posts it and gives it to
// `engineDeliverScriptMessage` later, which drops the message if the document has changed since.
std::uint64_t WebView::engineDocumentMark() const { return impl_->documentGeneration_; }

void WebView::engineDeliverScriptMessage(const ScriptMessage& message, std::uint64_t mark) {
    if (impl_->documentGeneration_ != mark) return;
    // The handler may let this view go: the controller stays until it returns.
    const auto controller = configuration().userContentController();
    controller->deliver(message);
}

void WebView::engineDidReceiveScriptMessageInLoopTurn(ScriptMessage message) {
    // Handing it over within the engine's turn lets the handler's answer reach the page in the
    // same turn, instead of on the engine's next one.
    if (!MainQueue::shared().isInLoopTurnWithNothingQueued()) {
        // Something else is queued, or this is not a loop turn, so the message takes its place in
        // the queue and is checked against the generation there.
        engineDidReceiveScriptMessage(std::move(message));
        return;
    }
    // The handler may let this view go: the controller stays until it returns.
    const auto controller = configuration().userContentController();
    controller->deliver(message);
}

bool WebView::engineDidFinishNavigation() {
    // Only a provisional navigation can finish. A report that comes after a stop, or while a newer
    // load is still being decided, gets false and the delegate hears nothing.
    if (impl_->phase_ != Phase::provisional || !impl_->current_) return false;
    auto navigation = endNavigation(true);
    // The delegate is called directly, within the engine's report, and already finds `url` giving
    // the finished page.
    if (auto delegate = navigationDelegate()) delegate->webViewDidFinish(*this, *navigation);
    return true;
}

bool WebView::engineDidFailNavigation(const WebError& error, bool provisional) {
    if (impl_->phase_ != Phase::provisional || !impl_->current_) return false;
    // A failure after the page was committed (`provisional` false) keeps the new URL as the
    // committed one; a provisional failure keeps the old one.
    auto navigation = endNavigation(!provisional);
    if (auto delegate = navigationDelegate()) {
        if (provisional) {
            delegate->webViewDidFailProvisionalNavigation(*this, *navigation, error);
        } else {
            delegate->webViewDidFail(*this, *navigation, error);
        }
    }
    return true;
}

void WebView::engineWebContentProcessDidTerminate() {
    // The page ended with its process: its queued messages go with it.
    ++impl_->documentGeneration_;
    stopRunningTasks();
    if (auto delegate = navigationDelegate()) delegate->webViewWebContentProcessDidTerminate(*this);
}

// Follows a link that has already been allowed. With a target frame this view loads it and null is
// returned; without one the UI delegate may supply a new view. That view loads through its own
// `load`, so its own navigation delegate is asked as well.
std::shared_ptr<WebView> WebView::engineFollowLink(const NavigationAction& action) {
    if (action.targetFrame) {
        beginNavigation(WebViewLoad(WebViewLoad::Kind::request, action.request), NavigationType::linkActivated, false);
        return nullptr;
    }
    std::shared_ptr<WebView> created;
    if (auto ui = uiDelegate()) {
        created = ui->webViewCreateWebViewWith(*this, configuration(), action);
        if (created) created->load(action.request);
    }
    return created;
}

void WebView::engineRequestLink(const NavigationAction& action, LinkDecision done) {
    // Carries out the decision and reports it through `done`: nullopt if the view is gone,
    // otherwise the policy, with a view only when a new one was opened.
    auto follow = [weak = weakSelf(), action, done](NavigationActionPolicy policy) {
        auto view = weak.lock();
        if (!view) {
            if (done) done(std::nullopt, nullptr);
            return;
        }
        auto created = policy == NavigationActionPolicy::allow ? view->engineFollowLink(action) : nullptr;
        if (done) done(policy, std::move(created));
    };
    auto delegate = navigationDelegate();
    if (!delegate) {
        // Without a delegate the link is followed and `done` called before this method returns;
        // with one, both happen on a later turn of the main queue.
        follow(NavigationActionPolicy::allow);
        return;
    }
    // The decision takes effect once, on the main queue, whichever thread gives it.
    auto decided = std::make_shared<std::atomic<bool>>(false);
    delegate->webViewDecidePolicyFor(*this, action, [weak = weakSelf(), decided, follow](NavigationActionPolicy policy) {
        const bool first = !decided->exchange(true);
        MainQueue::shared().async([weak, follow, policy, first] {
            if (!first) {
                if (auto view = weak.lock()) view->recordCallbackViolation("decision handler called more than once");
                return;
            }
            follow(policy);
        });
    });
}

namespace {

// Handed to its handler and neither finished, failed nor stopped.
bool isOpen(const URLSchemeTask& task) {
    const auto state = task.state();
    return state == URLSchemeTask::State::started || state == URLSchemeTask::State::responding;
}

} // namespace

std::shared_ptr<URLSchemeTask> WebView::engineStartSchemeTask(const URLRequest& request, URLSchemeTask::Body body,
                                                              std::shared_ptr<URLSchemeTask::Receiver> receiver) {
    auto handler = configuration().urlSchemeHandler(request.url.scheme().value_or(""));
    if (!handler) return nullptr;
    auto record = impl_->schemeViolations_;
    // The callback captures the record and not the view, so it stays valid for as long as the task
    // does.
    auto task = std::make_shared<URLSchemeTask>(request, [record](const URLSchemeTaskViolation& violation) {
        std::lock_guard lock(record->mutex);
        record->violations.push_back(violation);
    }, body, std::move(receiver));
    // Ended tasks are cleared out whenever a new one starts, which keeps the list from growing
    // over a page's life.
    std::erase_if(impl_->runningTasks_, [](const RunningTask& entry) { return !isOpen(*entry.task); });
    // Listed before the handler runs: if `webViewStart` leads to a new navigation,
    // `stopRunningTasks` can already find the task and withdraw it.
    impl_->runningTasks_.push_back({task, handler});
    handler->webViewStart(*this, task);
    return task;
}

bool WebView::engineStopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    std::shared_ptr<URLSchemeHandler> handler;
    for (auto it = impl_->runningTasks_.begin(); it != impl_->runningTasks_.end(); ++it) {
        if (it->task == task) {
            handler = it->handler;
            // Removed before the handler is called, since `webViewStop` may change the list; the
            // loop ends here because the iterator is no longer valid.
            impl_->runningTasks_.erase(it);
            break;
        }
    }
    // A task no longer in the list is matched to a handler by its URL's scheme. The result is true
    // only if `markStopped` accepts the stop, and only then is the handler told.
    if (!handler) handler = configuration().urlSchemeHandler(task->request().url.scheme().value_or(""));
    if (!handler || !task->markStopped()) return false;
    handler->webViewStop(*this, task);
    return true;
}

std::vector<URLSchemeTaskViolation> WebView::schemeTaskViolations() const {
    // The caller gets a copy made under the lock, so later reports from tasks do not touch it.
    std::lock_guard lock(impl_->schemeViolations_->mutex);
    return impl_->schemeViolations_->violations;
}

} // namespace kestrevane::platform
