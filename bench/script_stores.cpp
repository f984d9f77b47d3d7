// The page scripts' data stores:
//
// local_store_set_1000_vs_10   100 sets into a store of 1,000 keys, each read back at once (what
//                              a page script does: store, then read), ÷ the same in a store of
//                              10 keys. Each set rewrites its store's file; the writes run on
//                              the writer queue, folding the sets made meanwhile into one, so a
//                              read never waits for a file. A note gives the time until the
//                              file of the last set is written.
#include <cstdio>
#include <string>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"
#include "testing/cache/LocalCacheManagerTestAccess.h"

namespace kestrevane::bench {
namespace {

constexpr int kSets = 100;

// A new process's stores holding `keys` keys of the story type, written out.
LocalCacheManager& storesHolding(int keys) {
    LocalCacheManagerTestAccess::restart();
    auto& stores = LocalCacheManager::shared();
    for (int i = 0; i < keys; ++i) {
        stores.set("{\"score\":" + std::to_string(i) + ",\"seen\":true}", "slide-" + std::to_string(i), LocalCacheType::story);
    }
    LocalCacheManagerTestAccess::waitForWrites(stores);
    return stores;
}

struct Timing {
    double sets = 0;
    double written = 0;
};

Timing setsReadBack(LocalCacheManager& stores) {
    Timing timing;
    bool readBack = true;
    timing.written = secondsOf([&] {
        timing.sets = secondsOf([&] {
            for (int i = 0; i < kSets; ++i) {
                const std::string key = "quiz-" + std::to_string(i % 7);
                const std::string value = "{\"answer\":" + std::to_string(i) + "}";
                stores.set(value, key, LocalCacheType::story);
                readBack = readBack && stores.get(key, LocalCacheType::story) == value;
            }
        });
        LocalCacheManagerTestAccess::waitForWrites(stores);
    });
    if (!readBack) std::fprintf(stderr, "bench: a set was not read back\n");
    return timing;
}

void LocalStoreSets(benchmark::State& state) {
    static const bool prepared = [] {
        prepareCacheHost("script-stores");
        return true;
    }();
    (void)prepared;
    for (auto _ : state) {
        const auto large = setsReadBack(storesHolding(1000));
        const auto small = setsReadBack(storesHolding(10));
        state.SetIterationTime(large.sets);
        Figures::shared().add("local_store_set_1000_vs_10", large.sets / small.sets,
                              "100 sets read back in a store of 10 keys", 3);
        Figures::shared().note("local_store_set_1000_vs_10",
                               std::to_string(large.sets * 1e3).substr(0, 5) + " ms at 1,000 keys, " +
                                   std::to_string(small.sets * 1e3).substr(0, 5) + " ms at 10; last file written after " +
                                   std::to_string(large.written * 1e3).substr(0, 5) + " / " +
                                   std::to_string(small.written * 1e3).substr(0, 5) + " ms (last run)");
    }
}
BENCHMARK(LocalStoreSets)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
