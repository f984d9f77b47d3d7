/*
 * Converts one colour step, a colour text with its position, between JSON and a value; both keys
 * are required.
 */
#include "KestrevaneSDK/models/KSVColorStepList.h"

namespace kestrevane {

KSVColorStepList KSVColorStepList::decode(const JSON& value) {
    requireObject(value, "colour step");
    KSVColorStepList step;
    step.color = decodeRequired<std::string>(value, "color");
    // Whole numbers are accepted too: 1 is read as 1.0.
    step.position = decodeRequired<double>(value, "position");
    return step;
}

OrderedJSON KSVColorStepList::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["color"] = color;
    result["position"] = position;
    return result;
}

} // namespace kestrevane
