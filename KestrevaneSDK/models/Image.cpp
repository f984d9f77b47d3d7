/*
 * Converts a cover image between JSON and a plain value, filling gaps with defaults.
 */
#include "KestrevaneSDK/models/Image.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

Image Image::decode(const JSON& value) {
    requireObject(value, "image");
    Image image;
    // After decoding, an absent width and a sent 0 look the same; "{}" is encoded again with zero
    // sizes and empty texts.
    image.width = decodeIfPresent<std::int64_t>(value, "width", 0);
    image.height = decodeIfPresent<std::int64_t>(value, "height", 0);
    image.type = decodeIfPresent<std::string>(value, "type", "");
    image.url = decodeIfPresent<std::string>(value, "url", "");
    return image;
}

OrderedJSON Image::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["width"] = width;
    result["height"] = height;
    result["type"] = type;
    result["url"] = url;
    return result;
}

} // namespace kestrevane
