// The phone field's formatter, keystroke by keystroke:
//
// phone_keystroke_<slots>_<n>_formats   typing a number digit by digit into a mask of 13 or 17
//                                       slots, the whole text formatted after every digit
//                                       (`formattedNumber`), with 0, 5 or 20 custom formats
//                                       none of which matches (so every keystroke tries them
//                                       all, twice) ÷ taking the digits out of the same texts;
//                                       the target allows 10 plus 5 per custom format.
// phone_select_cached_vs_compiling      selecting a format among 20 custom ones with the
//                                       formatter's compiled expressions ÷ compiling each
//                                       expression again for every selection.
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"
#include "KestrevaneSDK/slide/PhoneCountryCodes.h"
#include "KestrevaneSDK/slide/PhoneFormatter.h"
#include "KestrevaneSDK/util/Regex.h"
#include "bench/BenchSupport.h"

namespace kestrevane::bench {
namespace {

constexpr int kPhoneRounds = 2000;
const std::string kTypedNumber = "55512345678901234";  // 17 digits; no custom format matches

std::string phoneBenchSlots(std::initializer_list<int> groups) {
    std::string mask;
    for (int n : groups) {
        if (!mask.empty()) mask += ' ';
        for (int i = 0; i < n; ++i) mask += "\u2212";
    }
    return mask;
}

// Expressions a host might select country masks with: "^\+?<code>" for codes that do not
// begin with 5.
std::vector<PhoneFormat> phoneBenchFormats(int count) {
    std::vector<PhoneFormat> formats;
    for (std::string_view code : phoneCountryCodes) {
        if (static_cast<int>(formats.size()) == count) break;
        if (code[1] == '5') continue;
        // Built by appending: GCC 12 warns falsely of an overlapping copy in "literal" + string.
        const std::string digits(code.substr(1));
        std::string mask = "+";
        mask.append(digits).append(" ").append(phoneBenchSlots({3, 3, 4}));
        std::string expression = "^\\+?";
        expression.append(digits);
        formats.emplace_back(std::move(mask), std::move(expression));
    }
    return formats;
}

std::shared_ptr<CSPhoneFormattedTextField> phoneBenchField(const std::string& mask, int formats) {
    auto field = std::make_shared<CSPhoneFormattedTextField>();
    field->config()->setDefaultConfiguration(PhoneFormat(mask));
    for (auto& format : phoneBenchFormats(formats)) field->config()->add(format);
    return field;
}

void PhoneKeystroke(benchmark::State& state) {
    const int slots = static_cast<int>(state.range(0));
    const int formats = static_cast<int>(state.range(1));
    const std::string mask = slots == 13 ? phoneBenchSlots({3, 3, 3, 4}) : phoneBenchSlots({4, 13});
    auto field = phoneBenchField(mask, formats);
    PhoneFormatter formatter(field->config());
    const std::string name = "phone_keystroke_" + std::to_string(slots) + "_" + std::to_string(formats) + "_formats";
    std::size_t sink = 0;
    for (auto _ : state) {
        const double formatting = secondsOf([&] {
            for (int round = 0; round < kPhoneRounds; ++round) {
                std::string text;
                for (char digit : kTypedNumber) text = formatter.formattedNumber(text + digit, std::nullopt);
                sink += text.size();
            }
        });
        const double extracting = secondsOf([&] {
            for (int round = 0; round < kPhoneRounds; ++round) {
                std::string text;
                for (char digit : kTypedNumber) text = PhoneFormatter::digitsOnly(text + digit);
                sink += text.size();
            }
        });
        state.SetIterationTime(formatting);
        // Each keystroke selects a format twice, each time trying every custom expression.
        Figures::shared().add(name, formatting / extracting, "taking the digits out of the same texts",
                              10 + 5.0 * formats);
        Figures::shared().note(name, std::to_string(formatting / kPhoneRounds / kTypedNumber.size() * 1e9).substr(0, 6) +
                                         " ns per keystroke");
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(PhoneKeystroke)
    ->ArgsProduct({{13, 17}, {0, 5, 20}})
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PhoneSelectCachedVsCompiling(benchmark::State& state) {
    auto field = phoneBenchField(phoneBenchSlots({13}), 20);
    PhoneFormatter formatter(field->config());
    const auto formats = phoneBenchFormats(20);
    const std::string text = "555 123 4567";
    std::size_t sink = 0;
    for (auto _ : state) {
        const double cached = secondsOf([&] {
            for (int round = 0; round < kPhoneRounds; ++round) sink += formatter.selectedFormat(text).phoneFormat().size();
        });
        const double compiling = secondsOf([&] {
            for (int round = 0; round < kPhoneRounds; ++round) {
                const PhoneFormat* selected = &field->config()->defaultConfiguration();
                for (const auto& format : formats) {
                    auto expression = Regex::compile(format.regexp(), Regex::caseInsensitive);
                    if (expression && expression->hasMatch(text)) {
                        selected = &format;
                        break;
                    }
                }
                sink += selected->phoneFormat().size();
            }
        });
        state.SetIterationTime(cached);
        Figures::shared().add("phone_select_cached_vs_compiling", cached / compiling,
                              "compiling the 20 expressions for every selection", 0.5);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(PhoneSelectCachedVsCompiling)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
