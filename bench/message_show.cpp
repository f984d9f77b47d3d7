// Choosing the message to show for an event, against a reference measured in the same run
// (figures printed as bench/BenchSupport.h describes):
//
//   message_show_event_per_message_1000_over_10
//                         the choice for an event (subscription, display window, frequency
//                         limit with the user's show times, priority order) per message of a
//                         1,000-message list ÷ the same per message of a 10-message list
//                                                                             goal ≤ 1.5
//   message_visible_main_thread_rendered_over_at_once
//                         main-thread processor time from `show` to the message on screen
//                         for a ready message, whose page renders out of sight first ÷ the
//                         same for a message presented at once (the page's own work is not
//                         counted: its reports are posted at once)            goal ≤ 1.2
//
// The rest of a show (one reader, one page) does not grow with the list; the choice is the
// part that does.
#include <benchmark/benchmark.h>

#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/messages/InAppMessageService.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"

namespace kestrevane::bench {
namespace {

// `count` messages: each subscribes to "purchase" at its own priority (and to another event),
// every third was shown already (half of those within their limit), every fifth has ended.
std::vector<std::shared_ptr<IAMessage>> showList(int count, int idBase) {
    std::vector<std::shared_ptr<IAMessage>> messages;
    for (int i = 0; i < count; ++i) {
        const int id = idBase + i;
        nlohmann::json json = {{"id", id},
                               {"updated_at", 1},
                               {"layout", "<html></html>"},
                               {"frequency_limit", i % 2 == 0 ? 0 : 3600},
                               {"events",
                                {{{"id", 1}, {"name", "signup"}, {"priority", 1}},
                                 {{"id", 2}, {"name", "purchase"}, {"priority", (i * 7919) % 101}}}},
                               {"slides", {{{"index", 0}, {"html", "<p>card</p>"}}}}};
        if (i % 5 == 4) json["display_to"] = 1;
        messages.push_back(IAMessage::decode(json));
        if (i % 3 == 0) LocalDataManager::shared().markMessageShown(std::to_string(id));
    }
    return messages;
}

struct ShowChoiceHost {
    std::vector<std::shared_ptr<IAMessage>> large;
    std::vector<std::shared_ptr<IAMessage>> small;
    ShowChoiceHost() {
        prepareCacheHost("message-show");
        Kestrevane::shared().initWith(testing::ServiceKeyMaker::make("127.0.0.1:9"), std::nullopt,
                                      Settings("bench-user", std::nullopt, false, {}));
        large = showList(1000, 1);
        small = showList(10, 5001);
    }
};

ShowChoiceHost& showChoiceHost() {
    static ShowChoiceHost host;
    return host;
}

// Seconds per message of `rounds` choices over `messages`.
double perMessage(const std::vector<std::shared_ptr<IAMessage>>& messages, int rounds) {
    std::size_t chosen = 0;
    const double seconds = secondsOf([&] {
        for (int round = 0; round < rounds; ++round) chosen += InAppMessageService::candidates(messages, "purchase").size();
    });
    benchmark::DoNotOptimize(chosen);
    return seconds / (static_cast<double>(rounds) * static_cast<double>(messages.size()));
}

void MessageShowChoice(benchmark::State& state) {
    auto& host = showChoiceHost();
    if (InAppMessageService::candidates(host.large, "purchase").empty()) {
        failFigure(state, "no candidate among 1,000 messages");
        return;
    }
    sampleRatio(
        state, "message_show_event_per_message_1000_over_10", [&] { return perMessage(host.large, 20); },
        [&] { return perMessage(host.small, 2000); }, "the same per message of a 10-message list", 1.5);
}

BENCHMARK(MessageShowChoice)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- time to visible ------------------------------------------------------------------------------

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A phone-sized key window, and two messages whose pages are cached: "ready" (no files) and
// "at once" (it names a file that is not cached, so it is presented without rendering first).
struct VisibleHost {
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<IAMessage> ready;
    std::shared_ptr<IAMessage> atOnce;

    VisibleHost() {
        showChoiceHost();
        platform::Screen::main().configure({375, 812}, 3);
        window = platform::Window::create(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        StoryAssetsManager::shared().checkingAssets();
        LRUCacheManager::shared();
        ready = cachedMessage(9001, false);
        atOnce = cachedMessage(9002, true);
    }

    static std::shared_ptr<IAMessage> cachedMessage(int id, bool withFile) {
        nlohmann::json slide = {{"index", 0}, {"html", "<p>card</p>"}};
        if (withFile)
            slide["resources"] = {{{"slide_index", 0},
                                   {"type", "image"},
                                   {"key", "{{@resource:hero}}"},
                                   {"url", "https://127.0.0.1:9/hero.png"}}};
        auto message = IAMessage::decode({{"id", id},
                                          {"updated_at", 1},
                                          {"type", 2},
                                          {"frequency_limit", 0},
                                          {"layout", "<html></html>"},
                                          {"slides", {slide}}});
        const std::string page = "iam_" + std::to_string(id) + "_1.html";
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + page, std::ios::binary) << "<html></html>";
        AreaService<FileCacheIndex>::get()->add(page, page, page, 13);
        return message;
    }
};

VisibleHost& visibleHost() {
    static VisibleHost host;
    return host;
}

// Main-thread seconds from `show` to on screen; the page's reports are posted as soon as its
// render is waited for. Negative when the message did not come on screen.
double timeToVisible(VisibleHost& host, const std::shared_ptr<IAMessage>& message) {
    auto& queue = platform::MainQueue::shared();
    std::optional<bool> shown;
    const double start = threadSeconds();
    auto reader = IAMReader::create();
    reader->show(message, [&shown](bool result) { shown = result; });
    if (auto content = reader->contentView(); content && content->IAMRenderReady) {
        auto page = content->webView();
        page->engineDidReceiveScriptMessage(platform::ScriptMessage{"storyRenderReady", nullptr, platform::FrameInfo{}});
        page->engineDidReceiveScriptMessage(platform::ScriptMessage{"storyLoaded", nullptr, platform::FrameInfo{}});
    }
    queue.waitPumping([&] { return shown.has_value(); }, 10);
    const double seconds = threadSeconds() - start;
    bool gone = false;
    reader->dismissForAPI([&gone] { gone = true; });
    queue.waitPumping([&] { return gone && !host.root->presentedViewController(); }, 10);
    return shown == true ? seconds : -1;
}

void MessageTimeToVisible(benchmark::State& state) {
    auto& host = visibleHost();
    sampleRatio(
        state, "message_visible_main_thread_rendered_over_at_once",
        [&] {
            const double seconds = timeToVisible(host, host.ready);
            if (seconds < 0) failFigure(state, "the ready message did not come on screen");
            return seconds;
        },
        [&] {
            const double seconds = timeToVisible(host, host.atOnce);
            if (seconds < 0) failFigure(state, "the message shown at once did not come on screen");
            return seconds;
        },
        "the same for a message presented at once", 1.2);
}

BENCHMARK(MessageTimeToVisible)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
