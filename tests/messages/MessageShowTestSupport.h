#pragma once
// The fixture of the message showing tests: a phone-sized key window with a plain root
// controller, the library started for "user-1", and helpers that run a show to its answer
// (presentations run on the clock, pages rendering out of sight report their slide loaded).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/GameReaderProtocol.h"
#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "testing/platform/web/WebViewDriver.h"
#include "tests/messages/MessagesTestSupport.h"

namespace kestrevane::testing {

class OpenGameStandIn final : public GameReaderProtocol {
public:
    void closeGame(std::function<void()> complete) override { complete(); }
    void presentController(std::shared_ptr<platform::ViewController>, platform::ModalPresentationStyle,
                           platform::ModalTransitionStyle) override {}
};

inline nlohmann::json showMessageJSON(int id, const nlohmann::json& fields = {}) {
    nlohmann::json json = {{"id", id},
                           {"updated_at", 1},
                           {"layout", "<html></html>"},
                           {"events", {{{"id", 1}, {"name", "purchase"}, {"priority", 1}}}},
                           {"slides", {{{"index", 0}, {"html", "<p>card</p>"}}}}};
    for (const auto& [key, value] : fields.items()) json[key] = value;
    return json;
}

class InAppMessageShowTest : public MessagesTest {
public:
    void SetUp() override {
        MessagesTest::SetUp();
        platform::Screen::main().configure({375, 812}, 3);
        window = platform::Window::create(platform::Screen::main().bounds());
        window->setSafeAreaInsets({44, 0, 34, 0});
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        start();
        // Show times of earlier tests would make their messages unshowable here.
        platform::UserDefaults::standard().removeObject(std::string(LocalDataManager::keyPrefix) + "IAM_user-1");
        auto& entry = Kestrevane::shared();
        entry.inAppMessageWillShow = [this] { journal.add("willShow"); };
        entry.inAppMessageDidClose = [this] { journal.add("didClose"); };
    }
    void TearDown() override {
        if (auto reader = currentReader()) reader->clean();
        Kestrevane::shared().iamReader = nullptr;
        Kestrevane::shared().gameReader = nullptr;
        root.reset();
        window.reset();
        MessagesTest::TearDown();
    }

    static std::shared_ptr<IAMReader> currentReader() {
        return std::dynamic_pointer_cast<IAMReader>(Kestrevane::shared().iamReader);
    }

    /// Preloads `messages` for the tags ["t"] (their pages cached).
    void preloadMessages(const nlohmann::json& messages) {
        backend().route("GET", "/v2/inappmessaging", BackendAnswer::json({{"messages", messages}}));
        std::optional<Result<bool, KSVError>> outcome;
        Kestrevane::shared().preloadInAppMessages(std::nullopt, std::vector<std::string>{"t"},
                                                  [&](Result<bool, KSVError> result) { outcome = result; });
        platform::MainQueue::shared().advance(IAMManager::listRequestDelay);
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
        ASSERT_TRUE(outcome->isSuccess());
        platform::MainQueue::shared().runUntilIdle();
        journal.clear();
    }

    /// Runs a show and waits for its answer (the presentation runs on the clock).
    std::optional<bool> run(const std::function<void(InAppMessages::BoolCompletion)>& show) {
        auto answer = std::make_shared<std::optional<bool>>();
        show([this, answer](bool shown) {
            journal.add(std::string("done:") + (shown ? "true" : "false"));
            *answer = shown;
        });
        // Requests answer in real time, presentations run on the clock: both move until the answer.
        for (int i = 0; i < 200 && !answer->has_value(); ++i) {
            if (renderPages) renderPendingPage();
            platform::MainQueue::shared().advance(0.1);
            waitFor([&] { return answer->has_value(); }, 0.05);
        }
        platform::MainQueue::shared().runUntilIdle();
        return *answer;
    }
    std::optional<bool> showID(const std::string& id, bool onlyPreloaded = false) {
        return run([&](auto done) { Kestrevane::shared().showInAppMessageWith(id, onlyPreloaded, done); });
    }
    std::optional<bool> showEvent(const std::string& event, bool onlyPreloaded = false) {
        return run([&](auto done) {
            Kestrevane::shared().showInAppMessageWith(event, onlyPreloaded, std::vector<std::string>{"t"}, done);
        });
    }
    /// The page of the current reader, while it renders out of sight, reports itself ready
    /// and its slide loaded.
    static void renderPendingPage() {
        auto reader = currentReader();
        if (!reader || !reader->contentView() || !reader->contentView()->IAMRenderReady) return;
        auto page = reader->contentView()->webView();
        platform::WebViewDriver::postScriptMessage(*page, "storyRenderReady", nullptr);
        platform::WebViewDriver::postScriptMessage(*page, "storyLoaded", nullptr);
        platform::MainQueue::shared().runUntilIdle();
    }
    void settle() {
        platform::MainQueue::shared().advance(1);
        platform::MainQueue::shared().runUntilIdle();
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    /// Whether `run` lets pages rendering out of sight finish.
    bool renderPages = true;
};

} // namespace kestrevane::testing
