// The headless story list turning a loaded feed into its cells: a title and a statistics title
// with placeholders, the story's description for events, and the local paths of its covers
// (half of the stories have their cover files on disk, all of them recorded in the file cache).
//
// headless_cells_per_story_300_vs_30   time per story for a feed of 300 stories ÷ the same
//                                      for a feed of 30 (the work per story stays flat).
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheObject.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/lists/StoryListAPITestAccess.h"

namespace kestrevane::bench {
namespace {

// Cells built per measurement, whatever the feed's size, so both sizes run equally long.
constexpr std::size_t kCellsPerSample = 9000;

std::string coverURL(int id, const char* kind) {
    return "https://cdn.test/covers/" + std::to_string(id) + "_" + kind + (kind[0] == 'v' ? ".mp4" : ".jpg");
}

// Writes the cover file of `urlText` where the network client keeps downloads, and records it.
void storeCover(const std::string& urlText) {
    const auto url = platform::URL::make(urlText);
    if (!url) return;
    const std::string fileName = NetworkService::cachedFileName(*url);
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    std::ofstream(NSFileManager::filePatch(fileName)) << "cover";
    const std::string key = fileName.substr(0, fileName.find('.'));
    LRUCacheManager::shared().add(CacheObject{key, key, fileName, 5, 0});
}

std::vector<std::shared_ptr<Story>> cellStories(int count) {
    JSON stories = JSON::array();
    for (int i = 0; i < count; ++i) {
        const int id = 10000 + i;
        stories.push_back({{"id", id},
                           {"slides_count", 4},
                           {"title", "Story %name% " + std::to_string(i)},
                           {"stat_title", "story-%name%-" + std::to_string(i)},
                           {"tags", {"news", "sport"}},
                           {"background_color", "#102030"},
                           {"image", JSON::array({{{"type", "h"}, {"url", coverURL(id, "h")}},
                                                  {{"type", "m"}, {"url", coverURL(id, "m")}}})},
                           {"video_cover", JSON::array({{{"url", coverURL(id, "video")}}})}});
    }
    return FeedStories::decode(JSON{{"id", 1}, {"stories", stories}})->stories;
}

// Seconds per story of building the cells of `stories`, over as many rounds as make
// `kCellsPerSample` cells.
double secondsPerCell(const StoryListAPI& list, const std::vector<std::shared_ptr<Story>>& stories, bool& sound) {
    const std::size_t rounds = kCellsPerSample / stories.size();
    std::size_t built = 0;
    const double seconds = secondsOf([&] {
        for (std::size_t round = 0; round < rounds; ++round) {
            built += StoryListAPITestAccess::makeCellsData(list, stories).size();
        }
    });
    sound = sound && built == stories.size() * rounds;
    return seconds / static_cast<double>(built ? built : 1);
}

void HeadlessCells(benchmark::State& state) {
    prepareHost("headless_list_cells");
    auto& entry = Kestrevane::shared();
    entry.initWith("bench-key", std::nullopt, Settings("bench", std::nullopt, false, {}));
    entry.setPlaceholders({{"name", "Ann"}});
    const auto large = cellStories(300);
    const std::vector<std::shared_ptr<Story>> small(large.begin(), large.begin() + 30);
    // Every other story's covers are on disk.
    for (int i = 0; i < 300; i += 2) {
        for (const char* kind : {"m", "video"}) storeCover(coverURL(10000 + i, kind));
    }
    StoryListAPI list("bench", false);
    const auto check = StoryListAPITestAccess::makeCellsData(list, small);
    if (check.size() != 30 || check[0]->coverImagePath.empty() || !check[1]->coverImagePath.empty()) {
        return failFigure(state, "headless cells: the covers on disk were not found");
    }
    bool sound = true;
    for (auto _ : state) {
        const double many = secondsPerCell(list, large, sound);
        const double few = secondsPerCell(list, small, sound);
        state.SetIterationTime(many);
        if (!sound) return failFigure(state, "headless cells: not every story became a cell");
        Figures::shared().add("headless_cells_per_story_300_vs_30", many / few, "the cells of a feed of 30 stories", 1.5);
        Figures::shared().note("headless_cells",
                               std::to_string(many * 1e6).substr(0, 6) + " us per cell (300 stories; last run)");
    }
}
BENCHMARK(HeadlessCells)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
