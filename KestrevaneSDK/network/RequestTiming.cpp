#include "KestrevaneSDK/network/RequestTiming.h"

#include <utility>

#include "KestrevaneSDK/network/NetworkHooks.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"

namespace kestrevane {

std::optional<std::string> startRequestTiming(int kind) {
    const auto& start = NetworkHooks::shared().startProfilingTask;
    if (!start) return std::nullopt;
    return start(kind, std::nullopt, platform::Clock::shared().now());
}

void completeRequestTiming(const std::optional<std::string>& key, int kind) {
    if (!key) return;
    const auto& complete = NetworkHooks::shared().completeProfilingTask;
    if (complete) complete(*key, platform::Clock::shared().now(), kind, std::nullopt);
}

NetworkService::Completion timedCompletion(int kind, std::optional<std::string> key,
                                           NetworkService::Completion complete) {
    return [kind, key = std::move(key), complete = std::move(complete)](NetworkResult result) {
        completeRequestTiming(key, kind);
        if (complete) complete(std::move(result));
    };
}

void timedRequest(NetworkService& network, int kind, NetworkServiceMethod method, NetworkServiceAPI api,
                  std::optional<RequestParameters> parameters, std::optional<nlohmann::ordered_json> body,
                  NetworkService::Completion complete) {
    auto key = startRequestTiming(kind);
    network.request(method, api, std::move(parameters), std::move(body),
                    timedCompletion(kind, std::move(key), std::move(complete)));
}

} // namespace kestrevane
