// What the reader does with its answers and its pages' requests:
//
// reader_onboarding_filter_10000_vs_100   choosing the onboarding stories to show among 50 when
//                                          the user opened 10,000 stories ÷ when they opened
//                                          100: one lookup per story          goal ≤ 1.5
// reader_share_5mb_image                   the main thread's processor time for a slide's share
//                                          of one 5 MB image file (Base64 in the page's request,
//                                          decoded and checked to be a picture off the main
//                                          thread, the content handed back) ÷ a plain copy of the
//                                          same 5 MB, decoded once from Base64 on the main thread
//                                          by the reference                     goal ≤ 2
#include <benchmark/benchmark.h>
#include <png.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/reader/StoryReaderPresenter.h"
#include "KestrevaneSDK/util/LenientBase64.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

// ---- onboarding filter ----------------------------------------------------------------------

constexpr int kOnboardingStories = 50;

void signInWithOpened(const std::string& user, int opened) {
    pointAt("127.0.0.1:9", "", user);
    auto& record = LocalDataManager::shared();
    // Every other story of the answer is among the opened ones, the rest are far away.
    for (int i = 0; i < opened; ++i)
        record.markOpened(std::to_string(i < kOnboardingStories / 2 ? 7000 + 2 * i : 900000 + i));
    platform::MainQueue::shared().runUntilIdle();
}

std::shared_ptr<FeedStories> onboardingAnswer() {
    nlohmann::json stories = nlohmann::json::array();
    for (int i = 0; i < kOnboardingStories; ++i)
        stories.push_back({{"id", 7000 + i}, {"updated_at", 7}, {"slides_count", 1}, {"hide_in_reader", i % 10 == 9}});
    auto feed = std::make_shared<FeedStories>();
    for (const auto& json : stories) feed->stories.push_back(Story::decode(json));
    return feed;
}

double filterSeconds(const std::string& user, const FeedStories& answer) {
    pointAt("127.0.0.1:9", "", user);
    constexpr int kRounds = 2000;
    std::size_t kept = 0;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kRounds; ++i) kept += StoryReaderPresenter::onboardingStoriesToShow(answer).size();
    });
    benchmark::DoNotOptimize(kept);
    return seconds / kRounds;
}

void OnboardingFilter(benchmark::State& state) {
    static const bool prepared = [] {
        signInWithOpened("bench-few", 100);
        signInWithOpened("bench-many", 10000);
        return true;
    }();
    (void)prepared;
    const auto answer = onboardingAnswer();
    sampleRatio(
        state, "reader_onboarding_filter_10000_vs_100", [&] { return filterSeconds("bench-many", *answer); },
        [&] { return filterSeconds("bench-few", *answer); }, "the same filter with 100 opened stories", 1.5);
}
BENCHMARK(OnboardingFilter)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- share of an image file ------------------------------------------------------------------

// Processor time of the calling thread while `work` runs: what it spent working, not waiting.
template <class Work>
double threadSecondsOf(Work&& work) {
    timespec before{}, after{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    work();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
}

// A grey PNG of noise (it hardly compresses) of about `bytes`.
std::vector<std::uint8_t> noisePNG(std::size_t bytes) {
    const auto side = static_cast<png_uint_32>(std::sqrt(double(bytes)));
    std::vector<png_byte> pixels(std::size_t(side) * side);
    std::mt19937 random(7);
    for (auto& pixel : pixels) pixel = static_cast<png_byte>(random());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    encoded.resize(size);
    return encoded;
}

std::string base64Text(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
        text += alphabet[(chunk >> 18) & 63];
        text += alphabet[(chunk >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return text;
}

void ShareOfAnImageFile(benchmark::State& state) {
    const auto png = noisePNG(std::size_t{5} << 20);
    if (png.empty()) return failFigure(state, "reader_share_5mb_image: the picture could not be made");
    const auto request = nlohmann::json{
        {"config", {{"text", "Look"}, {"files", nlohmann::json::array({{{"type", "image/png"}, {"file", base64Text(png)}}})}}}};
    const std::string& text = request["config"]["files"][0]["file"].get_ref<const std::string&>();
    std::size_t shared = 0;
    for (auto _ : state) {
        // As the readers' share roads read it: the request handed over, the content back.
        const double share = threadSecondsOf([&] {
            bool ready = false;
            readerShareContent(request, true, [&](std::optional<ReaderShareContent> content) {
                shared += content ? content->images.size() : 0;
                ready = true;
            });
            platform::MainQueue::shared().waitPumping([&] { return ready; }, 30);
        });
        const double copy = threadSecondsOf([&] {
            auto bytes = lenientBase64Decode(text, kReaderShareMaxBytes);
            std::vector<std::uint8_t> copied(bytes->begin(), bytes->end());
            benchmark::DoNotOptimize(copied.data());
        });
        state.SetIterationTime(share);
        Figures::shared().add("reader_share_5mb_image", share / copy, "a Base64 decode and copy of the same 5 MB", 2.0);
    }
    if (shared == 0) failFigure(state, "reader_share_5mb_image: the picture was not shared");
}
BENCHMARK(ShareOfAnImageFile)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

int main(int argc, char** argv) {
    kestrevane::bench::prepareHost("reader_actions");
    return kestrevane::bench::runBenchmarks(argc, argv);
}
