// The boxes of an MP4 movie (a slide's video): any "moov" payload is read or refused as
// malformed, and what is read describes a movie whose numbers make sense (durations finite
// and not negative).
#include <cmath>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/platform/media/Mp4Movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto movie = kestrevane::platform::Mp4Movie::parseMovieBox(data, size);
    if (!movie.isSuccess()) return 0;
    const double duration = movie.value().durationSeconds();
    FUZZ_CHECK(std::isfinite(duration) && duration >= 0, "movie duration " + std::to_string(duration));
    for (const auto& track : movie.value().tracks) {
        const double seconds = track.durationSeconds();
        FUZZ_CHECK(std::isfinite(seconds) && seconds >= 0, "track duration " + std::to_string(seconds));
        (void)track.sampleCount();
    }
    (void)movie.value().firstVideoTrack();
    return 0;
}
