#pragma once
// Shared pieces of the UI stand-in tests: a fixture that resets the UI state, a window on
// screen, and a controller that logs its callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane::platform::uitest {

using Log = std::vector<std::string>;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { resetUIForTesting(); }
    void TearDown() override {
        MainQueue::shared().advance(10);  // let pending animations and transitions end
        resetUIForTesting();
    }
    std::shared_ptr<Window> makeWindow() {
        auto window = Window::create(Screen::main().bounds());
        return window;
    }
    static void advance(double seconds) { MainQueue::shared().advance(seconds); }
};

class LoggingController : public ViewController {
public:
    LoggingController(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    Log& log_;
};

} // namespace kestrevane::platform::uitest
