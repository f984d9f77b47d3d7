/*
 * Converts a slide's event payload to and from JSON. Both texts are required, so a decoded payload
 * is complete; a slide without one leaves out the whole object instead.
 */
#include "KestrevaneSDK/models/SlidesPayload.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

SlidesPayload SlidesPayload::decode(const JSON& value) {
    requireObject(value, "event payload");
    SlidesPayload result;
    result.eventType = decodeRequired<std::string>(value, "event_type");
    result.payload = decodeRequired<std::string>(value, "payload");
    return result;
}

OrderedJSON SlidesPayload::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["event_type"] = eventType;
    result["payload"] = payload;
    return result;
}

} // namespace kestrevane
