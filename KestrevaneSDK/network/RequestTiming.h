#pragma once
// The request timings of the endpoint operations, through the registered Profiling service
// (none registered: no timing, nothing reported).
//
// `startRequestTiming(kind)` starts a timing of `kind` now and answers its key (none without a
// profiling service or a name). `timedCompletion(kind, key, complete)` wraps a completion so
// that the timing ends first, whatever the result, and `complete` then gets the unchanged
// result. `timedRequest` starts the timing and queues the request with such a completion.
// Any thread.
#include <optional>
#include <string>

#include "KestrevaneSDK/network/NetworkService.h"

namespace kestrevane {

std::optional<std::string> startRequestTiming(int kind);
void completeRequestTiming(const std::optional<std::string>& key, int kind);
NetworkService::Completion timedCompletion(int kind, std::optional<std::string> key,
                                           NetworkService::Completion complete);
void timedRequest(NetworkService& network, int kind, NetworkServiceMethod method, NetworkServiceAPI api,
                  std::optional<RequestParameters> parameters, std::optional<nlohmann::ordered_json> body,
                  NetworkService::Completion complete,
                  NetworkService::CompletionQueue queue = NetworkService::CompletionQueue::main);

} // namespace kestrevane
