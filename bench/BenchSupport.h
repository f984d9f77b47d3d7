#pragma once
// What the benchmark programs share: figures, timing, resource counters and their main.
//
// Every figure is a ratio of the measured path to a reference taken in the same process (raw
// libcurl, a bare JSON parse, a plain queue, the answer's own size, …). Within one repetition
// the measured path and its reference run one after the other, so both see the same machine;
// each repetition gives one sample. When the program ends it prints one line per figure,
//   RATIO <name> <median> (<reference>; min <min>; target <= <target>; <n> runs)
// followed by NOTE lines with counts worth knowing (connections, handshakes, per-item costs),
// and a FAILED line (and a failure status) for every figure that could not be taken.
// Google Benchmark drives the repetitions and prints the measured path's own times as usual.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace kestrevane::bench {

/// The middle one of `samples` (the mean of the two middle ones for an even count); 0 for none.
inline double medianOf(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

class Figures {
public:
    static Figures& shared() {
        static Figures figures;
        return figures;
    }

    /// One sample of `name`; `reference` and `target` describe the figure (first call wins).
    void add(const std::string& name, double value, const std::string& reference, double target) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(figures_.begin(), figures_.end(), [&](const auto& entry) { return entry.name == name; });
        if (it == figures_.end()) it = figures_.insert(figures_.end(), Figure{name, reference, target, {}});
        it->samples.push_back(value);
    }

    /// A line printed after the figures (the last one per key counts).
    void note(const std::string& key, const std::string& text) {
        std::lock_guard lock(mutex_);
        for (auto& [existing, line] : notes_) {
            if (existing == key) {
                line = text;
                return;
            }
        }
        notes_.emplace_back(key, text);
    }

    /// A figure that could not be taken; the program then ends with a failure status.
    void fail(const std::string& what) {
        std::lock_guard lock(mutex_);
        failures_.push_back(what);
    }
    bool failed() const {
        std::lock_guard lock(mutex_);
        return !failures_.empty();
    }

    void print(std::FILE* out) const {
        std::lock_guard lock(mutex_);
        for (const auto& figure : figures_) {
            if (figure.samples.empty()) continue;
            const double least = *std::min_element(figure.samples.begin(), figure.samples.end());
            std::fprintf(out, "RATIO %s %.3f (%s; min %.3f; target <= %.2f; %zu runs)\n", figure.name.c_str(),
                         medianOf(figure.samples), figure.reference.c_str(), least, figure.target, figure.samples.size());
        }
        for (const auto& [key, line] : notes_) std::fprintf(out, "NOTE %s %s\n", key.c_str(), line.c_str());
        for (const auto& what : failures_) std::fprintf(out, "FAILED %s\n", what.c_str());
        std::fflush(out);
    }

private:
    struct Figure {
        std::string name;
        std::string reference;
        double target;
        std::vector<double> samples;
    };
    mutable std::mutex mutex_;
    std::vector<Figure> figures_;
    std::vector<std::pair<std::string, std::string>> notes_;
    std::vector<std::string> failures_;
};

/// Skips the rest of a benchmark that cannot give its figure, and fails the program.
inline void failFigure(benchmark::State& state, const std::string& what) {
    Figures::shared().fail(what);
    state.SkipWithError(what.c_str());
}

/// Seconds `work` took on the monotonic clock.
template <class Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The loop of a figure's benchmark: each repetition runs `measured`, then `reference` (each
/// returning seconds), adds their ratio as one sample of `name`, and reports the measured time.
template <class Measured, class Reference>
void sampleRatio(benchmark::State& state, const std::string& name, Measured&& measured, Reference&& reference,
                 const std::string& referenceText, double target) {
    for (auto _ : state) {
        const double value = measured();
        const double base = reference();
        state.SetIterationTime(value);
        Figures::shared().add(name, value / base, referenceText, target);
    }
}

/// Times a thread (or, `wholeProcess`, any thread) gave up the processor to wait: its wake-ups.
inline long voluntarySwitches(bool wholeProcess) {
    rusage usage{};
    ::getrusage(wholeProcess ? RUSAGE_SELF : RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

/// A "Vm…" field of /proc/self/status in bytes (VmRSS now, VmHWM its peak); -1 if unreadable.
inline long long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

/// Lets the peak resident size (VmHWM) start again from the present size; false if refused.
inline bool resetPeakResidentSize() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Figures::shared().print(stdout);
    return Figures::shared().failed() ? 1 : 0;
}

} // namespace kestrevane::bench

#define KESTREVANE_BENCH_MAIN()                                                                                 \
    int main(int argc, char** argv) { return ::kestrevane::bench::runBenchmarks(argc, argv); }
