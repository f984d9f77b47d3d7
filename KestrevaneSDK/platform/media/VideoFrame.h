#pragma once
// One frame of a video track, as a frame source hands it out and a display layer shows it:
// timing only, no picture.
#include <cstdint>

namespace kestrevane::platform {

struct VideoFrame {
    /// 0 for the first frame.
    std::uint64_t index = 0;
    /// Seconds from the start of the track.
    double presentationTime = 0;
    /// Seconds the frame stays on screen.
    double duration = 0;

    friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

} // namespace kestrevane::platform
