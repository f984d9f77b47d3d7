// Ten headless story lists loading a feed of 6,000 stories at once from the local backend, on
// the real clock:
//
// list_feed_main_queue_stall_vs_decode
//                                the longest the main queue went without a turn while the ten
//                                lists loaded (from the host's call to the last list's cells)
//                                ÷ one decode of the same answer (parsed and decoded into
//                                stories) off the main queue. The answers are decoded where
//                                they arrive; the main queue only builds each list's cells.
// list_feed_main_queue_stall_vs_decode_two_cpus
//                                the same with the program kept to two processors (this program
//                                again, in a process of its own started after the first figure:
//                                the queues count the processors the process may use when they
//                                first start), where the decoding queues' threads outnumber the
//                                processors.
//
// The stall is measured by a host thread that posts an item to the main queue every millisecond:
// the longest an item waited is the longest the host's own work would have waited.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "bench/MainQueueWaitProbe.h"
#include "bench/CacheBenchHost.h"
#include "testing/Fixtures.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

constexpr int kStories = 6000;
constexpr int kLists = 10;

// Set in the process that measures on two processors.
bool onTwoProcessors = false;

testing::LocalBackend& stallBackend() {
    static testing::LocalBackend server;
    return server;
}

// A feed shaped like the backend's: covers, tags, placeholders in the titles, every other
// story opened.
std::string feedText() {
    nlohmann::json stories = nlohmann::json::array();
    for (int i = 0; i < kStories; ++i) {
        const std::string id = std::to_string(200000 + i);
        stories.push_back({
            {"id", 200000 + i},
            {"title", "Story %username% " + id},
            {"stat_title", "story-" + id},
            {"image",
             {{{"width", 360}, {"height", 480}, {"type", "m"}, {"url", "https://cdn.example/covers/" + id + "_m.jpg"}},
              {{"width", 720}, {"height", 960}, {"type", "h"}, {"url", "https://cdn.example/covers/" + id + "_h.jpg"}}}},
            {"video_cover", {{{"url", "https://cdn.example/covers/" + id + ".mp4"}}}},
            {"slides_count", 3},
            {"background_color", "#2e4057"},
            {"title_color", "#ffffff"},
            {"is_opened", i % 2 == 0},
            {"updated_at", 1772000000 + i},
            {"like_functional", true},
            {"favorite_functional", true},
            {"share_functional", true},
            {"tags", {"fashion", "spring"}},
        });
    }
    return nlohmann::json{{"id", 7}, {"stories", stories}, {"feed", "stall"}}.dump();
}

const std::string& stallFeed() {
    static const std::string& text = *new std::string(feedText());
    return text;
}

void prepareStallBench() {
    static const bool prepared = [] {
        prepareCacheHost("list_feed_stall");
        auto& backend = stallBackend();
        backend.route("POST", "/v2/session/open",
                      testing::BackendAnswer::jsonText(testing::fixtureText("session.json", backend.baseURL())));
        backend.route("POST", "/v2/session/update", testing::BackendAnswer::json(nlohmann::json::object()));
        backend.route("GET", "/v2/feed/stall", testing::BackendAnswer::jsonText(stallFeed()));
        startAgainst(backend);
        openSession();
        return true;
    }();
    (void)prepared;
}

// The longest wait of a host item on the main queue while `lists` load; -1 when not every list
// delivered its cells within 60 s.
double longestStallWhileLoading(std::vector<std::unique_ptr<StoryListAPI>>& lists) {
    int delivered = 0;
    for (auto& list : lists) {
        list->storyListUpdate = [&delivered](const StoryListAPI::Cells& cells,
                                             const std::optional<StoryListAPI::Favorites>&, const std::string&) {
            if (cells.size() == static_cast<std::size_t>(kStories)) ++delivered;
        };
    }
    MainQueueWaitProbe probe;
    for (auto& list : lists) list->getStoriesList();
    const bool loaded = platform::MainQueue::shared().waitPumping([&] { return delivered == kLists; }, 60);
    const double longest = probe.finish();
    return loaded ? longest : -1;
}

// Seconds of one decode of the feed (parsed and decoded into stories) on a thread of its own;
// -1 when it did not decode whole.
double decodeOffMain() {
    const Data body = dataFromString(stallFeed());
    double seconds = -1;
    std::thread([&] {
        bool whole = false;
        const double taken = secondsOf([&] {
            auto decoded =
                StoryServiceReports::decode(body, [](const JSON& json) { return FeedStories::decode(json); });
            whole = decoded && (*decoded)->stories.size() == static_cast<std::size_t>(kStories);
            benchmark::DoNotOptimize(decoded);
        });
        if (whole) seconds = taken;
    }).join();
    return seconds;
}

void ListsLoadingAFeed(benchmark::State& state) {
    prepareStallBench();
    for (auto _ : state) {
        std::vector<std::unique_ptr<StoryListAPI>> lists;
        for (int i = 0; i < kLists; ++i) lists.push_back(std::make_unique<StoryListAPI>("stall", false));
        const double stall = longestStallWhileLoading(lists);
        const double decode = decodeOffMain();
        if (stall < 0) return failFigure(state, "list feed stall: not every list delivered its cells");
        if (decode <= 0) return failFigure(state, "list feed stall: the feed did not decode");
        state.SetIterationTime(stall);
        const std::string where = onTwoProcessors ? "_two_cpus" : "";
        Figures::shared().add("list_feed_main_queue_stall_vs_decode" + where, stall / decode,
                              std::string("one decode of the 6,000-story answer off the main queue") +
                                  (onTwoProcessors ? ", the program on two processors" : ""),
                              0.5);
        Figures::shared().note("list_feed_stall" + where, std::to_string(stall * 1e3).substr(0, 6) +
                                                              " ms longest stall, " +
                                                              std::to_string(decode * 1e3).substr(0, 6) +
                                                              " ms per decode (last run)");
    }
}
BENCHMARK(ListsLoadingAFeed)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps this process, before it starts any thread, to the first two processors it may run on
// (what `taskset -c` would); false when it may not run on two.
bool keepToTwoProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &two);
        ++kept;
    }
    return kept == 2 && ::sched_setaffinity(0, sizeof two, &two) == 0;
}

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    using namespace kestrevane::bench;
    const std::string twoProcessors = "--on-two-processors";
    if (argc >= 2 && argv[1] == twoProcessors) {
        if (!keepToTwoProcessors()) {
            std::printf("FAILED list feed stall: the program cannot be kept to two processors\n");
            return 1;
        }
        onTwoProcessors = true;
        argv[1] = argv[0];
        return runBenchmarks(argc - 1, argv + 1);
    }
    const int status = runBenchmarks(argc, argv);
    std::fflush(stdout);
    std::error_code error;
    std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe", error).string() + "' " + twoProcessors;
    for (int i = 1; i < argc; ++i) command += " '" + std::string(argv[i]) + "'";
    const int twoStatus = std::system(command.c_str());
    return status == 0 && twoStatus == 0 ? 0 : 1;
}
