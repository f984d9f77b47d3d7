#pragma once
// Small MP4 movies written by hand for the video-frame tests: only the header boxes the frame
// source reads (movie, track, media and handler headers, the sample durations) and a dummy
// "mdat". No picture data.
#include <cstdint>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::testing {

struct MovieFixtures {
    /// A movie whose one video track has `frames` frames of `delta` units each at `timescale`
    /// units per second (nominal rate timescale / delta). `delta` 0 makes a movie whose rate
    /// the file does not tell (nominal rate 0) while it still has its frames.
    static Data videoMovie(std::uint32_t frames, std::uint32_t timescale, std::uint32_t delta);
    /// A movie with a sound track and no video track.
    static Data soundOnlyMovie();
    /// Writes `bytes` to `path` (replacing it); throws std::runtime_error when it cannot.
    static void write(const std::string& path, const Data& bytes);
};

} // namespace kestrevane::testing
