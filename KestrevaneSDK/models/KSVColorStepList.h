#pragma once
// One colour stop of a linear gradient: "color" (hex text) and "position" (a number), both
// required (absent, null or another type throws DecodingError). Encoding writes them in that
// order.
#include <string>

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

struct KSVColorStepList {
    std::string color;
    double position = 0;

    static KSVColorStepList decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const KSVColorStepList&) const = default;
};

} // namespace kestrevane
