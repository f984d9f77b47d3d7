/*
 * Converts a StoryAsset to and from JSON. Decoding fills a local asset field by field and returns
 * it only at the end, so a failure part-way hands the caller no half-filled asset. Encoding writes
 * the same key names back, so its output can be decoded again.
 */
#include "KestrevaneSDK/models/StoryAsset.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

StoryAsset StoryAsset::decode(const JSON& value) {
    requireObject(value, "story asset");
    StoryAsset asset;
    asset.url = decodeRequired<std::string>(value, "url");
    asset.type = decodeRequired<std::string>(value, "type");
    asset.format = decodeRequired<std::string>(value, "format");
    asset.size = decodeRequired<std::int64_t>(value, "size");
    asset.mimeType = decodeRequired<std::string>(value, "mimeType");
    asset.sha1 = decodeRequired<std::string>(value, "sha1");
    asset.key = decodeRequired<std::string>(value, "key");
    asset.filename = decodeRequired<std::string>(value, "filename");
    // These four stay empty optionals when not given, which keeps a missing value distinct from an
    // empty text.
    asset.weight = decodeIfPresent<std::string>(value, "weight");
    asset.style = decodeIfPresent<std::string>(value, "style");
    asset.title = decodeIfPresent<std::string>(value, "title");
    asset.family = decodeIfPresent<std::string>(value, "family");
    return asset;
}

OrderedJSON StoryAsset::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["url"] = url;
    result["type"] = type;
    result["format"] = format;
    result["size"] = size;
    result["mimeType"] = mimeType;
    result["sha1"] = sha1;
    result["key"] = key;
    result["filename"] = filename;
    // The test is for presence, not content: a weight holding "" is still written, as "weight":
    // "".
    if (weight) result["weight"] = *weight;
    if (style) result["style"] = *style;
    if (title) result["title"] = *title;
    if (family) result["family"] = *family;
    return result;
}

} // namespace kestrevane
