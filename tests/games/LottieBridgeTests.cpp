// The run-time bridge to the animation module: its answers and log lines when the module, a
// class or a method is missing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/games/LottieBridge.h"
#include "testing/ScopedLogRecorder.h"
#include "testing/platform/runtime/AnimationModuleStandIn.h"

namespace kestrevane::testing {

namespace {

// What `action` logs (one text, or "" for nothing); it writes nothing to standard output.
std::string loggedBy(const std::function<void()>& action) {
    // The recorder and the stdout capture have to be in place before the action runs, since they
    // can only report what happens after they start.
    ScopedLogRecorder logs;
    ::testing::internal::CaptureStdout();
    action();
    // Fetching the output also ends the capture. Google Test permits one stdout capture at a time,
    // so it has to end here before the next table row starts its own.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto records = logs.records();
    for (const auto& record : records) {
        EXPECT_EQ(record.data.level, KSVLogLevel::initializ);
        EXPECT_TRUE(record.warning) << "a warning";
    }
    auto texts = logs.takeTexts();
    // This check does not stop the helper: if several texts were logged, the first is still
    // returned and compared with the row's text.
    EXPECT_LE(texts.size(), 1u);
    return texts.empty() ? "" : texts.front();
}

} // namespace

// Each row sets up one way for the bridge to fail and makes a single call through loggedBy, so the
// answer and the log text come from the same attempt.
TEST(LottieBridgeTest, FailedLookupsAnswerNothingAndSayWhy) {
    struct Row {
        const char* name;
        std::optional<AnimationModuleOptions> module; // nothing: no module at all
        std::function<bool()> call;
        const char* logged;
        // Stays false for rows where the connection question itself fails. The two view rows set
        // it to true: there the module is connected and only the making of a view goes wrong.
        bool moduleConnected = false;
    };
    auto connected = [] { return LottieBridge::isLottieConnected(); };
    auto makesView = [] { return LottieBridge::getLottieView() != nullptr; };
    // An empty text means that the lookups succeeded. A module that makes no view or says it is
    // not connected gives a negative answer without a log line.
    const Row rows[] = {
        {"no module", std::nullopt, connected, "No lottieClass"},
        {"no object class", AnimationModuleOptions{.objectClasses = false}, connected, "No lottieClass"},
        {"not a class method", AnimationModuleOptions{.listsIsLottieConnected = false}, connected,
         "No classMethod - isLottieConnected"},
        {"no implementation", AnimationModuleOptions{.implementsIsLottieConnected = false}, connected,
         "No methodIMP"},
        {"no view method", AnimationModuleOptions{.listsGetLottieView = false}, makesView,
         "No classMethod - getLottieView", true},
        {"no view made", AnimationModuleOptions{.makesViews = false}, makesView, "", true},
        {"module says not connected", AnimationModuleOptions{.connected = false}, connected, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<AnimationModuleStandIn> module;
        if (row.module) module = std::make_unique<AnimationModuleStandIn>(*row.module);
        // Starts as true so that a call that never ran would fail the check below instead of
        // passing as a refusal.
        bool answer = true;
        EXPECT_EQ(loggedBy([&] { answer = row.call(); }), row.logged);
        EXPECT_FALSE(answer);
        // Asked outside loggedBy, so that anything this second question logs is not counted
        // against the row's expected text.
        EXPECT_EQ(LottieBridge::isModuleConnected(), row.moduleConnected);
    }
}

TEST(LottieBridgeTest, ConnectedModuleAnswersThroughItsView) {
    // The end frame of 90 differs from the 100 expected for views without the key, so reading 90
    // shows that the value came from the view.
    AnimationModuleStandIn module({.endFrame = 90, .loadsAtOnce = false});
    EXPECT_TRUE(LottieBridge::isModuleConnected());
    auto view = LottieBridge::getLottieView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(LottieBridge::isLottieView(view));
    EXPECT_EQ(LottieBridge::endFrame(view), 90);
    EXPECT_FALSE(LottieBridge::isAnimationLoaded(view));

    // Empty until the callback runs: an empty optional is not equal to false, so the check tells
    // "reported false" from "never called". Nothing pumps a queue in between, so the callback has
    // to run before setAnimationData returns.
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
    // For a view that is not the module's, these three calls must return without effect, and the
    // completion must not run either.
    LottieBridge::setAnimationData(plainView, Data{1}, complete);
    LottieBridge::setCurrentFrame(plainView, 3);
    LottieBridge::play(plainView);
    EXPECT_FALSE(called);
}

} // namespace kestrevane::testing
