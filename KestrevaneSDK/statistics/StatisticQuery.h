#pragma once
// The query text of a statistics event: its payload, and for the event statistics host the
// time, session and user it was recorded with.
//
// Every key and every value is percent-encoded on its own: only ASCII letters, digits and
// "-._~!'()*" stay as they are (UTF-8 bytes of anything else become "%" and two upper-case
// hexadecimal digits), so that "&", "=", "+", "/", "?" or a space in a script's key or value
// stays inside its pair. Pairs are written key "=" value and joined by "&", in the payload's
// own order. Pure; any thread.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

/// An event's payload: short texts by short keys ("i" story id, "si" slide index, …).
using StatisticPayload = std::map<std::string, std::string>;

/// Letters, digits and "-._~!'()*".
const platform::URLCharacterSet& statisticQueryAllowed();

/// key "=" value, each encoded outside `allowed`; nullopt when either is not UTF-8.
std::optional<std::string> queryPair(const std::string& key, const std::string& value,
                                     const platform::URLCharacterSet& allowed);

/// The pairs of a stored payload (a JSON object of texts) joined by "&"; the empty text for
/// an empty payload; nullopt when the payload is not an object of texts or holds text that is
/// not UTF-8. Entries whose key is one of `leftOut` are not written (their values are still
/// checked).
std::optional<std::string> payloadQuery(const nlohmann::ordered_json& payload,
                                        std::initializer_list<std::string_view> leftOut = {});

} // namespace kestrevane
