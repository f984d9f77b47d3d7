#pragma once
// Reading the message models' enumerations from their JSON integers.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

/// Reads a JSON integer as one of an enumeration's raw values; any other value fails with a
/// DecodingError naming `what`.
template <class Enum>
Enum decodeIAMEnum(const JSON& value, std::optional<Enum> (*fromRaw)(std::int64_t), const char* what) {
    const std::int64_t raw = decodeValue<std::int64_t>(value);
    if (auto known = fromRaw(raw)) return *known;
    throw DecodingError(DecodingError::Kind::typeMismatch, "",
                        "Cannot initialize " + std::string(what) + " from invalid value " + std::to_string(raw));
}

} // namespace kestrevane
