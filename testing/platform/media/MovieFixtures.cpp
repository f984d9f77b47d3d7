/*
 * Builds tiny MP4-style files in memory whose boxes describe tracks and timing, while the media
 * data is only filler bytes. Helpers append big-endian numbers and wrap payloads into boxes from
 * the inside out; the public methods choose the track and its durations.
 */
#include "testing/platform/media/MovieFixtures.h"

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrevane::testing {

namespace {

void movieU32(Data& out, std::uint32_t v) {
    // Most significant byte first: 0x00010203 is appended as 0, 1, 2, 3.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Data movieBox(const char* type, const Data& payload) {
    Data out;
    // The size includes the 8-byte header itself, so an empty payload gives 8.
    movieU32(out, static_cast<std::uint32_t>(payload.size() + 8));
    // Exactly four characters are read, so type must have at least that many.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Data movieConcat(std::initializer_list<Data> parts) {
    Data out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Data movieTimesHeader(const char* type, std::uint32_t timescale, std::uint32_t duration) {
    Data p;
    movieU32(p, 0);            // version 0, no flags
    p.insert(p.end(), 8, 0);   // creation and modification times
    movieU32(p, timescale);
    movieU32(p, duration);
    p.insert(p.end(), 80, 0);  // rate, volume, matrix, … (not read)
    return movieBox(type, p);
}

Data movieTrack(const char* handler, int width, int height, std::uint32_t timescale, std::uint32_t duration,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& samples) {
    Data tkhd;
    movieU32(tkhd, 0);
    // Skips 20 bytes of times, track id and duration, then 52 up to the end of the matrix, which
    // puts the width at offset 76 of the payload.
    tkhd.insert(tkhd.end(), 20 + 52, 0);
    // Sizes are 16.16 fixed point: 64 is written as 0x00400000.
    movieU32(tkhd, static_cast<std::uint32_t>(width) << 16);
    movieU32(tkhd, static_cast<std::uint32_t>(height) << 16);
    Data hdlr;
    movieU32(hdlr, 0);
    movieU32(hdlr, 0);
    hdlr.insert(hdlr.end(), handler, handler + 4);
    // Twelve reserved bytes, then the zero that ends an empty name.
    hdlr.insert(hdlr.end(), 13, 0);
    Data stts;
    movieU32(stts, 0);
    movieU32(stts, static_cast<std::uint32_t>(samples.size()));
    // Each pair is a run of equal samples: {86, 1024} means 86 samples of 1024 ticks each.
    for (const auto& [count, delta] : samples) {
        movieU32(stts, count);
        movieU32(stts, delta);
    }
    return movieBox("trak", movieConcat({movieBox("tkhd", tkhd),
                                         movieBox("mdia", movieConcat({movieTimesHeader("mdhd", timescale, duration),
                                                                       movieBox("hdlr", hdlr),
                                                                       movieBox("minf", movieBox("stbl", movieBox("stts", stts)))}))}));
}

Data movieFile(const Data& moovPayload) {
    // moov comes after mdat, so a reader has to get past the media data to find the tracks.
    return movieConcat({movieBox("ftyp", Data{'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}),
                        movieBox("mdat", Data(64, 0xAB)), movieBox("moov", moovPayload)});
}

} // namespace

Data MovieFixtures::videoMovie(std::uint32_t frames, std::uint32_t timescale, std::uint32_t delta) {
    const std::uint32_t duration = frames * delta;
    // The movie header counts milliseconds: 60 frames of 20 ticks at timescale 600 make 1200
    // ticks, and 1200 * 1000 / 600 = 2000. The product is 32-bit, so duration must not exceed
    // 4294967 ticks. A zero timescale gives 0 instead of a division by zero.
    const std::uint32_t movieDuration = timescale ? duration * 1000 / timescale : 0;
    return movieFile(movieConcat({movieTimesHeader("mvhd", 1000, movieDuration),
                                  movieTrack("vide", 64, 36, timescale, duration, {{frames, delta}})}));
}

Data MovieFixtures::soundOnlyMovie() {
    // Both headers say two seconds: 2000 / 1000 and 88200 / 44100. The samples add up to 86 * 1024
    // = 88064 ticks, just under that.
    return movieFile(movieConcat({movieTimesHeader("mvhd", 1000, 2000),
                                  movieTrack("soun", 0, 0, 44100, 88200, {{86, 1024}})}));
}

void MovieFixtures::write(const std::string& path, const Data& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers opening and writing, since a stream that failed to open stays failed
    // through write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace kestrevane::testing
