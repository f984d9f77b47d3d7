#pragma once
// Why bytes or a file did not give an image.
#include <string>

namespace kestrevane::platform {

struct ImageError {
    enum class Kind {
        /// No bytes at all.
        empty,
        /// The bytes start like none of the decodable formats.
        unknownFormat,
        /// The bytes claim a known format but do not decode (truncated, damaged).
        corrupt,
        /// The picture is larger than the decoder accepts.
        tooLarge,
        /// The file could not be read.
        unreadableFile,
    };

    Kind kind = Kind::corrupt;
    /// A human-readable account of the failure.
    std::string message;

    friend bool operator==(const ImageError&, const ImageError&) = default;
};

} // namespace kestrevane::platform
