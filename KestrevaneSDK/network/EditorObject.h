#pragma once
// The editor object a session answer may carry: one text, "url" (absent or null gives "").
// The library does not ask for it and does not read it.
#include <string>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct EditorObject {
    std::string url;

    /// Throws DecodingError.
    static EditorObject decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const EditorObject&) const = default;
};

} // namespace kestrevane
