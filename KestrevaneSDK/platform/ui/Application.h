#pragma once
// The application object: its windows and key window, URL opening (through the installed
// URLOpener), the idle timer, the layout direction, the application state with its
// notifications, and the keyboard's notifications. Main thread only.
//
// State changes post, on NotificationCenter::defaultCenter() with the application as
// object, in the platform's order:
//   active → background: "UIApplicationWillResignActiveNotification",
//                        "UIApplicationDidEnterBackgroundNotification";
//   background → active: "UIApplicationWillEnterForegroundNotification",
//                        "UIApplicationDidBecomeActiveNotification";
//   active ↔ inactive and inactive ↔ background: the one notification of that step.
// When the system ends the application it posts "UIApplicationWillTerminateNotification"
// (whatever the state; nothing follows it).
// The keyboard posts "UIKeyboardWillShowNotification" when a text input becomes first
// responder while it is hidden, and "UIKeyboardDidShowNotification" when its 0.25 s
// animation has passed on the clock. When the last text input resigns it hides on the next
// turn of the main queue (so moving between inputs keeps it up), posting the two hide
// notifications the same way.
// Their user info holds "UIKeyboardFrameBeginUserInfoKey"/"UIKeyboardFrameEndUserInfoKey"
// (Rect, screen coordinates) and "UIKeyboardAnimationDurationUserInfoKey" (double).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane::platform {

class Window;

enum class ApplicationState { active, inactive, background };

class Application {
public:
    static constexpr const char* didBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* willResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* didEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* willEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* willTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr const char* keyboardWillShowNotification = "UIKeyboardWillShowNotification";
    static constexpr const char* keyboardDidShowNotification = "UIKeyboardDidShowNotification";
    static constexpr const char* keyboardWillHideNotification = "UIKeyboardWillHideNotification";
    static constexpr const char* keyboardDidHideNotification = "UIKeyboardDidHideNotification";
    static constexpr const char* keyboardFrameBeginKey = "UIKeyboardFrameBeginUserInfoKey";
    static constexpr const char* keyboardFrameEndKey = "UIKeyboardFrameEndUserInfoKey";
    static constexpr const char* keyboardAnimationDurationKey = "UIKeyboardAnimationDurationUserInfoKey";
    /// Option key of `open`: only open when an installed app claims the link (bool).
    static constexpr const char* universalLinksOnlyOption = "UIApplicationOpenURLOptionUniversalLinksOnly";

    /// What opens URLs for the application (the system's side of `open` and `canOpenURL`).
    class URLOpener {
    public:
        virtual ~URLOpener() = default;
        /// True when something on the device handles `url`.
        virtual bool canOpenURL(const std::string& url) const = 0;
        /// Opens `url` with the options of `open`; true when it was opened. Main thread.
        virtual bool open(const std::string& url, const UserInfo& options) = 0;
    };
    /// The default opener of a headless host: it opens nothing and answers as a device would —
    /// a URL can be opened when the device handles its scheme (http, https, tel, mailto, sms,
    /// itms-apps), and a universal-links-only request fails.
    class HeadlessURLOpener : public URLOpener {
    public:
        bool canOpenURL(const std::string& url) const override;
        bool open(const std::string& url, const UserInfo& options) override;
    };

    static Application& shared();

    // ---- windows ---------------------------------------------------------------------------
    /// Live windows, ordered by window level, then by registration.
    std::vector<std::shared_ptr<Window>> windows() const;
    /// The window that most recently became key and still is; null when none.
    std::shared_ptr<Window> keyWindow() const;

    // ---- URLs ------------------------------------------------------------------------------
    /// Hands the request to the URL opener; `completion(success)` runs on the main queue on a
    /// later turn with the opener's answer.
    void open(const std::string& url, UserInfo options = {}, std::function<void(bool)> completion = {});
    bool canOpenURL(const std::string& url) const;
    /// The opener `open` and `canOpenURL` use from now on; null restores the HeadlessURLOpener.
    void setURLOpener(std::shared_ptr<URLOpener> opener);
    std::shared_ptr<URLOpener> urlOpener() const { return opener_; }

    // ---- settings --------------------------------------------------------------------------
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    UserInterfaceLayoutDirection userInterfaceLayoutDirection() const { return direction_; }
    void setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection d) { direction_ = d; }
    /// The status-bar preferences of the controller that owns the status bar, as of its
    /// last `setNeedsStatusBarAppearanceUpdate` (or transition).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }

    // ---- state -----------------------------------------------------------------------------
    ApplicationState applicationState() const { return state_; }
    /// The system moves the application to `state`, posting the notifications listed above.
    void setApplicationState(ApplicationState state);

    // ---- keyboard --------------------------------------------------------------------------
    bool isKeyboardVisible() const { return keyboardVisible_; }
    /// The keyboard's frame in screen coordinates while visible (bottom of the main screen).
    Rect keyboardFrame() const;
    /// The keyboard's height on this device (default 336 points on a phone, 398 on a pad; 0
    /// restores the default).
    void setKeyboardHeight(double height) { keyboardHeight_ = height; }
    /// Called by text inputs when they become or stop being first responder.
    void keyboardNeeded(bool needed);

    // Used by Window.
    void registerWindow(const std::shared_ptr<Window>& window);
    void setKeyWindow(const std::shared_ptr<Window>& window);
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }

private:
    friend struct ApplicationTestAccess;
    Application();
    /// Back to a fresh application: no windows, the headless opener, default settings, active,
    /// keyboard hidden.
    void reset();
    void post(const char* name, UserInfo info = {});

    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    std::shared_ptr<URLOpener> opener_;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::defaultStyle;
    UserInterfaceLayoutDirection direction_ = UserInterfaceLayoutDirection::leftToRight;
    ApplicationState state_ = ApplicationState::active;
    bool keyboardVisible_ = false;
    double keyboardHeight_ = 0;
    std::uint64_t keyboardGeneration_ = 0;
    void postKeyboard(bool show);
};

} // namespace kestrevane::platform
