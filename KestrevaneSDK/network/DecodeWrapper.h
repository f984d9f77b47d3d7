#pragma once
// The library's rule for optional JSON fields of the session models, public so that a host
// decoding these models itself reads them the same way.
//
// `decodeWrapper(container, key, defaultValue)`: an absent key or a JSON null gives
// `defaultValue`; any other value is decoded as T and a value of another JSON type throws
// DecodingError (the default never hides a type error). `container` must be a JSON object.
#include <string_view>

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

template <class T>
T decodeWrapper(const JSON& container, std::string_view key, T defaultValue) {
    auto value = decodeIfPresent<T>(container, key);
    return value ? std::move(*value) : std::move(defaultValue);
}

} // namespace kestrevane
