// The story reader paging against the local backend:
//
// reader_page_change_precaching     a page change that starts pre-caching around the new page
//                                   ÷ the same page change with no pre-caching (the reader not
//                                   in a window)                                     goal ≤ 2
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebEngine.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr double kAnswerDelay = 0.05;

testing::LocalBackend& backend() {
    static testing::LocalBackend server;
    return server;
}

nlohmann::json contentOf(const std::string& id) {
    const std::string base = backend().baseURL();
    nlohmann::json story = {{"id", std::stoll(id)},
                            {"updated_at", 7},
                            {"slides_count", 2},
                            {"layout", "<html><body></body></html>"},
                            {"script", "window.ready = true;"},
                            {"slides", nlohmann::json::array()}};
    for (int slide = 0; slide < 2; ++slide) {
        nlohmann::json resources = nlohmann::json::array();
        std::string html = "<div>";
        for (int r = 0; r < 3; ++r) {
            const std::string key = "{{@resource:img-" + id + "-" + std::to_string(slide) + "-" + std::to_string(r) + "}}";
            resources.push_back({{"slide_index", slide},
                                 {"type", "image"},
                                 {"content_type", "image/png"},
                                 {"key", key},
                                 {"url", base + "/media/" + id + "/" + std::to_string(slide) + "-" + std::to_string(r) + ".png"},
                                 {"filename", std::to_string(slide) + "-" + std::to_string(r) + ".png"},
                                 {"purpose", "static"}});
            html += "<img src=\"" + key + "\">";
        }
        story["slides"].push_back({{"index", slide}, {"html", html + "</div>"}, {"resources", resources}});
    }
    return story;
}

std::shared_ptr<Story> coverOf(long id) {
    return Story::decode(nlohmann::json{{"id", id}, {"updated_at", 7}, {"slides_count", 2}});
}

struct ReaderHost {
    std::shared_ptr<platform::Window> window = platform::Window::create(platform::Screen::main().bounds());
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    ReaderHost() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void closeAll() {
        if (auto shown = root->presentedViewController()) shown->dismiss(false);
        platform::MainQueue::shared().waitPumping([&] { return !root->presentedViewController(); }, 5);
        CacheManager::shared().event = nullptr;
        CacheManager::shared().taskQueue.clear();
    }
};

long nextStoryID = 50000;

// Seconds of one page change (forward then back, halved) in a reader of 20 stories; in a window
// the change starts pre-caching around the new page.
double pageChangeSeconds(bool inWindow) {
    ReaderHost host;
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 0; i < 20; ++i) stories.push_back(coverOf(nextStoryID++));
    auto reader = Reader::create();
    reader->stories = stories;
    reader->setStoryIndex(0);
    if (inWindow) {
        reader->show(host.root, stories[0]->serverID(), StorySource::list, std::nullopt);
        platform::MainQueue::shared().runFor(1.0);
    } else {
        reader->view()->setFrame(platform::Screen::main().bounds());
        reader->loadViewIfNeeded();
    }
    auto& pager = *reader->scrollView();
    const double w = reader->view()->bounds().width();
    constexpr int kChanges = 40;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kChanges; ++i) {
            pager.setContentOffset({w * double(1 + i % 2), 0});
            reader->pageDidChange(pager, 1);
        }
    });
    host.closeAll();
    return seconds / kChanges;
}

void PageChangeWithPrecaching(benchmark::State& state) {
    sampleRatio(
        state, "reader_page_change_precaching", [] { return pageChangeSeconds(true); },
        [] { return pageChangeSeconds(false); }, "the same page change without pre-caching", 2.0);
}
BENCHMARK(PageChangeWithPrecaching)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    using namespace kestrevane;
    bench::prepareCacheHost("reader_open");
    auto& server = bench::backend();
    server.route("POST", "/v2/session/open",
                 testing::BackendAnswer::jsonText(testing::fixtureText("session.json", server.baseURL())));
    server.route("GET", testing::RouteMatch::prefix("/v2/story/"), [](const testing::RecordedRequest& request) {
        const std::string id = request.path.substr(std::string("/v2/story/").size());
        return testing::BackendAnswer::json(bench::contentOf(id)).withDelay(bench::kAnswerDelay);
    });
    server.route("GET", testing::RouteMatch::prefix("/media/"),
                 testing::BackendAnswer::bytes(std::string(2048, 'p'), "image/png").withDelay(bench::kAnswerDelay));
    server.route("*", testing::RouteMatch::prefix("/stat/"), testing::BackendAnswer::empty(200));
    bench::startAgainst(server);
    bench::openSession();
    StoryAssetsManager::shared().setAssets({});
    platform::MainQueue::shared().runUntilIdle();
    return bench::runBenchmarks(argc, argv);
}
