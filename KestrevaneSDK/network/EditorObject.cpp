/*
 * Reads and writes one JSON key, "url"; an object decoded without it is encoded again with an
 * empty text, not with the key left out.
 */
#include "KestrevaneSDK/network/EditorObject.h"

#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/network/DecodeWrapper.h"

namespace kestrevane {

EditorObject EditorObject::decode(const JSON& value) {
    requireObject(value, "editor");
    EditorObject editor;
    editor.url = decodeWrapper<std::string>(value, "url", "");
    return editor;
}

OrderedJSON EditorObject::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["url"] = url;
    return result;
}

} // namespace kestrevane
