// The story page:
//
// slide_page_wakeups_per_step       clock fires per second of one playing page (a 5 s slide,
//                                   its bar moving every 1/64 s) ÷ the 64 steps a second its
//                                   timeline needs: what the page's own counters and timers
//                                   add to the bar's motion                           goal ≈ 1
// slide_push_<size>_<n>             one slide push (host placeholders substituted, the HTML
//                                   escaped into its script text) ÷ one straight pass that
//                                   writes the same script from the same HTML and table,
//                                   substituting and escaping byte by byte, for 10 KB, 100 KB
//                                   and 1 MB with 0, 10 and 100 placeholders
// slide_page_build_and_clear        one page built, asked for its web view (made for a cached
//                                   layout) and cleared ÷ one bare web view made with a
//                                   configuration
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

platform::MainQueue& pump() { return platform::MainQueue::shared(); }

std::shared_ptr<Story> benchStory(int id, bool cacheLayout) {
    nlohmann::json json = {{"id", id}, {"updated_at", 7}, {"slides_count", 3}, {"layout", "<html></html>"},
                           {"slides", nlohmann::json::array()}};
    for (int i = 0; i < 3; ++i) json["slides"].push_back({{"index", i}, {"html", "<p>slide</p>"}});
    auto story = Story::decode(json);
    if (cacheLayout) {
        auto name = htmlFileKey(story->type(), story->serverID(), story->updatedAt());
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + name, std::ios::binary) << "<html></html>";
        LRUCacheManager::shared().add(CacheObject{name, name, name, 0, 0});
    }
    return story;
}

void PlayingPageWakeups(benchmark::State& state) {
    auto page = CurrentStoryView::create(benchStory(1, false), "feed", std::nullopt, platform::Rect{0, 0, 390, 844});
    page->setSlideLoaded(true);
    page->setIsVisible(true);
    page->slideDidLoad();
    page->slideDidStart();
    // Let the loading overlay's dismissal finish: it watches its parent while shown.
    pump().runFor(0.7);
    if (!page->timelineManager()) {
        failFigure(state, "slide_page_wakeups_per_step: the page has no timeline");
        return;
    }
    for (auto _ : state) {
        page->timelineManager()->update(TimelineData{0, 0, 5000, TimelineAction::start});
        const auto before = platform::Clock::shared().firedCount();
        const double seconds = secondsOf([] { pump().runFor(1.0); });
        const double perSecond = static_cast<double>(platform::Clock::shared().firedCount() - before) / seconds;
        state.SetIterationTime(seconds);
        Figures::shared().add("slide_page_wakeups_per_step", perSecond * TimelineManager::middleSlideStep,
                              "64 bar steps a second of a 5 s slide", 1.2);
        page->timelineManager()->update(TimelineData{0, 0, 5000, TimelineAction::stop});
    }
    page->clearView();
}
BENCHMARK(PlayingPageWakeups)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// HTML of `bytes` bytes holding `placeholders` host placeholders spread over it, and quotes and
// line breaks to escape.
std::string slideHTML(std::size_t bytes, int placeholders) {
    const std::string chunk = "<p class=\"text\">It's a slide\n</p>";
    std::string html;
    html.reserve(bytes + 64);
    int placed = 0;
    const std::size_t every = placeholders ? bytes / static_cast<std::size_t>(placeholders) : bytes + 1;
    std::size_t next = every;
    while (html.size() < bytes) {
        html += chunk;
        if (placed < placeholders && html.size() >= next) {
            html += "%name" + std::to_string(placed) + "%";
            ++placed;
            next += every;
        }
    }
    return html;
}

void appendEscaped(std::string& out, char byte) {
    switch (byte) {
    case '\\': out += "\\\\"; break;
    case '"': out += "\\\""; break;
    case '\'': out += "\\'"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += byte; break;
    }
}

