#pragma once
// Reads the frames of a local video file one after another, as a cover video decoder does:
// the video track's size, duration and nominal frame rate, then each frame with its
// presentation time and, where the build decodes video, its picture.
//
// Backends, chosen when the library is built (`backend()`):
// - "gstreamer": the video track is decoded to I420 pictures by GStreamer, on GStreamer's
//   own threads; MP4 (H.264), WebM (VP8/VP9) and whatever else the machine's GStreamer
//   plug-ins read. Sound tracks are left alone. Frames come in presentation order.
// - "none": MP4/QuickTime files only, read from their boxes; frames carry timing only.
//
// Contract:
// - `open` reads on the calling thread (not the main thread: it may take a while) and fails
//   with `unsupported` (not a local file URL, not a video the build can read),
//   `unreadable` (missing, a folder, no permission), `malformed` (damaged) or `noVideoTrack`.
// - `nextFrame` hands out the next frame, waiting for the decoder where it must (a bounded
//   wait); nullopt at the end (`completed`), after `cancelReading` (`cancelled`) or when
//   reading broke off in the middle (`failed`: a damaged or truncated file). One thread reads
//   at a time; `cancelReading` and `status` may be called from any thread at any time, and a
//   cancelled source hands out no further frame.
// - Releasing the source stops its decoding and ends its threads before the destructor
//   returns. Pictures handed out stay valid while someone holds them.
// - Where the build decodes, the next picture is made while the reader holds at most the last
//   it read, and one waits ahead. A decoder that makes its pictures in the pool the source
//   offers has two at most: a reader that holds another besides the last when it asks for the
//   next waits in `nextFrame` for one to be let go (and gives up, `failed`, after a bounded
//   wait). One that keeps a pool of its own (H.264) makes what it needs there.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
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
        /// Reading broke off: the file is damaged past the frames already read.
        failed,
    };

    /// The backend the library was built with: "gstreamer" or "none".
    static const char* backend();

    /// Opens a local file given by a file URL (no host, or "localhost").
    static Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> open(const URL& url);
    /// As above, for a file-system path or the text of a URL.
    static Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> open(const std::string& pathOrURL);

    /// Display size of the video track, in pixels.
    int width() const;
    int height() const;
    /// Seconds the video lasts; 0 when the file does not tell.
    double duration() const;
    /// Frames per second the track is made for; 0 when the file does not tell (a variable
    /// rate).
    double nominalFrameRate() const;

    std::optional<VideoFrame> nextFrame();
    void cancelReading();
    Status status() const;

    // ---- test hooks ----------------------------------------------------------------------
    /// Sources alive in the process; where the build decodes, a source counts until its
    /// decoder is gone (opened or failing to open, whoever held on to the decoder).
    static std::size_t liveSources() { return live_.load(); }

    /// The backend's reader of one file.
    class Reader;
    explicit VideoFrameSource(std::unique_ptr<Reader> reader);
    ~VideoFrameSource();
    VideoFrameSource(const VideoFrameSource&) = delete;
    VideoFrameSource& operator=(const VideoFrameSource&) = delete;

private:
    /// The backend's opening of a local file.
    static Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> openFile(const std::string& path);

    std::unique_ptr<Reader> reader_;
    static std::atomic<std::size_t> live_;
};

/// The local file a URL or path names, as `VideoFrameSource::open` takes it: the path, or the
/// failure for what is not a local file. Shared by the backends.
Result<std::string, VideoSourceError> localVideoPath(const URL& url);
Result<std::string, VideoSourceError> localVideoPath(const std::string& pathOrURL);

} // namespace kestrevane::platform
