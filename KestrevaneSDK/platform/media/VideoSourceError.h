#pragma once
// Why a video could not be opened.
#include <string>

namespace kestrevane::platform {

struct VideoSourceError {
    enum class Kind {
        /// The file is missing or cannot be read.
        unreadable,
        /// Not a local file, or not an MP4/QuickTime file.
        unsupported,
        /// The file's structure is damaged.
        malformed,
        /// The movie has no video track.
        noVideoTrack,
    };

    Kind kind = Kind::unreadable;
    std::string message;

    friend bool operator==(const VideoSourceError&, const VideoSourceError&) = default;
};

} // namespace kestrevane::platform
