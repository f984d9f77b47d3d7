/*
 * Models the running application: its windows, URL opening, life-cycle state and keyboard. State
 * changes and keyboard moves are announced through the notification center with this object as
 * sender, while URL completions, keyboard hides and the "did" keyboard notifications go through
 * the main queue and arrive later. Windows are held weakly, so registering one doesn't keep it
 * alive.
 */
#include "KestrevaneSDK/platform/ui/Application.h"

#include <algorithm>
#include <cctype>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Device.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

constexpr double kKeyboardAnimationDuration = 0.25;

bool handledScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* known[] = {"http", "https", "tel", "mailto", "sms", "itms-apps"};
    return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return scheme == k; });
}

} // namespace

bool Application::HeadlessURLOpener::canOpenURL(const std::string& url) const { return handledScheme(url); }

bool Application::HeadlessURLOpener::open(const std::string& url, const UserInfo& options) {
    // A request limited to universal links fails here even when the scheme is known.
    return canOpenURL(url) && !userInfoValue<bool>(options, universalLinksOnlyOption).value_or(false);
}

Application& Application::shared() {
    // Never destroyed, so queued blocks that captured `this` can still use it.
    static auto& instance = *new Application();
    return instance;
}

Application::Application() : opener_(std::make_shared<HeadlessURLOpener>()) {}

// Sets the state directly, without posting notifications. `keyboardGeneration_` is left counting,
// so a hide queued before the reset can't match a later keyboard request.
void Application::reset() {
    windows_.clear();
    keyWindow_.reset();
    opener_ = std::make_shared<HeadlessURLOpener>();
    idleTimerDisabled_ = false;
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::defaultStyle;
    direction_ = UserInterfaceLayoutDirection::leftToRight;
    state_ = ApplicationState::active;
    keyboardVisible_ = false;
    keyboardHeight_ = 0;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> live;
    for (const auto& w : windows_)
        if (auto window = w.lock()) live.push_back(window);
    // Lowest level first; the stable sort keeps windows of equal level in the order they were
    // registered.
    std::stable_sort(live.begin(), live.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return live;
}

std::shared_ptr<Window> Application::keyWindow() const { return keyWindow_.lock(); }

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // Drops the entries of destroyed windows, then adds the window only if it isn't listed, so
    // registering twice keeps its first position.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                   windows_.end());
    for (const auto& w : windows_)
        if (w.lock() == window) return;
    windows_.push_back(window);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    // A null window clears the key window and leaves the list alone.
    if (window) registerWindow(window);
    keyWindow_ = window;
}

bool Application::canOpenURL(const std::string& url) const { return opener_->canOpenURL(url); }

void Application::setURLOpener(std::shared_ptr<URLOpener> opener) {
    // Null brings back the default opener, so `opener_` can be called without a check.
    opener_ = opener ? std::move(opener) : std::make_shared<HeadlessURLOpener>();
}

void Application::open(const std::string& url, UserInfo options, std::function<void(bool)> completion) {
    // Held for the call: an opener may replace itself while it opens.
    auto opener = opener_;
    const bool success = opener->open(url, options);
    // The completion is queued, not called here, and runs for a failed open too.
    if (completion) MainQueue::shared().async([completion = std::move(completion), success] { completion(success); });
}

void Application::post(const char* name, UserInfo info) {
    NotificationCenter::defaultCenter().post(name, std::move(info), this);
}

void Application::setApplicationState(ApplicationState target) {
    // Moves one step at a time so that no notification is skipped: from active to background it
    // posts will-resign-active and then did-enter-background. The state changes before each post,
    // so observers read the new one.
    while (state_ != target) {
        switch (state_) {
        case ApplicationState::active:
            state_ = ApplicationState::inactive;
            post(willResignActiveNotification);
            break;
        case ApplicationState::inactive:
            // The target can't be inactive here, as the loop would have ended, so the other branch
            // means background.
            if (target == ApplicationState::active) {
                state_ = ApplicationState::active;
                post(didBecomeActiveNotification);
            } else {
                state_ = ApplicationState::background;
                post(didEnterBackgroundNotification);
            }
            break;
        case ApplicationState::background:
            state_ = ApplicationState::inactive;
            post(willEnterForegroundNotification);
            break;
        }
    }
}

Rect Application::keyboardFrame() const {
    const Rect screen = Screen::main().bounds();
    double height = keyboardHeight_;
    // With no height set, a default for the device kind is used. The frame sits on the screen's
    // bottom edge: a height of 336 on a screen 800 high starts at y = 464.
    if (height <= 0) height = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::pad ? 398 : 336;
    return Rect(0, screen.maxY() - height, screen.width(), height);
}

void Application::keyboardNeeded(bool needed) {
    // Each request takes a new number, which makes any hide still queued out of date.
    const std::uint64_t generation = ++keyboardGeneration_;
    if (needed) {
        if (!keyboardVisible_) postKeyboard(true);
        return;
    }
    if (!keyboardVisible_) return;
    // The hide waits for the queue so that moving focus between fields doesn't make the keyboard
    // flicker. If the release is number 5 and the next field's request number 6, the queued block
    // sees 6 and does nothing.
    MainQueue::shared().async([this, generation] {
        if (generation == keyboardGeneration_ && keyboardVisible_) postKeyboard(false);
    });
}

void Application::postKeyboard(bool show) {
    // Set before posting, so an observer that asks for the keyboard during the notification
    // doesn't announce it a second time.
    keyboardVisible_ = show;
    const Rect shown = keyboardFrame();
    // The hidden frame is the shown one moved down by its own height, just below the screen;
    // showing and hiding swap the two as begin and end.
    const Rect hidden = shown.offsetBy(0, shown.height());
    UserInfo info{{keyboardFrameBeginKey, show ? hidden : shown},
                  {keyboardFrameEndKey, show ? shown : hidden},
                  {keyboardAnimationDurationKey, kKeyboardAnimationDuration}};
    post(show ? keyboardWillShowNotification : keyboardWillHideNotification, info);
    const char* did = show ? keyboardDidShowNotification : keyboardDidHideNotification;
    // The "did" notification follows once the animation time has passed and carries the same
    // frames as the "will" one.
    MainQueue::shared().asyncAfter(kKeyboardAnimationDuration, [this, did, info] {
        NotificationCenter::defaultCenter().post(did, info, this);
    });
}

} // namespace kestrevane::platform
