#pragma once
// JSON form of a story's game reference (core's DeepGameObject, key "game_instance").
//
// Decoding is tolerant of the id's type: an integer id (15, or 15.0) gives its decimal text,
// a text id is kept as it is, and any other id (1.5, true, an object), null or a missing key
// gives no id. Only a value that is not a JSON object throws DecodingError. Encoding writes an
// object holding "id" (as text) only when there is one.
#include "KestrevaneSDK/core/DeepGameObject.h"
#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

DeepGameObject decodeDeepGameObject(const JSON& value);
OrderedJSON encodeDeepGameObject(const DeepGameObject& game);

} // namespace kestrevane
