#include "KestrevaneSDK/platform/web/WebView.h"

#include <atomic>
#include <cmath>
#include <filesystem>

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
    if (!path || !readable || !pathIsWithin(*path, *readable)) {
        return WebError::noPermissionsToReadFile(load.request.url);
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error)) return WebError::fileDoesNotExist(load.request.url);
    return std::nullopt;
}

} // namespace

WebView::WebView(Token, const Rect& frame, const WebViewConfiguration& configuration)
    : View(frame),
      configuration_(configuration),
      engine_(WebEngine::make()),
      scrollView_(std::make_shared<ScrollView>(Rect(0, 0, frame.size.width, frame.size.height))),
      schemeViolations_(std::make_shared<ViolationRecord>()) {
    scrollView_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
}

std::shared_ptr<WebView> WebView::create(const Rect& frame, const WebViewConfiguration& configuration) {
    auto view = std::make_shared<WebView>(Token{}, frame, configuration);
    view->addSubview(view->scrollView_);
    view->engine_->attach(*view);
    return view;
}

WebView::~WebView() {
    // The page goes away with the view: its unfinished scheme tasks are withdrawn.
    stopRunningTasks();
}

std::weak_ptr<WebView> WebView::weakSelf() {
    return std::static_pointer_cast<WebView>(shared_from_this());
}

void WebView::recordCallbackViolation(std::string description) {
    callbackViolations_.push_back(std::move(description));
}

std::shared_ptr<const Navigation> WebView::loadFileURL(const URL& url, const URL& readAccessURL) {
    return loadFile(url, readAccessURL, std::nullopt);
}

std::shared_ptr<const Navigation> WebView::loadFileURL(const URL& url, const URL& readAccessURL,
                                                       std::vector<URL> readableFiles) {
    return loadFile(url, readAccessURL, std::move(readableFiles));
}

std::shared_ptr<const Navigation> WebView::loadFile(const URL& url, const URL& readAccessURL,
                                                    std::optional<std::vector<URL>> readableFiles) {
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
    WebViewLoad load(WebViewLoad::Kind::htmlString, URLRequest(baseURL ? *baseURL : blank));
    load.html = html;
    return beginNavigation(std::move(load), NavigationType::other, true);
}

std::shared_ptr<const Navigation> WebView::reload() {
    if (!lastLoad_) return nullptr;
    WebViewLoad load = *lastLoad_;
    load.kind = WebViewLoad::Kind::reload;
    return beginNavigation(std::move(load), NavigationType::reload, true);
}

void WebView::stopLoading() { cancelNavigationInProgress(); }

std::optional<URL> WebView::url() const {
    if (phase_ != Phase::idle && currentLoad_) return currentLoad_->request.url;
    return committedURL_;
}

bool WebView::isLoading() const { return phase_ != Phase::idle; }

void WebView::cancelNavigationInProgress() {
    if (phase_ == Phase::idle) return;
    if (phase_ == Phase::provisional) engine_->stopLoading(*this);
    failCurrent(WebError::cancelled(), true);
}

std::shared_ptr<const Navigation> WebView::endNavigation(bool committed) {
    auto navigation = current_;
    if (committed && currentLoad_) committedURL_ = currentLoad_->request.url;
    phase_ = Phase::idle;
    currentLoad_.reset();
    current_.reset();
    return navigation;
}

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
    auto running = std::move(runningTasks_);
    runningTasks_.clear();
    for (auto& entry : running) {
        if (entry.task->markStopped()) entry.handler->webViewStop(*this, entry.task);
    }
}

