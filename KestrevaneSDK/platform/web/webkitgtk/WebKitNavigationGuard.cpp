#include "KestrevaneSDK/platform/web/webkitgtk/WebKitNavigationGuard.h"

#include <algorithm>
#include <utility>

namespace kestrevane::platform {

namespace {

// Navigations the page started that are kept until the main frame shows which was its own.
constexpr std::size_t kKeptNavigations = 16;
// How long after a person's input (or the end of a tap) a navigation the engine counts as a
// gesture is the person's: as long as the engine lets a timer started by the input count as one.
constexpr auto kInputLasts = std::chrono::seconds(1);

} // namespace

void WebKitNavigationGuard::ownLoadStarting(std::string url) {
    own_ = OwnLoad{std::move(url)};
    // What the page started in the document being left is over with it.
    navigations_.clear();
}

void WebKitNavigationGuard::ownLoadStopped() { own_.reset(); }

bool WebKitNavigationGuard::navigationDecided(const std::string& url, const std::string& method, NavigationType type,
                                              bool engineGesture) {
    if (own_ && !own_->decided && url == own_->url) {
        own_->decided = true;
        return true;
    }
    if (navigations_.size() == kKeptNavigations) navigations_.pop_front();
    navigations_.push_back({url, method, type, byPerson(engineGesture)});
    return false;
}

void WebKitNavigationGuard::forget(const std::string& url) {
    std::erase_if(navigations_, [&](const PageNavigation& each) { return each.url == url; });
}

bool WebKitNavigationGuard::mainFrameLeaving() {
    if (own_ && own_->leaving && !own_->started) {
        own_->leaving = false;
        return false;
    }
    if (questionRefused_) {
        questionRefused_ = false;
        return true;
    }
    leavingHeard_ = true;
    return false;
}

WebKitNavigationGuard::Leaving WebKitNavigationGuard::beforeUnload() {
    // The page's leaving was heard of first: this is its question, whatever load the delegate's
    // answer may have started since.
    if (leavingHeard_) {
        leavingHeard_ = false;
        return Leaving::pageNavigation;
    }
    if (own_ && own_->asking && !own_->started) {
        own_->asking = false;
        return Leaving::ownLoad;
    }
    questionRefused_ = true;
    return Leaving::refused;
}

bool WebKitNavigationGuard::mainFrameStarted(const std::string& url) {
    // A leaving that asked nothing (the document had no person's input yet) is over: its load
    // started.
    leavingHeard_ = false;
    if (!own_ || own_->started || url != own_->url) return false;
    own_->started = true;
    own_->asking = false;
    own_->leaving = false;
    return true;
}

bool WebKitNavigationGuard::mainFrameRedirected(const std::string& url) {
    if (!own_ || !own_->started || own_->committed) return false;
    own_->url = url;
    forget(url);
    return true;
}

bool WebKitNavigationGuard::mainFrameResponded(const std::string& url) const {
    return own_ && own_->started && !own_->committed && url == own_->url;
}

bool WebKitNavigationGuard::mainFrameCommitted(const std::string& url) {
    leavingHeard_ = false;
    questionRefused_ = false;
    if (own_ && own_->started && !own_->committed && url == own_->url) {
        own_->committed = true;
        foreign_ = false;
        documentURL_ = url;
        return true;
    }
    foreign_ = true;
    documentURL_.clear();
    return false;
}

std::optional<NavigationAction> WebKitNavigationGuard::takePageNavigation() {
    if (navigations_.empty()) return std::nullopt;
    auto latest = std::move(navigations_.back());
    navigations_.clear();
    auto url = URL::make(latest.url);
    if (!url) return std::nullopt;
    URLRequest request(*url);
    if (!latest.method.empty()) request.httpMethod = latest.method;
    NavigationAction action(std::move(request), latest.type, FrameInfo{true});
    action.isUserGesture = latest.isUserGesture;
    return action;
}

NavigationAction WebKitNavigationGuard::newWindowNavigation(const URL& url, NavigationType type,
                                                            bool engineGesture) const {
    NavigationAction action(URLRequest(url), type, std::nullopt);
    action.isUserGesture = byPerson(engineGesture);
    return action;
}

void WebKitNavigationGuard::tapStarted() {
    ++tapsInFlight_;
    personInput();
}

void WebKitNavigationGuard::tapEnded() {
    tapsInFlight_ = std::max(0, tapsInFlight_ - 1);
    personInput();
}

bool WebKitNavigationGuard::byPerson(bool engineGesture) const {
    if (!engineGesture) return false;
    if (tapsInFlight_ > 0) return true;
    return lastInput_ && Clock::now() - *lastInput_ <= kInputLasts;
}

} // namespace kestrevane::platform
