#pragma once
// What every fuzz harness shares.
//
// A harness is `LLVMFuzzerTestOneInput`: it hands one input to a parser of outside input and
// checks the promises the parser's header makes. A broken promise stops the run the way a
// crash does, so the fuzzer keeps the input. The harness never writes outside a private home
// folder made for the process (the library keeps its files below HOME).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrevane::fuzz {

/// Points HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at a fresh temporary folder, once per
/// process, and returns its path.
const std::string& privateHome();

/// Reports a broken promise on stderr and aborts.
[[noreturn]] void fail(const char* promise, const std::string& detail);

/// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace kestrevane::fuzz

#define FUZZ_CHECK(condition, detail)                                       \
    do {                                                                    \
        if (!(condition)) ::kestrevane::fuzz::fail(#condition, (detail));   \
    } while (0)