std::shared_ptr<const Navigation> WebView::beginNavigation(WebViewLoad load, NavigationType type, bool askPolicy) {
    cancelNavigationInProgress();
    stopRunningTasks();
    // The page being left can post nothing more: what it posted and is still queued is dropped.
    ++documentGeneration_;
    auto navigation = std::make_shared<const Navigation>(nextNavigation_++, load.request);
    engine_->load(*this, load);
    lastLoad_ = load;
    currentLoad_ = std::move(load);
    current_ = navigation;
    phase_ = Phase::deciding;

    MainQueue::shared().async([weak = weakSelf(), navigation, type, askPolicy] {
        auto self = weak.lock();
        if (!self || self->current_ != navigation) return;
        auto delegate = self->navigationDelegate();
        if (!askPolicy || !delegate) {
            self->startProvisional(navigation);
            return;
        }
        NavigationAction action(navigation->request(), type, FrameInfo{true});
        auto decided = std::make_shared<std::atomic<bool>>(false);
        delegate->webViewDecidePolicyFor(*self, action, [weak, navigation, decided](NavigationActionPolicy policy) {
            const bool first = !decided->exchange(true);
            MainQueue::shared().async([weak, navigation, policy, first] {
                auto view = weak.lock();
                if (!view) return;
                if (!first) {
                    view->recordCallbackViolation("decision handler called more than once");
                    return;
                }
                if (view->current_ != navigation || view->phase_ != Phase::deciding) return;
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

void WebView::startProvisional(const std::shared_ptr<const Navigation>& navigation) {
    phase_ = Phase::provisional;
    if (auto delegate = navigationDelegate()) delegate->webViewDidStartProvisionalNavigation(*this, *navigation);
    if (current_ != navigation || !currentLoad_) return; // the delegate started another load
    if (auto error = fileLoadError(*currentLoad_)) {
        failCurrent(*error, true);
        return;
    }
    engine_->startLoading(*this, *currentLoad_);
}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    if (!completion) {
        engine_->evaluateJavaScript(*this, script, nullptr);
        return;
    }
    // The caller hears once, on a later turn, whenever and wherever the engine answers.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto once = [answered, completion = std::move(completion)](const nlohmann::json& value,
                                                               const std::optional<WebError>& error) {
        if (answered->exchange(true)) return;
        MainQueue::shared().async([completion, value, error] { completion(value, error); });
    };
    engine_->evaluateJavaScript(*this, script, std::move(once));
}

void WebView::takeSnapshot(SnapshotCompletion completion) {
    if (!completion) return;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    engine_->takeSnapshot(*this, [answered, completion = std::move(completion)](const std::optional<Data>& png,
                                                                                const std::optional<WebError>& error) {
        if (answered->exchange(true)) return;
        MainQueue::shared().async([completion, png, error] { completion(png, error); });
    });
}

void WebView::tapPage(Point point) {
    const auto area = bounds();
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < area.minX() || point.y < area.minY() ||
        point.x > area.maxX() || point.y > area.maxY()) {
        return;
    }
    engine_->tap(*this, point.x - area.minX(), point.y - area.minY());
}

// ---- the engine's side --------------------------------------------------------------------------

void WebView::engineDidReceiveScriptMessage(ScriptMessage message) {
    MainQueue::shared().async([weak = weakSelf(), generation = documentGeneration_, message = std::move(message)] {
        auto self = weak.lock();
        if (!self || self->documentGeneration_ != generation) return;
        self->configuration().userContentController()->deliver(message);
    });
}

bool WebView::engineDidFinishNavigation() {
    if (phase_ != Phase::provisional || !current_) return false;
    auto navigation = endNavigation(true);
    if (auto delegate = navigationDelegate()) delegate->webViewDidFinish(*this, *navigation);
    return true;
}

bool WebView::engineDidFailNavigation(const WebError& error, bool provisional) {
    if (phase_ != Phase::provisional || !current_) return false;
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
    ++documentGeneration_;
    stopRunningTasks();
    if (auto delegate = navigationDelegate()) delegate->webViewWebContentProcessDidTerminate(*this);
}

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
    auto record = schemeViolations_;
    auto task = std::make_shared<URLSchemeTask>(request, [record](const URLSchemeTaskViolation& violation) {
        std::lock_guard lock(record->mutex);
        record->violations.push_back(violation);
    }, body, std::move(receiver));
    std::erase_if(runningTasks_, [](const RunningTask& entry) { return !isOpen(*entry.task); });
    runningTasks_.push_back({task, handler});
    handler->webViewStart(*this, task);
    return task;
}

bool WebView::engineStopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    std::shared_ptr<URLSchemeHandler> handler;
    for (auto it = runningTasks_.begin(); it != runningTasks_.end(); ++it) {
        if (it->task == task) {
            handler = it->handler;
            runningTasks_.erase(it);
            break;
        }
    }
    if (!handler) handler = configuration().urlSchemeHandler(task->request().url.scheme().value_or(""));
    if (!handler || !task->markStopped()) return false;
    handler->webViewStop(*this, task);
    return true;
}

std::vector<URLSchemeTaskViolation> WebView::schemeTaskViolations() const {
    std::lock_guard lock(schemeViolations_->mutex);
    return schemeViolations_->violations;
}

} // namespace kestrevane::platform
