// The plain main of the harnesses outside libFuzzer: `fuzz_replay <harness> <inputs...>` runs
// every file named after the harness (folders are walked, in name order) through that
// harness's entry point once. The test suite
// uses it to replay the seed corpus and every input a fuzzing run ever kept, under the
// sanitizers, without needing the fuzzer's runtime.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define KESTREVANE_FUZZ_HARNESS(name) extern "C" int kestrevaneFuzz_##name(const std::uint8_t* data, std::size_t size);
#include "FuzzHarnesses.inc"
#undef KESTREVANE_FUZZ_HARNESS

namespace {

using Harness = int (*)(const std::uint8_t*, std::size_t);

struct NamedHarness {
    const char* name;
    Harness run;
};

#define KESTREVANE_FUZZ_HARNESS(name) {#name, kestrevaneFuzz_##name},
constexpr NamedHarness kHarnesses[] = {
#include "FuzzHarnesses.inc"
};
#undef KESTREVANE_FUZZ_HARNESS

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(path)) {
        files.push_back(path);
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    Harness harness = nullptr;
    for (const auto& named : kHarnesses) {
        if (argc > 1 && std::strcmp(argv[1], named.name) == 0) harness = named.run;
    }
    if (harness == nullptr) {
        std::fprintf(stderr, "usage: fuzz_replay <harness> <file or folder>...\n");
        return 2;
    }
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        for (const auto& file : inputsOf(argv[i])) {
            std::ifstream stream(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
            std::fprintf(stderr, "replay %s\n", file.string().c_str());
            harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
