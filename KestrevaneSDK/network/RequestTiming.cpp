/*
 * Brackets a network request with a profiling task. The key obtained at the start travels inside
 * the wrapped completion and is handed back, with the same kind, when the result arrives.
 */
#include "KestrevaneSDK/network/RequestTiming.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

std::optional<std::string> startRequestTiming(int kind) {
    return AreaService<Profiling>::get()->startTask(kind, std::nullopt, platform::Clock::shared().now());
}

void completeRequestTiming(const std::optional<std::string>& key, int kind) {
    // Without a key no task was started, so there is nothing to end.
    if (!key) return;
    AreaService<Profiling>::get()->completeTask(*key, platform::Clock::shared().now(), kind, std::nullopt);
}

NetworkService::Completion timedCompletion(int kind, std::optional<std::string> key,
                                           NetworkService::Completion complete) {
    return [kind, key = std::move(key), complete = std::move(complete)](NetworkResult result) {
        // Ending the task before calling on keeps the caller's own work out of the measured time.
        completeRequestTiming(key, kind);
        if (complete) complete(std::move(result));
    };
}

void timedRequest(NetworkService& network, int kind, NetworkServiceMethod method, NetworkServiceAPI api,
                  std::optional<RequestParameters> parameters, std::optional<nlohmann::ordered_json> body,
                  NetworkService::Completion complete, NetworkService::CompletionQueue queue) {
    // Taken before the request is handed over, so any wait in the queue counts towards the timing.
    auto key = startRequestTiming(kind);
    network.request(method, api, std::move(parameters), std::move(body),
                    timedCompletion(kind, std::move(key), std::move(complete)), queue);
}

} // namespace kestrevane
