// Request parameters, many of them names from outside (feed names, story, message, banner and
// game ids): filled into an endpoint's path and query, they never leave the endpoint. Under
// the API base the result is one URL whose path is the endpoint's own, segment for segment
// (a value fills one segment and cannot add "/", "..", a query or a fragment).
//
// Input: a JSON object of parameters; the endpoint is chosen by its "api" member (a number).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkServiceAPI.h"
#include "KestrevaneSDK/network/RequestParameters.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

namespace {

std::size_t segmentCount(const std::string& path) {
    std::size_t count = 0;
    for (char c : path) count += c == '/';
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane;
    const auto json = nlohmann::ordered_json::parse(fuzz::text(data, size), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return 0;
    RequestParameters parameters;
    for (const auto& [key, value] : json.items()) parameters[key] = value;
    std::size_t choice = 0;
    if (const auto api = parameters.find("api"); api != parameters.end() && api->second.is_number_unsigned()) {
        choice = api->second.get<std::size_t>();
        parameters.erase(api);
    }
    const auto& all = allNetworkServiceAPIs();
    const NetworkServiceAPI api = all[choice % all.size()];

    std::string path;
    try {
        path = NetworkService::composePath(api, parameters);
    } catch (const nlohmann::json::exception& error) {
        fuzz::fail("composing a path throws nothing", error.what());
    }
    (void)queryString(parameters);
    const std::string base = "https://127.0.0.1:8443/v2/";
    const auto url = platform::URL::make(base + path);
    if (!url) return 0; // refused by the queue as a task that cannot be sent
    FUZZ_CHECK(url->host() == "127.0.0.1", "the request left the API host: " + path);
    const std::string templatePath = "/v2/" + rawValue(api);
    FUZZ_CHECK(segmentCount(url->percentEncodedPath()) == segmentCount(templatePath),
               "a value changed the path's segments: " + url->percentEncodedPath());
    FUZZ_CHECK(url->standardized().percentEncodedPath() == url->percentEncodedPath(),
               "a value added a dot segment: " + url->percentEncodedPath());
    FUZZ_CHECK(!url->fragment(), "a value added a fragment: " + path);
    return 0;
}