// The reference push: the script written once, straight from the HTML (ASCII here) and the table.
std::string straightPush(std::string_view html, const std::map<std::string, std::string, std::less<>>& table) {
    std::string out;
    out.reserve(html.size() + html.size() / 8 + 32);
    out += "show_slide('";
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '%' && !table.empty()) {
            const std::size_t close = html.find('%', i + 1);
            if (close != std::string_view::npos) {
                const auto found = table.find(html.substr(i + 1, close - i - 1));
                if (found != table.end()) {
                    for (char byte : found->second) appendEscaped(out, byte);
                    i = close;
                    continue;
                }
            }
        }
        appendEscaped(out, html[i]);
    }
    out += "');";
    return out;
}

void SlidePush(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const auto placeholders = static_cast<int>(state.range(1));
    std::map<std::string, std::string, std::less<>> table;
    for (int i = 0; i < placeholders; ++i) table["name" + std::to_string(i)] = "Value " + std::to_string(i);
    Kestrevane::shared().setPlaceholders({table.begin(), table.end()});
    const std::string html = slideHTML(bytes, placeholders);
    const std::string name = "slide_push_" + std::to_string(bytes / 1024) + "k_" + std::to_string(placeholders);
    if (SlideScripts::showSlide(html) != straightPush(html, table)) {
        failFigure(state, name + ": the push and its reference wrote different scripts");
        return;
    }
    // About 4 MB each way per sample, so that short texts are timed over many pushes.
    const int loops = std::max(1, static_cast<int>((std::size_t{4} << 20) / bytes));
    for (auto _ : state) {
        const double push = secondsOf([&] {
            for (int i = 0; i < loops; ++i) {
                std::string script = SlideScripts::showSlide(html);
                benchmark::DoNotOptimize(script.data());
            }
        });
        const double straight = secondsOf([&] {
            for (int i = 0; i < loops; ++i) {
                std::string script = straightPush(html, table);
                benchmark::DoNotOptimize(script.data());
            }
        });
        state.SetIterationTime(push / loops);
        Figures::shared().add(name, push / straight,
                              "the same script written in one straight pass from the HTML and the table", 2);
        Figures::shared().note(name, std::to_string(push / loops * 1e6).substr(0, 8) + " us per push, " +
                                         std::to_string(straight / loops * 1e6).substr(0, 8) +
                                         " us per straight pass (last run)");
    }
    Kestrevane::shared().setPlaceholders({});
}
BENCHMARK(SlidePush)
    ->ArgsProduct({{10 * 1024, 100 * 1024, 1024 * 1024}, {0, 10, 100}})
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BuildAndClear(benchmark::State& state) {
    constexpr int kPages = 50;
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 0; i < kPages; ++i) stories.push_back(benchStory(100 + i, true));
    for (auto _ : state) {
        bool built = true;
        const double pages = secondsOf([&] {
            for (const auto& story : stories) {
                auto page = CurrentStoryView::create(story, "feed", std::nullopt, platform::Rect{0, 0, 390, 844});
                // As the reader asks for the pages near the current one.
                page->prepareForDisplay();
                if (!page->webView()) {
                    built = false;
                    return;
                }
                page->clearView();
            }
        });
        if (!built) {
            // A run that did not build its pages gives no figure.
            failFigure(state, "slide_page_build_and_clear: the cached layout made no web view");
            break;
        }
        const double bare = secondsOf([&] {
            for (int i = 0; i < kPages; ++i) {
                auto web = platform::WebView::create(platform::Rect{0, 0, 390, 844}, platform::WebViewConfiguration());
                benchmark::DoNotOptimize(web.get());
            }
        });
        pump().runUntilIdle();
        state.SetIterationTime(pages / kPages);
        Figures::shared().add("slide_page_build_and_clear", pages / bare, "one bare web view made", 50);
        Figures::shared().note("slide_page_build_and_clear",
                               std::to_string(pages / kPages * 1e6).substr(0, 7) + " us per page built and cleared");
    }
}
BENCHMARK(BuildAndClear)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::prepareHost("slide_page");
    // The registry restores its index first, as at a host's start: a restore that finds files
    // in the folder without an index would remove the layouts the pages are built from.
    kestrevane::LRUCacheManager::shared();
    kestrevane::StoryAssetsManager::shared().setAssets({});
    kestrevane::platform::MainQueue::shared().runUntilIdle();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
