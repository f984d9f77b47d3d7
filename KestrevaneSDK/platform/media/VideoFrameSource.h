#pragma once
// Reads the frames of a local video file (MP4 / QuickTime) one after another, as a cover video
// decoder would: the video track's size, duration and nominal frame rate, then each frame's
// presentation time. Frames carry timing only; no picture is decoded.
//
// Thread-safe: a decoding queue may call `nextFrame` while the main thread calls
// `cancelReading`; a cancelled source hands out no further frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/media/Mp4Movie.h"
#include "KestrevaneSDK/platform/media/VideoFrame.h"
#include "KestrevaneSDK/platform/media/VideoSourceError.h"

namespace kestrevane::platform {

class VideoFrameSource {
public:
    enum class Status {
        /// Frames can be read.
        reading,
        /// Every frame has been read.
        completed,
        /// `cancelReading` was called.
        cancelled,
    };

    /// Opens a local file given by a file URL (no host, or "localhost"). Fails with
    /// `unsupported` for other URLs and non-MP4 files, `unreadable`, `malformed`, or
    /// `noVideoTrack`. Reads the file on the calling thread.
    static Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> open(const URL& url);
    /// As above, for a file-system path or the text of a URL.
    static Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> open(const std::string& pathOrURL);

    /// Display size of the video track, in pixels.
    int width() const { return track_.width; }
    int height() const { return track_.height; }
    /// Seconds the movie lasts (the track's duration when the movie header states none).
    double duration() const;
    /// Frames per second the track is made for (frame count over track duration); 0 when
    /// the file does not tell.
    double nominalFrameRate() const;
    std::uint64_t frameCount() const { return track_.sampleCount(); }

    /// The next frame, or nullopt at the end (status `completed`) or after cancellation.
    std::optional<VideoFrame> nextFrame();
    void cancelReading();
    Status status() const;

    explicit VideoFrameSource(Mp4Movie movie, Mp4Movie::Track track);

private:
    Mp4Movie movie_;
    Mp4Movie::Track track_;
    mutable std::mutex mutex_;
    Status status_ = Status::reading;
    std::size_t entry_ = 0;         // time-to-sample entry being read
    std::uint32_t inEntry_ = 0;     // samples of that entry already handed out
    std::uint64_t nextIndex_ = 0;
    std::uint64_t nextTime_ = 0;    // in media time-scale units
};

} // namespace kestrevane::platform
