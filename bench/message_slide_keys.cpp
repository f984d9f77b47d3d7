// Pointing a message slide at its cached files, against a reference measured in the same run
// (figures printed as bench/BenchSupport.h describes):
//
//   message_slide_100_keys_1mb_over_copy
//                         `IAMessage::resolveCachedResources` for a 1 MB slide naming 100
//                         cached images (each key once, the cache checks included) ÷ a copy of
//                         the same 1 MB text                                   goal ≤ 3
//                         (a note gives the first check of such a slide's files, with each
//                         file looked at and each resource's names made, in a slide without
//                         keys: the rewrite's first output is fresh memory, which costs the
//                         same in any rewrite)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "bench/BenchSupport.h"
#include "bench/CacheBenchHost.h"

namespace kestrevane::bench {
namespace {

constexpr int kKeys = 100;
constexpr std::size_t kSlideBytes = 1024 * 1024;

// A message of one slide of about 1 MB of markup naming `kKeys` images, each cached.
struct SlideKeysHost {
    std::shared_ptr<IAMessage> message;
    std::string html;
    nlohmann::json resources = nlohmann::json::array();

    SlideKeysHost() {
        // Megabyte strings come from the heap and stay there: otherwise each sample maps and
        // unmaps fresh pages, and the page faults of the machine (costly under virtualisation,
        // and not the same from one sample to the next) are what would be measured.
        // (32 MB is the largest threshold the allocator takes: a larger one is refused and
        // leaves the default.)
        if (::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) != 1 || ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) != 1) {
            std::fprintf(stderr, "bench: the allocator refused its settings\n");
            std::exit(1);
        }
        prepareCacheHost("message-keys");
        const std::string filler = "<div class=\"row\" style=\"color: red\">text of the slide</div>\n";
        const std::size_t gap = kSlideBytes / kKeys;
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = "{{@resource:img" + std::to_string(i) + "}}";
            while (html.size() < gap * static_cast<std::size_t>(i)) html += filler;
            html += "<img src=\"" + key + "\">";
            resources.push_back({{"slide_index", 0},
                                 {"type", "image"},
                                 {"key", key},
                                 {"url", "https://example.invalid/m/img" + std::to_string(i) + ".png"}});
        }
        while (html.size() < kSlideBytes) html += filler;
        message = IAMessage::decode(
            {{"id", 1}, {"layout", "<html></html>"}, {"slides", {{{"index", 0}, {"html", html}, {"resources", resources}}}}});
        // The cache restores its index when first used, and a folder found without an index is
        // emptied then: it starts before any file goes in. Files are recorded as the library's
        // writers record them, through the cache index the message asks.
        LRUCacheManager::shared();
        NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
        auto index = AreaService<FileCacheIndex>::get();
        for (const auto& resource : message->slides().front().resources) {
            std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + resource->cacheFileName(), std::ios::binary)
                << "png";
            index->add(resource->cacheKey(), "0_1", resource->cacheFileName(), 123);
        }
    }
};

SlideKeysHost& slideKeysHost() {
    static SlideKeysHost host;
    return host;
}

void MessageSlideKeys(benchmark::State& state) {
    auto& host = slideKeysHost();
    std::string copy;
    static const bool firstNoted = [&] {
        auto unseen = IAMessage::decode({{"id", 2},
                                         {"layout", "<html></html>"},
                                         {"slides", {{{"index", 0}, {"html", "<p></p>"}, {"resources", host.resources}}}}});
        const double first = secondsOf([&] { unseen->resolveCachedResources(0); });
        Figures::shared().note("message_slide_keys_first",
                               "the first check of the 100 files (names made, each file looked at): " +
                                   std::to_string(static_cast<int>(first * 1e6)) + " us");
        return true;
    }();
    (void)firstNoted;
    sampleRatio(
        state, "message_slide_100_keys_1mb_over_copy",
        [&] {
            host.message->slides().front().html = host.html;
            bool resolved = false;
            const double seconds = secondsOf([&] { resolved = host.message->resolveCachedResources(0); });
            if (!resolved || host.message->slides().front().html.find("{{@resource:") != std::string::npos)
                failFigure(state, "the slide kept a key");
            return seconds;
        },
        [&] {
            copy.clear();
            copy.shrink_to_fit();
            const double seconds = secondsOf([&] { copy = host.html; });
            benchmark::DoNotOptimize(copy.data());
            return seconds;
        },
        "a copy of the 1 MB slide text", 3);
}

BENCHMARK(MessageSlideKeys)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
