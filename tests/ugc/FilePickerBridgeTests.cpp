// The bridge to the optional file-picker module: what it logs when it cannot call the module,
// what the module receives, and the scripts it hands back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/ugc/FilePickerBridge.h"
#include "testing/ScopedLogRecorder.h"
#include "testing/platform/runtime/FilePickerModuleStandIn.h"

namespace kestrevane::testing {
namespace {

// Returns what reaches standard output while `call` runs; work that `call` leaves on a queue for
// later is not part of it. gtest allows one capture of stdout at a time, so `call` must not use
// printedBy itself.
std::string printedBy(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    call();
    return ::testing::internal::GetCapturedStdout();
}

// A call that cannot reach the module is one warning of the set-up level in the library's log,
// for the operation that made it; nothing goes to standard output.
TEST(FilePickerBridge, CallsThatCannotReachTheModuleLogWhy) {
    const auto presenter = std::make_shared<platform::ViewController>();
    // The position in this list ties things together: entry i here belongs to `operations[i]` and
    // to `logged[i]` of each case. A new call needs an entry in all three places.
    const std::vector<std::function<void()>> calls = {
        [] { FilePickerBridge::configFilePicker("", dataFromString("{}"), true); },
        [presenter] { FilePickerBridge::showFilePicker(presenter); },
        [] { FilePickerBridge::assetCallbackHandler([](const std::string&) {}); },
    };
    struct Case {
        const char* name;
        std::optional<FilePickerModuleOptions> module; // none: not linked
        std::vector<std::string> logged;               // per call above; empty: nothing logged
    };
    // The last two cases lack a single piece of the module. They show that just the operation
    // needing that piece is refused, while the other two calls pass without a log entry.
    const std::vector<Case> cases = {
        {"no module", std::nullopt, {"No FilePicker Class", "No FilePicker Class", "No FilePicker Class"}},
        {"no object class", FilePickerModuleOptions{.objectClass = false},
         {"No FilePicker Class", "No FilePicker Class", "No FilePicker Class"}},
        {"show as an instance method only", FilePickerModuleOptions{.showIsInstanceMethodOnly = true},
         {"", "No classMethod - showFilePickerFrom:", ""}},
        {"callback handler without implementation", FilePickerModuleOptions{.callbackHandlerWithoutImplementation = true},
         {"", "", "No methodIMP"}},
    };
    const char* const operations[] = {"configFilePicker(with:options:and:)", "showFilePicker(from:)",
                                      "assetCallbackHandler(_:)"};
    ScopedLogRecorder logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FilePickerModuleStandIn> module;
        if (c.module) module.emplace(*c.module);
        EXPECT_EQ(FilePickerBridge::isConnected(), c.module && c.module->objectClass);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(printedBy(calls[i]), "") << "call " << i;
            // Copied before takeTexts(), which empties the recorder; the recorder lives across all
            // cases, so each call has to start with nothing left in it.
            const auto records = logs.records();
            // An empty expected text becomes an empty list, not a list holding "". A call that
            // should be silent therefore fails the test on any record at all.
            EXPECT_EQ(logs.takeTexts(), c.logged[i].empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.logged[i]})
                << "call " << i;
            for (const auto& record : records) {
                EXPECT_EQ(record.data.level, KSVLogLevel::initializ);
                EXPECT_TRUE(record.warning) << "a warning";
                EXPECT_EQ(record.data.function, operations[i]);
            }
        }
        if (module && !c.logged[1].empty()) {
            EXPECT_TRUE(module->presenters().empty()) << "a refused show presents nothing";
        }
    }
    EXPECT_FALSE(FilePickerBridge::isConnected()) << "the module is gone with its stand-in";
}

TEST(FilePickerBridge, OpeningThePickerConfiguresShowsAndRunsScriptsWhileThePageLives) {
    FilePickerModuleStandIn module;
    // The window holds the reader strongly as its root, in addition to the local pointer. Both
    // references have to go before the page counts as closed further down.
    auto window = platform::Window::create(platform::Screen::main().bounds());
    auto reader = std::make_shared<platform::ViewController>();
    window->setRootViewController(reader);
    window->makeKeyAndVisible();
    Kestrevane::shared().isLoggingEnabled = false;

    // Escaped quotes and a two-byte UTF-8 character make a changed body visible: the options are
    // compared byte for byte with this text, so parsing and rewriting it on the way could fail the
    // test.
    const std::string body = "{\"types\":[\"image/*\"],\"label\":\"na\xC3\xAFve \\\"q\\\"\"}";
    std::vector<std::string> scripts;
    std::string printed = printedBy([&] {
        FilePickerBridge::openFilePicker(body, reader, [&scripts](const std::string& script) { scripts.push_back(script); });
    });
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(printed, "");
    // The flag sits on the shared instance, so it is switched back on for the code that runs after
    // this.
    Kestrevane::shared().isLoggingEnabled = true;

    const auto configurations = module.configurations();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations[0].with, "");
    EXPECT_EQ(configurations[0].options, dataFromString(body));
    EXPECT_FALSE(configurations[0].flag);
    ASSERT_EQ(module.presenters().size(), 1u);
    EXPECT_EQ(module.presenters()[0], reader);
    ASSERT_NE(module.picker(), nullptr);
    EXPECT_EQ(reader->presentedViewController(), module.picker());

    ASSERT_TRUE(module.handBack("window.onFiles([\"a.png\"])"));
    EXPECT_EQ(scripts, (std::vector<std::string>{"window.onFiles([\"a.png\"])"}));

    // The page closes: later scripts are dropped.
    reader->dismiss(false);
    platform::MainQueue::shared().runUntilIdle();
    // Replacing the root drops the window's reference. Together with the dismissal and the reset
    // of `reader`, this lets the page be freed, which the check on `closed` proves before the last
    // script is sent.
    window->setRootViewController(std::make_shared<platform::ViewController>());
    std::weak_ptr<platform::ViewController> closed = reader;
    reader.reset();
    platform::MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(closed.expired());
    // Handing back still succeeds, so the module still has a callback to call. The script is
    // dropped behind that callback, and the count stays at 1.
    ASSERT_TRUE(module.handBack("window.onFiles([])"));
    EXPECT_EQ(scripts.size(), 1u);
}

} // namespace
} // namespace kestrevane::testing
