// The run-time bridge to the animation module: its answers and console lines when the module,
// a class or a method is missing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/games/LottieBridge.h"
#include "testing/platform/runtime/AnimationModuleStandIn.h"

namespace kestrevane::testing {

namespace {

std::string consoleOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace

TEST(LottieBridgeTest, FailedLookupsAnswerNothingAndSayWhy) {
    struct Row {
        const char* name;
        std::optional<AnimationModuleOptions> module; // nothing: no module at all
        std::function<bool()> call;
        const char* console;
        bool moduleConnected = false;
    };
    auto connected = [] { return LottieBridge::isLottieConnected(); };
    auto makesView = [] { return LottieBridge::getLottieView() != nullptr; };
    const Row rows[] = {
        {"no module", std::nullopt, connected, "No lottieClass\n"},
        {"no object class", AnimationModuleOptions{.objectClasses = false}, connected, "No lottieClass\n"},
        {"not a class method", AnimationModuleOptions{.listsIsLottieConnected = false}, connected,
         "No classMethod - isLottieConnected\n"},
        {"no implementation", AnimationModuleOptions{.implementsIsLottieConnected = false}, connected,
         "No methodIMP\n"},
        {"no view method", AnimationModuleOptions{.listsGetLottieView = false}, makesView,
         "No classMethod - getLottieView\n", true},
        {"no view made", AnimationModuleOptions{.makesViews = false}, makesView, "", true},
        {"module says not connected", AnimationModuleOptions{.connected = false}, connected, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<AnimationModuleStandIn> module;
        if (row.module) module = std::make_unique<AnimationModuleStandIn>(*row.module);
        bool answer = true;
        EXPECT_EQ(consoleOf([&] { answer = row.call(); }), row.console);
        EXPECT_FALSE(answer);
        EXPECT_EQ(LottieBridge::isModuleConnected(), row.moduleConnected);
    }
}

TEST(LottieBridgeTest, ConnectedModuleAnswersThroughItsView) {
    AnimationModuleStandIn module({.endFrame = 90, .loadsAtOnce = false});
    EXPECT_TRUE(LottieBridge::isModuleConnected());
    auto view = LottieBridge::getLottieView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(LottieBridge::isLottieView(view));
    EXPECT_EQ(LottieBridge::endFrame(view), 90);
    EXPECT_FALSE(LottieBridge::isAnimationLoaded(view));

    std::optional<bool> loops;
    LottieBridge::setAnimationData(view, Data{1, 2, 3}, [&loops](bool value, double, double) { loops = value; });
    EXPECT_EQ(loops, false);
    EXPECT_EQ(module.lastView()->animations().front(), (Data{1, 2, 3}));
}

TEST(LottieBridgeTest, OtherViewsGetTheDefaults) {
    AnimationModuleStandIn module({.endFrame = std::nullopt});
    auto moduleView = LottieBridge::getLottieView();
    auto plainView = std::make_shared<platform::View>();
    bool called = false;
    auto complete = [&called](bool, double, double) { called = true; };

    EXPECT_EQ(LottieBridge::endFrame(moduleView), 100) << "a view without the key";
    EXPECT_EQ(LottieBridge::endFrame(plainView), 100);
    EXPECT_EQ(LottieBridge::endFrame(nullptr), 100);
    EXPECT_FALSE(LottieBridge::isLottieView(plainView));
    EXPECT_FALSE(LottieBridge::isAnimationLoaded(plainView));
    LottieBridge::setAnimationData(plainView, Data{1}, complete);
    LottieBridge::setCurrentFrame(plainView, 3);
    LottieBridge::play(plainView);
    EXPECT_FALSE(called);
}

} // namespace kestrevane::testing
