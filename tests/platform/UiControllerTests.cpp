// View controllers outside modal presentation: lazy views, windows, children and containers,
// plus the application object.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/NavigationController.h"
#include "KestrevaneSDK/platform/ui/TabBarController.h"
#include "testing/platform/ui/OpenedURLRecorder.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiController = UiTest;

// Both controllers write to one shared log, so each comparison checks the order of the callbacks
// across controllers and not just that they came.
TEST_F(UiController, ViewsLoadLazilyAndWindowsDriveTheRootsAppearance) {
    Log log;
    auto root = std::make_shared<LoggingController>("A", log);
    EXPECT_FALSE(root->isViewLoaded());
    auto window = makeWindow();
    window->setRootViewController(root);
    // Setting the root is enough to load its view and give it the window's bounds; the appearance
    // callbacks wait until the window is shown.
    EXPECT_EQ(log, (Log{"A.didLoad"})) << "a hidden window shows nothing yet";
    EXPECT_EQ(root->view()->frame(), window->bounds());
    window->makeKeyAndVisible();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(log, (Log{"A.didLoad", "A.willAppear", "A.didAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Application::shared().keyWindow(), window);

    auto replacement = std::make_shared<LoggingController>("B", log);
    log.clear();
    // In a visible window the swap finishes within the call: A has fully disappeared before B even
    // loads its view, and no clock time has to pass.
    window->setRootViewController(replacement);
    EXPECT_EQ(log, (Log{"A.willDisappear", "A.didDisappear", "B.didLoad", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(root->view()->window(), nullptr);

    auto overlay = Window::create(Screen::main().bounds());
    // One above the alert level sorts the overlay after the normal window, which makes it the last
    // entry of windows(). Its zero alpha does not keep it off that list.
    overlay->setWindowLevel(Window::Level::alert + 1);
    overlay->setAlpha(0);
    overlay->setHidden(false);
    {
        // The inner scope matters: this copy holds a shared pointer to the overlay, and if it
        // lived on, the reset below would not destroy the window and the count would stay at 2.
        auto windows = Application::shared().windows();
        ASSERT_EQ(windows.size(), 2u);
        EXPECT_EQ(windows.back(), overlay) << "ordered by level";
    }
    EXPECT_EQ(Application::shared().keyWindow(), window) << "showing is not becoming key";
    overlay.reset();
    EXPECT_EQ(Application::shared().windows().size(), 1u) << "the application does not keep windows alive";
}

TEST_F(UiController, ChildrenGetAppearanceWhenTheirViewsEnterAVisibleParent) {
    Log log;
    auto window = makeWindow();
    auto parent = std::make_shared<LoggingController>("P", log);
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    auto child = std::make_shared<LoggingController>("C", log);
    log.clear();
    // The three steps keep the containment order: adopt the child, insert its view, then confirm
    // the move. Asking for the child's view here is what first loads it, hence C.didLoad.
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParent(parent);
    EXPECT_EQ(log, (Log{"C.didLoad", "C.willAppear", "C.didAppear"}));
    EXPECT_EQ(child->parent(), parent);

    log.clear();
    // Parent and child go through each phase together, the parent first, so both "will" callbacks
    // come before either "did" callback.
    window->setHidden(true);
    EXPECT_EQ(log, (Log{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
    log.clear();
    window->setHidden(false);
    // Removal mirrors the adding: announce, take the view out, then detach. The log is not cleared
    // after the window is shown again, so the expected list holds four entries for showing and two
    // for the child's removal.
    child->willMoveToParent(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParent();
    EXPECT_EQ(log, (Log{"P.willAppear", "C.willAppear", "P.didAppear", "C.didAppear", "C.willDisappear",
                        "C.didDisappear"}));
    EXPECT_TRUE(parent->children().empty());
}

TEST_F(UiController, NavigationAndTabContainersShowOneChildAtATime) {
    Log log;
    auto first = std::make_shared<LoggingController>("1", log);
    auto second = std::make_shared<LoggingController>("2", log);
    auto nav = std::make_shared<NavigationController>(first);
    auto window = makeWindow();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (Log{"1.didLoad", "1.willAppear", "1.didAppear"}));
    log.clear();
    // An animated push stops halfway until the clock moves: the "will" callbacks have run, while
    // both "did" callbacks wait for the transition to end.
    nav->pushViewController(second, true);
    EXPECT_EQ(log, (Log{"1.willDisappear", "2.didLoad", "2.willAppear"}));
    // The extra 0.01 carries the clock just past the end of the transition.
    advance(NavigationController::transitionDuration + 0.01);
    EXPECT_EQ(log, (Log{"1.willDisappear", "2.didLoad", "2.willAppear", "1.didDisappear", "2.didAppear"}));
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_EQ(second->navigationController(), nav);
    log.clear();
    // Without animation the whole pop completes inside the call. There is no 1.didLoad, because
    // the first controller's view stayed loaded while it was covered.
    EXPECT_EQ(nav->popViewController(false), second);
    EXPECT_EQ(log, (Log{"2.willDisappear", "1.willAppear", "2.didDisappear", "1.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";

    auto tabs = std::make_shared<TabBarController>();
    auto a = std::make_shared<LoggingController>("a", log);
    auto b = std::make_shared<LoggingController>("b", log);
    tabs->setViewControllers({a, b});
    window->setRootViewController(tabs);
    // Clearing here drops the entries caused by replacing the navigation controller and by showing
    // tab a.
    log.clear();
    // Tab b loads its view only now, when it is first selected.
    tabs->setSelectedIndex(1);
    EXPECT_EQ(log, (Log{"a.willDisappear", "b.didLoad", "b.willAppear", "a.didDisappear", "b.didAppear"}));
    EXPECT_EQ(tabs->selectedViewController(), b);
    // With two tabs, index 7 is out of range; the call leaves the selection at 1.
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

TEST_F(UiController, ApplicationStateChangesPostTheirNotificationsInOrder) {
    Log log;
    auto& center = NotificationCenter::defaultCenter();
    auto token = center.addObserver("", [&](const Notification& n) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that keeps other notifications out of the log.
        if (n.name.rfind("UIApplication", 0) == 0) log.push_back(n.name);
    });
    auto& app = Application::shared();
    app.setApplicationState(ApplicationState::background);
    app.setApplicationState(ApplicationState::active);
    // The observer captures the local log by reference, so it has to be removed before the test
    // ends.
    center.removeObserver(token);
    EXPECT_EQ(log, (Log{"UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                        "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification"}));

    std::vector<bool> results;
    app.open("https://example.invalid/page", {{Application::universalLinksOnlyOption, false}},
             [&](bool ok) { results.push_back(ok); });
    app.open("custom-scheme://x", {}, [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty()) << "completions come on a later turn";
    MainQueue::shared().runUntilIdle();
    // The completions keep the order of the calls: true for the web page, false for the custom
    // scheme. The recorder counts both requests, the failed one included.
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    ASSERT_EQ(OpenedURLRecorder::shared().openedURLs().size(), 2u);
    EXPECT_EQ(OpenedURLRecorder::shared().openedURLs()[0].url, "https://example.invalid/page");
    EXPECT_FALSE(app.canOpenURL("not a url"));
    // From here the recorder's answer depends on the prefix, which lets canOpenURL accept the
    // custom scheme.
    OpenedURLRecorder::shared().setAnswer([](const std::string& url) { return url.rfind("custom-scheme:", 0) == 0; });
    EXPECT_TRUE(app.canOpenURL("custom-scheme://x"));
}

} // namespace
} // namespace kestrevane::platform::uitest
