/*
 * Reads and writes the two progress bar colours, with the member initialisers in the struct as the
 * one source of defaults.
 */
#include "KestrevaneSDK/models/Timeline.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

Timeline Timeline::decode(const JSON& value) {
    requireObject(value, "timeline");
    Timeline timeline;
    // The field's current value is its own fallback: {"foreground": "#000000ff"} changes the
    // foreground and leaves the background at "#ffffff50".
    timeline.foreground = decodeIfPresent<std::string>(value, "foreground", timeline.foreground);
    timeline.background = decodeIfPresent<std::string>(value, "background", timeline.background);
    return timeline;
}

OrderedJSON Timeline::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["foreground"] = foreground;
    result["background"] = background;
    return result;
}

} // namespace kestrevane
