/*
 * Converts a linear gradient to and from JSON. Decoding fills a local value and returns it only
 * after the angle and all stops have been read, so a throw leaves no half-filled gradient behind.
 */
#include "KestrevaneSDK/models/KSVLinearGradient.h"

namespace kestrevane {

KSVLinearGradient KSVLinearGradient::decode(const JSON& value) {
    requireObject(value, "linear gradient");
    KSVLinearGradient gradient;
    gradient.angle = decodeRequired<float>(value, "angle");
    gradient.colorStepList = decodeRequired<std::vector<KSVColorStepList>>(value, "color_step_list");
    return gradient;
}

OrderedJSON KSVLinearGradient::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["angle"] = angle;
    result["color_step_list"] = encodeList(colorStepList);
    return result;
}

} // namespace kestrevane
