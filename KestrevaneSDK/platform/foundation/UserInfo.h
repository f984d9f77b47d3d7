#pragma once
// The "any" dictionary carried by notifications and host callbacks.
#include <any>
#include <map>
#include <optional>
#include <string>

namespace kestrevane::platform {

using UserInfo = std::map<std::string, std::any>;

/// The value under `key` when present and of type T.
template <class T>
std::optional<T> userInfoValue(const UserInfo& info, const std::string& key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (const T* value = std::any_cast<T>(&it->second)) return *value;
    return std::nullopt;
}

} // namespace kestrevane::platform
