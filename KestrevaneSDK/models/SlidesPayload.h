#pragma once
// The event payload a slide carries: both "event_type" and "payload" are required texts
// (absent, null or another type throws DecodingError). Encoding writes them in that order.
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct SlidesPayload {
    std::string eventType;
    std::string payload;

    static SlidesPayload decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const SlidesPayload&) const = default;
};

} // namespace kestrevane
