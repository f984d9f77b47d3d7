#pragma once
// A window: the root of a view tree, with a root view controller, a level, key status and
// the safe-area insets of the screen edge it covers. Window coordinates are the window's
// bounds space. Windows are held by their creators; the application lists the live ones.
//
// Appearance: the root view controller's view is installed filling the window. While the
// window is visible, installing a root calls its viewWillAppear(false) before and
// viewDidAppear(false) after adding the view (and viewWillDisappear/viewDidDisappear on the
// replaced root); making a hidden window visible does the same for its root, hiding it the
// disappearing pair. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class ViewController;

class Window : public View {
public:
    struct Level {
        static constexpr double normal = 0;
        static constexpr double statusBar = 1000;
        static constexpr double alert = 2000;
    };

    /// A hidden window with the given frame, registered with the application.
    static std::shared_ptr<Window> create(const Rect& frame);
    explicit Window(const Rect& frame = {});
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    /// Shows the window and makes it the key window.
    void makeKeyAndVisible();
    /// Makes it the key window (the previous key window resigns).
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }

    /// The screen edges the window treats as unsafe (settable for tests; zero by default).
    EdgeInsets safeAreaInsets() const override { return safeInsets_; }
    void setSafeAreaInsets(const EdgeInsets& insets);

    /// The view that receives typed text, if any.
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

    /// Asks for a layout pass of the whole window on the main queue (coalesced).
    void scheduleLayoutPass();
    /// Layout passes run so far (for tests).
    int layoutPassCount() const { return layoutPasses_; }

private:
    friend class View;
    void registerWithApplication();
    void setFirstResponder(const std::shared_ptr<View>& view) { firstResponder_ = view; }

    std::shared_ptr<ViewController> root_;
    double level_ = Level::normal;
    EdgeInsets safeInsets_;
    std::weak_ptr<View> firstResponder_;
    bool layoutScheduled_ = false;
    int layoutPasses_ = 0;
    bool registered_ = false;
};

} // namespace kestrevane::platform
