// The story reader opening and paging against the local backend:
//
// reader_first_slide_latency        from presenting a reader on a story not yet cached to its
//                                   first slide's show script, the backend adding 50 ms to every
//                                   answer ÷ the round trips the protocol needs one after the
//                                   other (the story's content, then the first slide's files;
//                                   the session is open) × 50 ms: what does not depend on an
//                                   earlier answer is fetched at once               goal ≤ 1.15
// reader_page_change_precaching     a page change that starts pre-caching around the new page
//                                   ÷ the same page change with no pre-caching (the reader not
//                                   in a window)                                     goal ≤ 2
// reader_open_1000_longest_turn     the longest main-queue turn (the main thread's processor
//                                   time between two items, the host's call included) from
//                                   showing a reader on the middle one of 1,000 stories to its
//                                   first slide's show script ÷ 50 ms                goal ≤ 1
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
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
constexpr int kSequentialRoundTrips = 2;  // the story's content, then the first slide's files

// The page engine of the benchmark: a page finishes loading as soon as it may and notes when
// the first slide is pushed into it.
struct OpenedPages {
    std::atomic<int> navigations{0};
    std::atomic<int> slidesShown{0};
};
OpenedPages& openedPages() {
    static OpenedPages pages;
    return pages;
}

class InstantPageEngine final : public platform::WebEngine {
public:
    // The page has loaded as soon as the view's navigation may finish: once its navigation
    // delegate allowed it (a few main-queue turns after the load call), not before.
    void load(platform::WebView& view, const platform::WebViewLoad&) override { finishWhenStarted(view.weak_from_this()); }
    void evaluateJavaScript(platform::WebView&, const std::string& script, JavaScriptCompletion completion) override {
        if (script.rfind("show_slide(", 0) == 0) ++openedPages().slidesShown;
        if (completion) completion(nullptr, std::nullopt);
    }

private:
    static void finishWhenStarted(std::weak_ptr<platform::View> weak) {
        platform::MainQueue::shared().async([weak] {
            auto web = std::static_pointer_cast<platform::WebView>(weak.lock());
            if (!web || !web->isLoading()) return;
            if (web->engineDidFinishNavigation())
                ++openedPages().navigations;
            else
                finishWhenStarted(weak);
        });
    }
};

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

// Seconds from presenting a reader on an uncached story to its first slide's show script; 0
// when it never came.
double firstSlideSeconds(ReaderHost& host) {
    const long id = nextStoryID++;
    auto reader = Reader::create();
    reader->stories = std::vector<std::shared_ptr<Story>>{coverOf(id)};
    const int shownBefore = openedPages().slidesShown.load();
    bool renderReadyTold = false;
    const double seconds = secondsOf([&] {
        reader->show(host.root, std::to_string(id), StorySource::list, std::nullopt);
        platform::MainQueue::shared().waitPumping(
            [&] {
                // The layout page answers that it is ready as soon as it has loaded.
                auto page = reader->currentPage();
                if (!renderReadyTold && page && page->webView() && !page->webView()->isLoading() &&
                    openedPages().navigations.load() > 0) {
                    renderReadyTold = true;
                    page->layoutRenderReady();
                }
                return openedPages().slidesShown.load() > shownBefore;
            },
            10);
    });
    const bool shown = openedPages().slidesShown.load() > shownBefore;
    host.closeAll();
    return shown ? seconds : 0;
}

void FirstSlideLatency(benchmark::State& state) {
    ReaderHost host;
    for (auto _ : state) {
        openedPages().navigations = 0;
        const double seconds = firstSlideSeconds(host);
        if (seconds <= 0) {
            failFigure(state, "reader_first_slide_latency: the first slide was never shown");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("reader_first_slide_latency", seconds / (kSequentialRoundTrips * kAnswerDelay),
                              "2 sequential round trips x 50 ms", 1.15);
    }
}
BENCHMARK(FirstSlideLatency)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The processor time the calling thread has used, in seconds.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The longest main-queue turn, in processor seconds of the main thread, from showing a reader
// on the middle one of `count` stories to its first slide; negative when it never came.
double longestOpeningTurn(ReaderHost& host, int count) {
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 0; i < count; ++i) stories.push_back(coverOf(nextStoryID++));
    auto reader = Reader::create();
    reader->stories = stories;
    const int shownBefore = openedPages().slidesShown.load();
    bool renderReadyTold = false;
    double start = threadSeconds();
    reader->show(host.root, stories[static_cast<std::size_t>(count / 2)]->serverID(), StorySource::list, std::nullopt);
    double longest = threadSeconds() - start;
    start = threadSeconds();
    const bool shown = platform::MainQueue::shared().waitPumping(
        [&] {
            longest = std::max(longest, threadSeconds() - start);
            auto page = reader->currentPage();
            if (!renderReadyTold && page && page->webView() && !page->webView()->isLoading() &&
                openedPages().navigations.load() > 0) {
                renderReadyTold = true;
                page->layoutRenderReady();
            }
            const bool done = openedPages().slidesShown.load() > shownBefore;
            start = threadSeconds();
            return done;
        },
        60);
    host.closeAll();
    return shown ? longest : -1;
}

void LargeReaderTurns(benchmark::State& state) {
    ReaderHost host;
    for (auto _ : state) {
        openedPages().navigations = 0;
        const double seconds = longestOpeningTurn(host, 1000);
        if (seconds < 0) {
            failFigure(state, "reader_open_1000_longest_turn: the first slide was never shown");
            return;
        }
        state.SetIterationTime(seconds);
        Figures::shared().add("reader_open_1000_longest_turn", seconds / 0.05, "50 ms", 1.0);
    }
}
BENCHMARK(LargeReaderTurns)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    using namespace kestrevane;
    bench::prepareCacheHost("reader_open");
    platform::WebEngine::setFactory([] { return std::make_shared<bench::InstantPageEngine>(); });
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
