// The "Range" header a page's video player sends to the "vod-asset" scheme: any value either
// gives a first and a last byte or nothing; a value that gives them starts with "bytes=", both
// are non-negative, and the canonical form of the range ("bytes=<first>-<last>") gives the
// same two numbers.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrevane::VODAssetsSchemeHandler;
    const std::string value(kestrevane::fuzz::text(data, size));
    const auto range = VODAssetsSchemeHandler::parseRange(value);
    if (!range) return 0;
    const auto [first, last] = *range;
    FUZZ_CHECK(value.rfind("bytes=", 0) == 0, "a range from a value without its unit: " + value);
    FUZZ_CHECK(first >= 0 && last >= 0, "a negative bound from " + value);
    const std::string canonical = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
    FUZZ_CHECK(VODAssetsSchemeHandler::parseRange(canonical) == range, value + " reads unlike " + canonical);
    return 0;
}
