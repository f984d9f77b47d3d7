/*
 * Ties a view tree to the application: a window registers itself once, hosts a root view
 * controller's view and can become the key window. Replacing the root or changing visibility wraps
 * the change in the controllers' begin and end appearance calls. Layout passes are queued on the
 * main queue, with one flag merging repeated requests.
 */
#include "KestrevaneSDK/platform/ui/Window.h"

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::platform {

std::shared_ptr<Window> Window::create(const Rect& frame) {
    // Registration needs shared_from_this, which works only once a shared_ptr owns the window, so
    // it follows construction.
    auto window = std::make_shared<Window>(frame);
    window->registerWithApplication();
    return window;
}

Window::Window(const Rect& frame) : View(frame) {
    isWindow_ = true;
    // Windows start hidden. The base method is called because Window::setHidden would register,
    // and no shared_ptr owns the object yet.
    View::setHidden(true);
}

Window::~Window() = default;

void Window::registerWithApplication() {
    if (registered_) return;
    registered_ = true;
    Application::shared().registerWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    registerWithApplication();
    if (controller == root_) return;
    const bool visible = !isHidden();
    auto old = root_;
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        // viewIfLoaded avoids loading a view just to remove it, and the superview check leaves
        // alone a view that has since moved elsewhere.
        if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    if (visible) controller->beginAppearanceTransition(true, false);
    // Index 0 puts the root view behind subviews added straight to the window.
    insertSubview(view, 0);
    if (visible) controller->endAppearanceTransition();
    controller->setNeedsStatusBarAppearanceUpdate();
}

void Window::setHidden(bool hidden) {
    registerWithApplication();
    if (hidden == isHidden()) return;
    // Begin runs before the hidden state changes and end after it; an unchanged value returned
    // earlier, so no empty transition is reported.
    if (root_) root_->beginAppearanceTransition(!hidden, false);
    View::setHidden(hidden);
    if (root_) root_->endAppearanceTransition();
    if (!hidden) setNeedsLayout();
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    registerWithApplication();
    Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
    safeInsets_ = insets;
    setNeedsLayout();
    if (root_) root_->viewSafeAreaInsetsDidChange();
}

namespace {
// Clears the window's "pass scheduled" flag when the queued pass runs or is dropped.
struct LayoutPassTicket {
    std::weak_ptr<Window> window;
    bool* flag;  // valid while the window lives
    explicit LayoutPassTicket(const std::shared_ptr<Window>& w, bool* f) : window(w), flag(f) {}
    // A copy would clear the flag when destroyed, while the original pass was still queued.
    LayoutPassTicket(const LayoutPassTicket&) = delete;
    ~LayoutPassTicket() {
        // The flag is a member of the window, so it is written only while the window still exists.
        if (!window.expired()) *flag = false;
    }
};
} // namespace

void Window::scheduleLayoutPass() {
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto ticket = std::make_shared<LayoutPassTicket>(self, &layoutScheduled_);
    // The queued block holds only a weak reference, so a pending pass does not keep the window
    // alive.
    std::weak_ptr<Window> weak = self;
    MainQueue::shared().async([ticket, weak] {
        auto window = weak.lock();
        if (!window) return;
        // Cleared before layout runs so that a request made during the pass can queue another one.
        window->layoutScheduled_ = false;
        ++window->layoutPasses_;
        window->layoutIfNeeded();
    });
}

} // namespace kestrevane::platform
