/*
 * Checks which controller topViewController() reports for different screen hierarchies. Each case
 * builds its hierarchy on a key window and returns the controller it expects, and the loop
 * compares the two by identity. The search starts at the key window's root and has to follow
 * presented controllers, a navigation controller's visible one and a tab bar's selected one, in
 * whatever order they are nested. The UI state is global, so it is reset before each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/NavigationController.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/TabBarController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/UIApplication.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::NavigationController;
using platform::TabBarController;
using platform::ViewController;

namespace {

using Controller = std::shared_ptr<ViewController>;

// The helpers are public because the case builders reach them through a TopViewControllerTest
// reference, and a test body, being in a derived class, may not use protected members that way.
class TopViewControllerTest : public uikittest::UiKitTest {
public:
    // Sets the root before the window becomes key. A null root is allowed and gives a key window
    // without content.
    std::shared_ptr<platform::Window> keyWindowWith(const Controller& root) {
        window_ = platform::Window::create(platform::Screen::main().bounds());
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        return window_;
    }
    // Presents without animation and then drains the main queue, so the presentation has settled
    // before it is checked. A failed ASSERT leaves only this function; the builder that called it
    // carries on.
    static void present(const Controller& presenter, const Controller& presented) {
        presenter->present(presented, false);
        platform::MainQueue::shared().runUntilIdle();
        ASSERT_EQ(presenter->presentedViewController(), presented);
    }
    static Controller make() { return std::make_shared<ViewController>(); }

    // Keeps the latest window referenced after a builder has returned; the next call to
    // keyWindowWith replaces it.
    std::shared_ptr<platform::Window> window_;
};

TEST_F(TopViewControllerTest, WithoutAKeyWindowOrRootThereIsNone) {
    EXPECT_EQ(topViewController(), nullptr);
    // This window has a root but is never made key, so its content must not be found.
    auto hidden = platform::Window::create(platform::Screen::main().bounds());
    hidden->setRootViewController(make());
    EXPECT_EQ(topViewController(), nullptr);  // not key
    keyWindowWith(nullptr);
    EXPECT_EQ(topViewController(), nullptr);
}

TEST_F(TopViewControllerTest, FollowsPresentedNavigationAndTabChains) {
    struct Case {
        std::string name;
        // Builds the hierarchy on the key window; returns the controller expected on top.
        std::function<Controller(TopViewControllerTest&)> build;
    };
    // The builders capture nothing: what they need comes through the parameter or from static
    // helpers.
    const Case cases[] = {
        {"plain root", [](TopViewControllerTest& t) {
             auto root = make();
             t.keyWindowWith(root);
             return root;
         }},
        {"presented chain", [](TopViewControllerTest& t) {
             auto root = make(), first = make(), second = make();
             t.keyWindowWith(root);
             present(root, first);
             // The second controller is presented by the first, not by the root, so following a
             // single presentation is not enough.
             present(first, second);
             return second;
         }},
        {"navigation's visible controller", [](TopViewControllerTest& t) {
             auto bottom = make(), top = make();
             auto navigation = std::make_shared<NavigationController>(bottom);
             navigation->pushViewController(top, false);
             t.keyWindowWith(navigation);
             return top;
         }},
        {"tab's selected controller", [](TopViewControllerTest& t) {
             auto first = make(), second = make();
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers({first, second});
             // Index 1 selects the second tab, so a search that simply took the first one would
             // fail.
             tabs->setSelectedIndex(1);
             t.keyWindowWith(tabs);
             return second;
         }},
        {"tab, navigation, then a presented controller", [](TopViewControllerTest& t) {
             auto inner = make(), modal = make();
             auto navigation = std::make_shared<NavigationController>(inner);
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers({make(), navigation});
             tabs->setSelectedViewController(navigation);
             t.keyWindowWith(tabs);
             // The modal hangs on the innermost controller. The search has to go from tab bar to
             // navigation to inner to modal, and would miss it by looking for presentations on the
             // root alone.
             present(inner, modal);
             return modal;
         }},
        {"navigation presented over the root", [](TopViewControllerTest& t) {
             auto root = make(), pushed = make();
             auto navigation = std::make_shared<NavigationController>(make());
             t.keyWindowWith(root);
             present(root, navigation);
             // Pushed after the presentation, so the answer must reflect the navigation stack at
             // the time of the call.
             navigation->pushViewController(pushed, false);
             return pushed;
         }},
        {"tab bar without tabs", [](TopViewControllerTest& t) {
             // With no tab selected the expected result is null, not the tab bar controller
             // itself.
             t.keyWindowWith(std::make_shared<TabBarController>());
             return Controller();
         }},
    };
    for (const auto& c : cases) {
        // Removes the previous case's hierarchy, whose window would otherwise still be around when
        // the next one is built.
        platform::resetUIForTesting();
        const Controller expected = c.build(*this);
        EXPECT_EQ(topViewController(), expected) << c.name;
        // Lets a second of queued main-queue work run out, so that it does not spill into the next
        // case.
        platform::MainQueue::shared().advance(1);
    }
}

} // namespace
