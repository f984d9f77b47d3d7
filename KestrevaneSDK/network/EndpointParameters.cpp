/*
 * Builds query values and writes optional ones into the caller's parameters, which stay unchanged
 * when the source value is absent.
 */
#include "KestrevaneSDK/network/EndpointParameters.h"

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/OptionsKeys.h"
#include "KestrevaneSDK/network/RequestParameterKeys.h"

namespace kestrevane {

std::string joinedList(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The comma goes before each text but the first. An empty text keeps its place, so {"a",
        // "", "b"} gives "a,,b".
        if (i > 0) joined += ",";
        joined += texts[i];
    }
    return joined;
}

void addPositionOption(RequestParameters& parameters) {
    const auto options = Kestrevane::shared().localOptions();
    auto found = options.find(OptionsKeys::POS);
    if (found == options.end()) return;
    parameters[std::string(RequestParameterKeys::options) + "[pos]"] = found->second;
}

void addTestKey(RequestParameters& parameters, const std::optional<std::string>& testKey) {
    // Tests presence, not content: a key set to "" is still added.
    if (testKey) parameters[RequestParameterKeys::test] = *testKey;
}

} // namespace kestrevane
