/*
 * Turns the request methods into their HTTP words and back; the way back compares the text with
 * each rawValue result, so both directions share one table.
 */
#include "KestrevaneSDK/network/NetworkServiceMethod.h"

namespace kestrevane {

std::string rawValue(NetworkServiceMethod method) {
    switch (method) {
    case NetworkServiceMethod::get: return "GET";
    case NetworkServiceMethod::post: return "POST";
    case NetworkServiceMethod::put: return "PUT";
    case NetworkServiceMethod::delete_: return "DELETE";
    }
    // Reached only by a value outside the four cases, such as a cast integer.
    return "GET";
}

std::optional<NetworkServiceMethod> fromRawNetworkServiceMethod(const std::string& raw) {
    for (auto method : {NetworkServiceMethod::get, NetworkServiceMethod::post, NetworkServiceMethod::put,
                        NetworkServiceMethod::delete_}) {
        if (rawValue(method) == raw) return method;
    }
    return std::nullopt;
}

} // namespace kestrevane
