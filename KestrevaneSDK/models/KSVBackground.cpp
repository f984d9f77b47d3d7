/*
 * Converts a message background between JSON and a value, handing the gradient to its own type.
 */
#include "KestrevaneSDK/models/KSVBackground.h"

namespace kestrevane {

KSVBackground KSVBackground::decode(const JSON& value) {
    requireObject(value, "background");
    KSVBackground background;
    // Read as a double and range-checked before narrowing, so 1e39 is refused instead of
    // overflowing the float.
    background.alpha = decodeRequired<float>(value, "alpha");
    // Colour and gradient are independent: both, one or neither may be set.
    background.solidColor = decodeIfPresent<std::string>(value, "solid");
    background.linearGradient = decodeIfPresent<KSVLinearGradient>(value, "linear_gradient");
    return background;
}

OrderedJSON KSVBackground::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["alpha"] = alpha;
    if (solidColor) result["solid"] = *solidColor;
    if (linearGradient) result["linear_gradient"] = linearGradient->encode();
    return result;
}

} // namespace kestrevane
