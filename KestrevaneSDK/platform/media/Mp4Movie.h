#pragma once
// The parts of an MP4 (ISO base media / QuickTime) file's movie header that the video-frame
// source needs, read from its boxes: "mvhd" (movie time scale and duration) and per track
// "tkhd" (display size), "mdhd" (media time scale and duration), "hdlr" (track kind) and
// "stts" (each sample's duration). Sample data is never read.
#include <cstdint>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/media/VideoSourceError.h"

namespace kestrevane::platform {

struct Mp4Movie {
    struct TimeToSample {
        std::uint32_t sampleCount = 0;
        std::uint32_t sampleDelta = 0;
        friend bool operator==(const TimeToSample&, const TimeToSample&) = default;
    };
    struct Track {
        /// The handler type: "vide" for video, "soun" for sound, …
        std::string handlerType;
        /// Display size from the track header, in whole pixels.
        int width = 0;
        int height = 0;
        std::uint32_t mediaTimescale = 0;
        std::uint64_t mediaDuration = 0;
        std::vector<TimeToSample> timeToSample;

        std::uint64_t sampleCount() const;
        /// Media duration in seconds (from the sample durations when the header has none).
        double durationSeconds() const;
    };

    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::vector<Track> tracks;

    double durationSeconds() const;
    /// The first track whose handler is "vide", or nullptr.
    const Track* firstVideoTrack() const;

    /// Reads the movie header of the file at `path`. Fails with `unreadable` (cannot open or
    /// read), `unsupported` (no "moov" box: not an MP4/QuickTime movie) or `malformed`.
    static Result<Mp4Movie, VideoSourceError> read(const std::string& path);
    /// Parses the payload of a "moov" box (for tests and in-memory movies).
    static Result<Mp4Movie, VideoSourceError> parseMovieBox(const std::uint8_t* payload, std::size_t size);
};

} // namespace kestrevane::platform
