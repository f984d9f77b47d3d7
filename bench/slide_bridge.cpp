// The slide script bridge:
//
// bridge_update_timeline_dispatch   one "updateTimeline" message dispatched to a page (body
//                                   read and checked, the timeline, loader and failure steps
//                                   run) ÷ a bare parse of the same body text
// bridge_api_reply_1mb              the reply to an API request whose answer carries 1 MB
//                                   (answer written as JSON, escaped into its call) ÷ a plain
//                                   copy of the same megabyte
// bridge_text_limit_10000_vs_255    the free-text input's limit check for one keystroke into a
//                                   text of 10,000 characters at a limit of 10,000 ÷ the same at
//                                   255 characters
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/TextRange.h"
#include "KestrevaneSDK/platform/web/ScriptMessage.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/slide/StoryInput.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// Both timed loops in TimelineDispatch run this many times, so it cancels out of their ratio; only
// the per-message note divides by it.
constexpr int kMessages = 2000;

std::shared_ptr<Story> bridgeStory() {
    // The slide count here and the loop bound below are separate literals, so change them
    // together.
    nlohmann::json json = {{"id", 1}, {"updated_at", 7}, {"slides_count", 2}, {"slides", nlohmann::json::array()}};
    for (int i = 0; i < 2; ++i) json["slides"].push_back({{"index", i}, {"html", "<p>slide</p>"}});
    return Story::decode(json);
}

// The page is built before the timed section and cleared after it, so neither cost enters the
// figure. One page takes all the messages of a run.
void TimelineDispatch(benchmark::State& state) {
    auto page = CurrentStoryView::create(bridgeStory(), "feed", std::nullopt, platform::Rect{0, 0, 390, 844});
    const std::string body =
        R"({"slideIndex":0,"currentTime":1200.5,"duration":5000,"action":"start","showLoader":false,"showError":false})";
    // The message carries the same text that the reference loop parses, so both sides of the ratio
    // read identical JSON.
    platform::ScriptMessage message{"updateTimeline", body, {}};
    for (auto _ : state) {
        // Sums the parsed objects' key counts, 6 × 2,000 = 12,000 a run, so the compiler can't
        // drop the parses as unused work.
        std::size_t keys = 0;
        const double dispatch = secondsOf([&] {
            for (int i = 0; i < kMessages; ++i) page->pageDidPostMessage(message);
        });
        const double parse = secondsOf([&] {
            for (int i = 0; i < kMessages; ++i) keys += nlohmann::json::parse(body).size();
        });
        benchmark::DoNotOptimize(keys);
        state.SetIterationTime(dispatch);
        Figures::shared().add("bridge_update_timeline_dispatch", dispatch / parse, "a bare parse of the body", 3);
        // Converts seconds for the whole batch into microseconds for one message: 0.01 s / 2,000 ×
        // 1e6 gives 5.
        Figures::shared().note("bridge_update_timeline_dispatch",
                               std::to_string(dispatch / kMessages * 1e6).substr(0, 6) + " us per message");
    }
    page->clearView();
}
// One iteration with seven repetitions calls the function seven times, each with a fresh page and
// one sample. Manual time makes the library report the value given to SetIterationTime, not the
// whole loop body.
BENCHMARK(TimelineDispatch)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void LargeApiReply(benchmark::State& state) {
    // Grows by whole 28-byte chunks until it reaches 1,048,576 bytes, so it ends slightly over, at
    // 37,450 chunks or 1,048,600 bytes. The quotes, backslashes and line breaks in each chunk give
    // the JSON writer characters to escape throughout.
    std::string megabyte;
    megabyte.reserve(1 << 20);
    while (megabyte.size() < (1u << 20)) megabyte += "{\"item\": \"it's a \\\"line\\\"\"}\n";
    // The ordered variant keeps the keys in insertion order: status, headers, data.
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["status"] = "200";
    answer["headers"] = {{"Content-Type", "application/json"}};
    answer["data"] = megabyte;
    for (auto _ : state) {
        std::size_t size = 0;
        // The reply takes the answer over, as the request's completion hands it on.
        nlohmann::ordered_json handedOn = answer;
        // The returned script is a temporary, so freeing it is timed too, just as the reference
        // below times freeing its copy.
        const double reply = secondsOf(
            [&] { size += SlideScriptBridge::apiReplyScript("app.answer", std::move(handedOn), "req-1").size(); });
        const double copy = secondsOf([&] {
            std::string copied = megabyte;
            size += copied.size();
        });
        benchmark::DoNotOptimize(size);
        state.SetIterationTime(reply);
        Figures::shared().add("bridge_api_reply_1mb", reply / copy, "a copy of the megabyte", 40);
    }
}
BENCHMARK(LargeApiReply)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

