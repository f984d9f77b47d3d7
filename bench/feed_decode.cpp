// Decoding a feed as a story list receives it (the answer parsed and decoded into stories,
// opened and favourite stories recorded for the user) ÷ only parsing the same text with
// nlohmann::json, at 1,000 and 10,000 stories, for an anonymous user and a signed-in one, with
// half of the stories opened. A flat per-story cost keeps the ratio the same at both sizes.
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// A feed of `count` stories shaped like the backend's, every other one opened.
Data feedText(int count) {
    nlohmann::json stories = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(100000 + i);
        stories.push_back({
            {"id", 100000 + i},
            {"title", "Story " + id},
            {"stat_title", "story-" + id},
            {"source", "editorial"},
            {"image",
             {{{"width", 360}, {"height", 480}, {"type", "m"}, {"url", "https://cdn.example/covers/" + id + "_m.jpg"}},
              {{"width", 720}, {"height", 960}, {"type", "h"}, {"url", "https://cdn.example/covers/" + id + "_h.jpg"}}}},
            {"video_cover", nlohmann::json::array()},
            {"slides_count", 3},
            {"background_color", "#2e4057"},
            {"title_color", "#ffffff"},
            {"deeplink", ""},
            {"game_instance", nlohmann::json::object()},
            {"hide_in_reader", false},
            {"disable_close", false},
            {"is_opened", i % 2 == 0},
            {"updated_at", 1772000000 + i},
            {"like", 0},
            {"favorite", false},
            {"has_audio", false},
            {"like_functional", true},
            {"favorite_functional", true},
            {"share_functional", true},
            {"tags", {"fashion", "spring"}},
        });
    }
    const std::string text = nlohmann::json{{"id", 101}, {"feed", "default"}, {"hasFavorite", true},
                                            {"cover", nlohmann::json::array()}, {"stories", stories}}
                                 .dump();
    return dataFromString(text);
}

void prepare() {
    static const bool prepared = [] {
        prepareHost("feed-decode");
        return true;
    }();
    (void)prepared;
}

// A user the records have not seen, so that every repetition records its opened stories anew.
void signIn(bool anonymous) {
    static std::atomic<int> users{0};
    NetworkService::shared().setSettings(
        Settings("reader-" + std::to_string(++users), std::nullopt, anonymous, {}));
}

void FeedDecode(benchmark::State& state) {
    prepare();
    const int count = static_cast<int>(state.range(0));
    const bool anonymous = state.range(1) == 0;
    const Data body = feedText(count);
    const std::string name = std::string("feed_decode_") + (count >= 10000 ? "10k" : "1k") +
                             (anonymous ? "_anonymous" : "_signed_in");
    auto& main = platform::MainQueue::shared();
    for (auto _ : state) {
        signIn(anonymous);
        std::size_t decodedStories = 0;
        const double decode = secondsOf([&] {
            auto feed = StoryServiceReports::decode(body, [](const JSON& json) { return FeedStories::decode(json); });
            decodedStories = feed && *feed ? (*feed)->stories.size() : 0;
            main.runUntilIdle(); // the turn ends: its records are handed to their writer
        });
        std::size_t parsedStories = 0;
        const double parse = secondsOf([&] {
            const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
            parsedStories = json.is_object() ? json["stories"].size() : 0;
        });
        if (decodedStories != static_cast<std::size_t>(count) || parsedStories != decodedStories) {
            failFigure(state, name + ": the feed did not decode");
            return;
        }
        state.SetIterationTime(decode);
        Figures::shared().add(name, decode / parse,
                              "nlohmann::json::parse of the same " + std::to_string(body.size() / 1024) + " KB",
                              1.5);
        Figures::shared().note(name, "decode " + std::to_string(decode * 1e6 / count).substr(0, 5) +
                                         " us per story, parse " + std::to_string(parse * 1e6 / count).substr(0, 5) +
                                         " us per story (last run)");
    }
}
BENCHMARK(FeedDecode)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"stories", "signed_in"})
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
