// The generic request every queued endpoint operation goes through, and the upload of a
// page script's data.
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkTask.h"
#include "KestrevaneSDK/network/RequestParameterKeys.h"

namespace kestrevane {

namespace {

constexpr double kRequestTimeout = 30;
// A time-out set for tests; 0 when none is.
std::atomic<double> requestTimeoutOverride{0};

// True when every number in `value` is finite (JSON text has no form for the others).
bool hasOnlyFiniteNumbers(const nlohmann::ordered_json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!hasOnlyFiniteNumbers(element)) return false;
        }
    }
    return true;
}

// The JSON text of a data map, or nothing when it has none.
std::optional<std::string> jsonText(const nlohmann::ordered_json& data) {
    if (!data.is_object() || !hasOnlyFiniteNumbers(data)) return std::nullopt;
    try {
        return data.dump(); // throws for text that is not UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

double NetworkService::requestTimeout() {
    const double seconds = requestTimeoutOverride.load();
    return seconds > 0 ? seconds : kRequestTimeout;
}

void NetworkService::setRequestTimeout(std::optional<double> seconds) { requestTimeoutOverride = seconds.value_or(0); }

void NetworkService::request(NetworkServiceMethod method, NetworkServiceAPI api,
                             std::optional<RequestParameters> parametrs, std::optional<nlohmann::ordered_json> body,
                             Completion complete, CompletionQueue queue) {
    if (!serviceKey()) {
        if (complete) complete(NetworkResult::failure(NetworkError::serviceKey()));
        return;
    }
    auto task = std::make_shared<NetworkTask>();
    task->api = api;
    task->method = method;
    task->parametrs = std::move(parametrs);
    task->body = std::move(body);
    task->complete = std::move(complete);
    task->completesWhereAnswered = queue == CompletionQueue::answer;
    enqueue(std::move(task));
}

void NetworkService::putContentData(const nlohmann::ordered_json& data, const std::string& id,
                                    const std::string& key, NetworkServiceAPI api) {
    auto text = jsonText(data);
    if (!text) return;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body[RequestParameterKeys::data] = *text;
    request(NetworkServiceMethod::put, api, RequestParameters{{key, id}}, std::move(body), [](NetworkResult) {});
}

} // namespace kestrevane
