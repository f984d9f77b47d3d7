#pragma once
// One frame of a video track, as a frame source hands it out and a display layer shows it:
// its place in the track and, where the build decodes video, its picture.
#include <cstdint>
#include <memory>

#include "KestrevaneSDK/platform/media/VideoPicture.h"

namespace kestrevane::platform {

struct VideoFrame {
    /// 0 for the first frame.
    std::uint64_t index = 0;
    /// Seconds from the start of the track.
    double presentationTime = 0;
    /// Seconds the frame stays on screen.
    double duration = 0;
    /// The decoded picture; none where the build reads timing only (VideoFrameSource::backend
    /// "none") and in records that keep timing only.
    std::shared_ptr<const VideoPicture> picture;

    /// The same frame without its picture.
    VideoFrame timingOnly() const { return {index, presentationTime, duration, nullptr}; }

    /// Equal when the timing is and both show the same picture (or none).
    friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

} // namespace kestrevane::platform
