#pragma once
// Films made on the spot for tests and benchmarks with GStreamer's own tools (gst-launch-1.0):
// a few seconds at small sizes, whose picture is one known colour each second, so that a test
// can check a decoded frame's colour at a known time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KestrevaneSDK/platform/media/VideoPicture.h"

namespace kestrevane::testing {

enum class Film {
    /// H.264 in MP4 (moov first), 160 × 120, 25 frames a second, 4 s: one colour a second.
    h264Mp4,
    /// The same picture with AAC sound beside it.
    h264Mp4WithSound,
    /// VP8 in WebM, 160 × 120, 25 frames a second, 4 s: the same colours.
    vp8Webm,
    /// The same VP8 film in a WebM that states no frame rate (its frames keep their times).
    vp8WebmWithoutRate,
    /// AAC sound only, in MP4, 4 s.
    soundOnlyMp4,
    /// H.264 in MP4, 1280 × 720, 30 frames a second, 10 s of a moving test picture (its colours
    /// are not the ones below).
    h264Mp4720p,
    /// H.264 in MP4 (moov first), 160 × 120, 25 frames a second, 100 s of a moving test picture
    /// (its colours are not the ones below).
    h264Mp4Long,
};

/// A pixel's colour as a decoder hands out BGRA pictures.
struct FilmColour {
    std::uint8_t blue = 0, green = 0, red = 0, alpha = 255;
};

/// The colours the small films show, one a second in this order: red, green, blue, white.
inline constexpr std::array<FilmColour, 4> filmColours{{
    {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}}};

/// The colour a small film shows at `seconds` from its start (the last one past its end).
FilmColour filmColourAt(double seconds);

/// Whether `pixel` is `expected` within what lossy coding changes (a few steps a channel).
bool looksLike(FilmColour pixel, FilmColour expected);

/// The colour of a decoded picture's pixel (inside it), and of its centre.
FilmColour colourOf(const platform::VideoPicture& picture, int x, int y);
FilmColour centreColourOf(const platform::VideoPicture& picture);

/// The path of a file holding `film`, made once per process in a folder of the process's own
/// (removed when the process ends); empty when GStreamer's tools could not make it, with the
/// reason in `why` when given.
std::string filmPath(Film film, std::string* why = nullptr);

/// The path of a copy of `film` cut after its first `keptBytes` bytes (all of it when it is
/// shorter), made once per process beside the films; empty when the film could not be made.
std::string cutFilmPath(Film film, std::size_t keptBytes, std::string* why = nullptr);

/// The size of `film`'s file in bytes; 0 when it could not be made.
std::size_t filmSize(Film film);

} // namespace kestrevane::testing
