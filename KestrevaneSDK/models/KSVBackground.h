#pragma once
// The background of an in-app message or banner: an alpha with a solid colour or a linear
// gradient. "alpha" is required (absent, null or not a number throws DecodingError); "solid"
// and "linear_gradient" are optional (absent or null gives none; another type, or a failing
// gradient, throws). Encoding writes "alpha", then "solid" and "linear_gradient" only when
// present.
#include <optional>
#include <string>

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/KSVLinearGradient.h"

namespace kestrevane {

struct KSVBackground {
    float alpha = 0;
    std::optional<std::string> solidColor;
    std::optional<KSVLinearGradient> linearGradient;

    static KSVBackground decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const KSVBackground&) const = default;
};

} // namespace kestrevane
