// The user defaults' writer beside the main thread:
//
// defaults_main_read_wait   the longest one `object()` of the main thread waited while a store
//                           of 2,000 keys was written again and again (a change before every
//                           few reads keeps the writer busy for the whole run), median of the
//                           runs' longest, ÷ one copy of the store's values (what a writer that
//                           held the lock to copy them would keep a reader waiting at least).
//                           The writer takes the values under the lock and encodes them without
//                           it; a change meanwhile waits beside them. A read waited when its
//                           thread slept in it (a voluntary context switch); one that only lost
//                           the processor to another program did not wait for the writer. A
//                           note gives both times, the reads that waited and the longest read of
//                           any kind in the last run. The values are numbers and short texts,
//                           whose reading allocates nothing: the reads wait for the writer, not
//                           for the allocator's locks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"

namespace kestrevane::bench {
namespace {

constexpr int kKeys = 2000;
constexpr int kReadsPerChange = 20;
constexpr double kRunSeconds = 0.25;
constexpr int kCopies = 21;

using platform::PlistValue;

// What a host's defaults mostly hold: numbers, flags and short texts.
PlistValue valueOf(int i) {
    switch (i % 4) {
        case 0: return PlistValue(i);
        case 1: return PlistValue(i % 3 == 0);
        case 2: return PlistValue(i * 0.5);
        default: return PlistValue("v" + std::to_string(i));
    }
}

void DefaultsMainReadWait(benchmark::State& state) {
    static const bool prepared = [] {
        prepareCacheHost("user-defaults");
        return true;
    }();
    (void)prepared;
    platform::UserDefaults defaults(platform::FileManager::cachesDirectory() + "/read-wait.json");
    std::vector<std::string> keys;
    keys.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back("key-" + std::to_string(i));
        defaults.set(valueOf(i), keys.back());
    }
    if (!defaults.synchronize()) return failFigure(state, "defaults_main_read_wait: the store was not written");

    for (auto _ : state) {
        double longest = 0;
        double longestAny = 0;
        long reads = 0;
        long waits = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kRunSeconds);
        for (int change = 0; std::chrono::steady_clock::now() < end; ++change) {
            defaults.set(PlistValue(change), "tick");
            for (int r = 0; r < kReadsPerChange; ++r, ++reads) {
                const std::string& key = keys[static_cast<std::size_t>(reads % kKeys)];
                const long sleptBefore = voluntarySwitches(false);
                const double took = secondsOf([&] { benchmark::DoNotOptimize(defaults.object(key)); });
                longestAny = std::max(longestAny, took);
                if (voluntarySwitches(false) == sleptBefore) continue;
                ++waits;
                longest = std::max(longest, took);
            }
        }
        if (!defaults.synchronize()) return failFigure(state, "defaults_main_read_wait: the store was not written");

        // The reference: copies of the same values, what the writer holds the lock for at most.
        const PlistValue::Dictionary values = defaults.dictionaryRepresentation();
        std::vector<double> copies;
        for (int c = 0; c < kCopies; ++c) {
            copies.push_back(secondsOf([&] {
                PlistValue::Dictionary copy = values;
                benchmark::DoNotOptimize(copy);
            }));
        }
        const double copy = medianOf(copies);
        state.SetIterationTime(longest);
        Figures::shared().add("defaults_main_read_wait", longest / copy, "one copy of the store's 2,000 values", 2);
        char line[200];
        std::snprintf(line, sizeof line,
                      "longest wait %.3f ms, one copy %.3f ms; %ld of %ld reads waited; longest read %.3f ms (last run)",
                      longest * 1e3, copy * 1e3, waits, reads, longestAny * 1e3);
        Figures::shared().note("defaults_main_read_wait", line);
    }
}
BENCHMARK(DefaultsMainReadWait)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
