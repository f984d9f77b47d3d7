#pragma once
// The answer of "ugc/upload-server": where the files of a page's uploads go.
//
// JSON: "url" (text, required: absent, null or another type fails the decoding); other keys
// are ignored. Encoding writes "url". The text is kept as it is; it is not checked to be a
// URL.
#include <string>

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

struct UploadServerEndpoint {
    std::string url;

    /// Throws DecodingError.
    static UploadServerEndpoint decode(const JSON& value);
    OrderedJSON encode() const;

    bool operator==(const UploadServerEndpoint&) const = default;
};

} // namespace kestrevane
