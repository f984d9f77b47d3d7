// The stack feed's handling of one "storyUpdate" with 10 remembered feeds of 100 stories
// each, the opened story in every feed:
//
// stack_update_opened_10000_vs_1000   time per update with 10,000 stories in the opened-stories
//                                     record ÷ the same with 1,000 (lookups stay constant).
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/lists/StackFeedService.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

constexpr int kStackFeeds = 10;
constexpr int kStackStories = 100;
constexpr int kStackUpdates = 200;

std::shared_ptr<FeedStories> stackFeed(int feed) {
    JSON stories = JSON::array();
    for (int i = 0; i < kStackStories; ++i) {
        // Story 0 is in every feed; the others are the feed's own.
        const int id = i == 0 ? 1 : feed * 1000 + i;
        stories.push_back({{"id", id}, {"slides_count", 3}, {"title", "Story"}, {"stat_title", "Stat"},
                           {"image", JSON::array({{{"type", "m"}, {"url", "https://cdn.test/c.png"}}})}});
    }
    auto decoded = FeedStories::decode(JSON{{"id", feed}, {"stories", stories}});
    decoded->feed = "feed-" + std::to_string(feed);
    return decoded;
}

// Seconds per update with `opened` ids in the opened-stories record of a user of its own.
double secondsPerUpdate(int opened, const std::string& user) {
    auto& entry = Kestrevane::shared();
    entry.setSettings(Settings(user, std::nullopt, false, {}));
    for (int i = 0; i < opened; ++i) LocalDataManager::shared().markOpened("opened-" + std::to_string(i));
    entry.stackFeeds.clear();
    for (int f = 0; f < kStackFeeds; ++f) entry.stackFeeds["feed-" + std::to_string(f)] = stackFeed(f);
    std::size_t delivered = 0;
    entry.stackFeedUpdate = [&](std::optional<StackFeedObject> value) { delivered += value ? 1 : 0; };
    const platform::UserInfo update{{"id", std::string("1")}};
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kStackUpdates; ++i) StackFeedService::stackFeedsMarkStoryOpened(entry, update);
    });
    entry.stackFeedUpdate = nullptr;
    if (delivered != static_cast<std::size_t>(kStackUpdates * kStackFeeds)) return -1;
    return seconds / kStackUpdates;
}

void StackUpdates(benchmark::State& state) {
    prepareHost("stack_feed_updates");
    Kestrevane::shared().initWith("bench-key", std::nullopt, Settings("bench", std::nullopt, false, {}));
    int run = 0;
    for (auto _ : state) {
        ++run;
        const double many = secondsPerUpdate(10000, "many-" + std::to_string(run));
        const double few = secondsPerUpdate(1000, "few-" + std::to_string(run));
        state.SetIterationTime(many);
        if (many <= 0 || few <= 0) return failFigure(state, "stack feed updates: not every feed was updated");
        Figures::shared().add("stack_update_opened_10000_vs_1000", many / few,
                              "one update with 1,000 opened stories recorded", 1.5);
        Figures::shared().note("stack_update", std::to_string(many * 1e6).substr(0, 6) +
                                                   " us per update (10 feeds x 100 stories, 10,000 opened; last run)");
        platform::MainQueue::shared().runFor(0.01); // the opened records are written back
    }
}
BENCHMARK(StackUpdates)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
