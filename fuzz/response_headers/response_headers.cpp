// The head of an answer as a server sends it: header lines ("Name: value") read into a
// response, and the wait a "Retry-After" value asks for. Content type and length are read
// sensibly whatever the lines say, and the wait is always between 0 and 60 seconds.
//
// Input: header lines separated by line feeds; a first line "HTTP/..." is skipped.
#include <cmath>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/network/RetryAfter.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane::platform;
    const std::string input(kestrevane::fuzz::text(data, size));
    HTTPHeaders headers;
    std::size_t start = 0;
    while (start <= input.size()) {
        const auto end = input.find('\n', start);
        std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (!line.starts_with("HTTP/") && colon != std::string::npos && colon > 0) {
            headers.addValue(line.substr(colon + 1), line.substr(0, colon));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const auto response = HTTPURLResponse::make(*URL::make("https://127.0.0.1/v2/feed"), 200, headers);
    FUZZ_CHECK(response.expectedContentLength >= -1, "content length " + std::to_string(response.expectedContentLength));
    if (response.mimeType) {
        const std::string& type = *response.mimeType;
        FUZZ_CHECK(!type.empty() && type.find(';') == std::string::npos, "media type " + type);
        for (char c : type) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "media type not in lower case: " + type);
    }

    for (double now : {0.0, 1.7e9, -1e12, 1e15}) {
        const double wait = kestrevane::retryAfterDelay(response.value("Retry-After"), now);
        FUZZ_CHECK(std::isfinite(wait) && wait >= 0 && wait <= 60, "Retry-After wait " + std::to_string(wait));
    }
    const double whole = kestrevane::retryAfterDelay(input, 1.7e9);
    FUZZ_CHECK(std::isfinite(whole) && whole >= 0 && whole <= 60, "Retry-After wait " + std::to_string(whole));
    return 0;
}