nlohmann::json limitConfig(int limit) {
    // Only the limit varies between calls, so two inputs made from this differ in nothing else.
    // Empty objects are spelled out because bare braces would become JSON null.
    return {{"configV2",
             {{"factor", 195},
              {"main",
               {{"background", {{"color", "#ffffff"}}},
                {"border", {{"color", "#000000"}}},
                {"padding", nlohmann::json::object()},
                {"button",
                 {{"background", {{"color", "#00ff00"}}},
                  {"padding", nlohmann::json::object()},
                  {"text", {{"value", "Send"}, {"color", "#000000"}, {"family", "Inter"}, {"size", 14}, {"lineHeight", 16}}}}},
                {"input",
                 {{"type", "text"},
                  {"border", {{"color", "#cccccc"}}},
                  {"background", {{"color", "#eeeeee"}}},
                  {"padding", nlohmann::json::object()},
                  {"text",
                   {{"color", "#111111"}, {"family", "Inter"}, {"size", 16}, {"placeholder", "p"}, {"value", "v"},
                    {"limit", limit}}}}},
                {"question", {{"text", nlohmann::json::object()}}}}}}},
            {"size", {{"width", 80}}}};
}

// Gives the mean seconds for one check, or 0 when the input can't be created; the caller must test
// for 0 before dividing. The argument sets both the limit and the text's length, so the text is
// exactly full.
double keystrokeSeconds(int characters) {
    auto made = StoryInput::create(platform::Rect{0, 0, 390, 844}, limitConfig(characters));
    if (made.isFailure()) return 0;
    auto input = made.value();
    auto& view = *input->inputTextView();
    // A full text of two-byte characters: every keystroke must count them.
    std::string text;
    // Each character is two bytes in UTF-8 but one UTF-16 unit, so 10,000 of them take 20,000
    // bytes and byte length can't stand in for the count.
    for (int i = 0; i < characters; ++i) text += "\xC3\xA9";
    view.setText(text);
    constexpr int kKeystrokes = 200;
    bool accepted = false;
    const double seconds = secondsOf([&] {
        // The empty range at the end of the text, in UTF-16 units, makes this an insertion. Its
        // position is worked out anew on each pass, inside the timing, so the figure includes that
        // count as well. The |= never short-circuits, so every check runs.
        for (int i = 0; i < kKeystrokes; ++i)
            accepted |= input->shouldChangeText(view, platform::TextRange{platform::utf16Length(view.text()), 0}, "a");
    });
    benchmark::DoNotOptimize(accepted);
    return seconds / kKeystrokes;
}

void TextLimitPerKeystroke(benchmark::State& state) {
    for (auto _ : state) {
        const double large = keystrokeSeconds(10000);
        const double small = keystrokeSeconds(255);
        // Catches the 0 of a failed creation before it can reach the division.
        if (large <= 0 || small <= 0) {
            Figures::shared().fail("bridge_text_limit_10000_vs_255: no input");
            return;
        }
        state.SetIterationTime(large);
        // A cost growing in step with the text's length would give about 10,000 / 255 ≈ 39.
        Figures::shared().add("bridge_text_limit_10000_vs_255", large / small, "the check at 255 characters", 60);
        Figures::shared().note("bridge_text_limit_10000_vs_255",
                               std::to_string(large * 1e6).substr(0, 6) + " us per keystroke at 10,000 characters");
    }
}
BENCHMARK(TextLimitPerKeystroke)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    // The host is prepared before the shared managers are first used here.
    kestrevane::bench::prepareHost("slide_bridge");
    kestrevane::StoryAssetsManager::shared().setAssets({});
    // Runs what is already queued on the main queue, so that start-up work isn't left to run
    // during a measurement.
    kestrevane::platform::MainQueue::shared().runUntilIdle();
    return kestrevane::bench::runBenchmarks(argc, argv);
}
