#pragma once
// A linear gradient background: "angle" (a number) and "color_step_list" (its colour stops),
// both required (absent, null or another type throws DecodingError, as does a failing stop).
// Encoding writes them in that order.
#include <vector>

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/KSVColorStepList.h"

namespace kestrevane {

struct KSVLinearGradient {
    float angle = 0;
    std::vector<KSVColorStepList> colorStepList;

    static KSVLinearGradient decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const KSVLinearGradient&) const = default;
};

} // namespace kestrevane
