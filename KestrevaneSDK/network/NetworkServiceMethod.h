#pragma once
// The HTTP methods of queued requests. Raw values "GET", "POST", "PUT", "DELETE"; conversion
// from text is exact and case-sensitive. The case for "DELETE" is spelled `delete_` (the
// word is reserved in C++).
#include <optional>
#include <string>

namespace kestrevane {

enum class NetworkServiceMethod { get, post, put, delete_ };

std::string rawValue(NetworkServiceMethod method);
std::optional<NetworkServiceMethod> fromRawNetworkServiceMethod(const std::string& raw);

} // namespace kestrevane
