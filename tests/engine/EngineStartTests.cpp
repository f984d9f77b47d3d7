// The engine's start in a process of its own: its start-up work is done in idle turns before
// the first page is asked for, and a first page asked for before that work is done (or after)
// loads and works all the same.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebKitEngine.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPage.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

constexpr const char* kOrder = "KESTREVANE_ENGINE_START_ORDER";

// A page loaded from HTML that posts when it starts, and that answers a script and posts again.
bool pageWorks() {
    auto messages = std::make_shared<PostedMessages>();
    platform::WebViewConfiguration configuration;
    configuration.userContentController()->add(messages, "posted");
    auto view = platform::WebView::create(platform::Rect(0, 0, 200, 300), configuration);
    view->loadHTMLString("<script>window.webkit.messageHandlers.posted.postMessage('started');"
                         "window.again = function (n) { window.webkit.messageHandlers.posted.postMessage(n + 1); return n; };"
                         "</script>",
                         std::nullopt);
    const auto started = messages->waitFor("posted");
    EXPECT_EQ(started, nlohmann::json("started")) << "the page did not start";
    if (!started) return false;
    const auto answer = evaluate(*view, "again(41)");
    EXPECT_EQ(answer->value, 41);
    const auto again = messages->waitFor("posted", 2);
    EXPECT_EQ(again, nlohmann::json(42));
    return answer->value == 41 && again == nlohmann::json(42);
}

// Run only in a process of its own, by the test below: the engine starts here.
TEST(EngineStartChild, DISABLED_TheFirstPageWorksWhateverTheWarmUpHasDone) {
    const char* order = std::getenv(kOrder);
    ASSERT_TRUE(order);
    platform::Clock::shared().useRealTime();
    auto factory = platform::webKitEngineFactory();
    ASSERT_TRUE(factory);
    platform::WebEngine::setFactory(std::move(factory));
    auto* process = platform::WebKitProcess::shared();
    ASSERT_TRUE(process->isWarmingUp()) << "the engine's start did not begin its warm-up";
    if (std::string(order) == "after") {
        ASSERT_TRUE(waitForEngine([&] { return !process->isWarmingUp(); })) << "the warm-up never ended";
    }
    // "before": asked for before any idle turn, so before every piece of the warm-up.
    EXPECT_TRUE(pageWorks());
    EXPECT_TRUE(waitForEngine([&] { return !process->isWarmingUp(); })) << "the warm-up never ended";
    EXPECT_TRUE(pageWorks()) << "a page after the warm-up";
    EXPECT_TRUE(waitForEngine([] { return platform::WebKitPage::liveEngineViews() == 0; }))
        << "an engine view was left behind";
}

// The engine's start begins its warm-up; a first page asked for before any piece of it ran, and
// one asked for after it ended, each load and work, as does a page after them. (Judged by the
// child's own test result: the engine's libraries may leave reports at its exit.)
TEST(EngineStartTest, TheFirstPageOfAProcessWorksBeforeAndAfterTheWarmUp) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    ASSERT_FALSE(error);
    const auto output = std::filesystem::temp_directory_path() / ("kestrevane-engine-start-" + std::to_string(::getpid()));
    for (const char* order : {"before", "after"}) {
        SCOPED_TRACE(order);
        const std::string command = std::string(kOrder) + "=" + order + " '" + self +
                                    "' --gtest_also_run_disabled_tests"
                                    " --gtest_filter=EngineStartChild.DISABLED_TheFirstPageWorksWhateverTheWarmUpHasDone > '" +
                                    output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        std::ifstream file(output);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << "the first page failed in a process of its own:\n"
                                                                          << said;
    }
    std::filesystem::remove(output, error);
}

} // namespace
} // namespace kestrevane::testing
