/*
 * Finds the "moov" box of a movie file and extracts timing, size and track kind from it. read hops
 * from one top-level box header to the next by seeking, loads only the "moov" payload and passes
 * it to parseMovieBox. That splits it with children, picks boxes with find and builds each track
 * through readTrack. Values are taken through Reader, whose accessors do not check bounds
 * themselves, so has must be asked first. Apart from the required "mvhd", a missing box leaves
 * defaults, while a damaged one fails the whole parse.
 */
#include "KestrevaneSDK/platform/media/Mp4Movie.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace kestrevane::platform {

namespace {

using MovieResult = Result<Mp4Movie, VideoSourceError>;

// A "moov" box is small (headers and tables); refuse anything beyond this as damaged.
constexpr std::uint64_t kMaxMovieBoxSize = 64ull * 1024 * 1024;

MovieResult malformed(std::string what) {
    return MovieResult::failure(VideoSourceError{VideoSourceError::Kind::malformed, "MP4: " + what});
}

// A bounds-checked view of bytes.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    // The offset is compared first so that the subtraction cannot wrap, as offset + count could.
    // With 16 bytes, has(12, 4) holds and has(12, 8) does not, since only 4 remain.
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // Big-endian, as MP4 stores its numbers: 00 00 03 E8 reads as 1000. The caller must have
    // checked the range with has.
    std::uint32_t u32(std::size_t offset) const {
        const std::uint8_t* p = data_ + offset;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
               std::uint32_t(p[3]);
    }
    std::uint64_t u64(std::size_t offset) const {
        return (std::uint64_t(u32(offset)) << 32) | u32(offset + 4);
    }
    std::string fourCC(std::size_t offset) const {
        return std::string(reinterpret_cast<const char*>(data_ + offset), 4);
    }
    // The result views the same bytes without owning them, so the original buffer must outlive it.
    // The range is not checked here.
    Reader sub(std::size_t offset, std::size_t count) const { return Reader(data_ + offset, count); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Box {
    std::string type;
    Reader payload;
};

// Splits `container` into its child boxes; nullopt when a header runs past the end.
std::optional<std::vector<Box>> children(const Reader& container) {
    std::vector<Box> boxes;
    std::size_t offset = 0;
    while (offset < container.size()) {
        // One to seven leftover bytes cannot hold a header and make the whole container invalid.
        if (!container.has(offset, 8)) return std::nullopt;
        std::uint64_t size = container.u32(offset);
        const std::string type = container.fourCC(offset + 4);
        std::size_t header = 8;
        // A size of 1 announces a 64-bit size after the type, which makes the header 16 bytes
        // long.
        if (size == 1) {
            if (!container.has(offset, 16)) return std::nullopt;
            size = container.u64(offset + 8);
            header = 16;
        } else if (size == 0) {
            // A size of 0 means the box extends to the end of its container.
            size = container.size() - offset;
        }
        // The lower bound keeps the payload length from wrapping and guarantees that the loop
        // advances; the upper one keeps the payload inside. At offset 100 of 120, a size of 24
        // fails because 20 bytes remain.
        if (size < header || size > container.size() - offset) return std::nullopt;
        boxes.push_back(Box{type, container.sub(offset + header, static_cast<std::size_t>(size - header))});
        offset += static_cast<std::size_t>(size);
    }
    return boxes;
}

// Returns the first match; the pointer is valid only while the vector lives unchanged.
const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const auto& box : boxes) {
        if (box.type == type) return &box;
    }
    return nullptr;
}

// Reads time scale and duration of an "mvhd" or "mdhd" payload.
bool readTimes(const Reader& box, std::uint32_t& timescale, std::uint64_t& duration) {
    if (!box.has(0, 4)) return false;
    // The first word holds the version in its top byte and flags in the other three.
    const int version = box.u32(0) >> 24;
    // Version 1 stores creation time, modification time and duration in 64 bits, which moves the
    // time scale from offset 12 to 20 and the duration from 16 to 24.
    if (version == 1) {
        if (!box.has(4, 28)) return false;
        timescale = box.u32(20);
        duration = box.u64(24);
        // All ones marks an unknown duration. It is kept as 0, which lets Track::durationSeconds
        // fall back to the sample table.
        if (duration == ~std::uint64_t(0)) duration = 0;
    } else {
        if (!box.has(4, 16)) return false;
        timescale = box.u32(12);
        duration = box.u32(16);
        if (duration == 0xFFFFFFFFu) duration = 0;
    }
    return true;
}

bool readTrackHeader(const Reader& box, Mp4Movie::Track& track) {
    if (!box.has(0, 4)) return false;
    const int version = box.u32(0) >> 24;
    // Three fields grow from 4 to 8 bytes in version 1, so the width moves by 12, from 76 to 88.
    const std::size_t widthOffset = version == 1 ? 88 : 76;
    if (!box.has(widthOffset, 8)) return false;
    // Width and height are 16.16 fixed point; the shift drops the fraction, so 0x07800000 gives
    // 1920.
    track.width = static_cast<int>(box.u32(widthOffset) >> 16);
    track.height = static_cast<int>(box.u32(widthOffset + 4) >> 16);
    return true;
}

bool readTimeToSample(const Reader& box, Mp4Movie::Track& track) {
    if (!box.has(0, 8)) return false;
    const std::uint32_t entries = box.u32(4);
    // Checked by division, before reserve, so a damaged count neither overflows nor asks for a
    // huge allocation. A 24-byte payload has room for (24 - 8) / 8 = 2 entries.
    if ((box.size() - 8) / 8 < entries) return false;
    track.timeToSample.reserve(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        track.timeToSample.push_back({box.u32(8 + 8 * std::size_t(i)), box.u32(12 + 8 * std::size_t(i))});
    }
    return true;
}

// Returns nullopt only for damage. Where "mdia", "minf" or "stbl" is absent, the track comes back
// with what was read up to there.
std::optional<Mp4Movie::Track> readTrack(const Reader& trak) {
    auto boxes = children(trak);
    if (!boxes) return std::nullopt;
    Mp4Movie::Track track;
    if (const Box* tkhd = find(*boxes, "tkhd")) {
        if (!readTrackHeader(tkhd->payload, track)) return std::nullopt;
    }
    const Box* mdia = find(*boxes, "mdia");
    if (!mdia) return track;
    auto media = children(mdia->payload);
    if (!media) return std::nullopt;
    if (const Box* mdhd = find(*media, "mdhd")) {
        if (!readTimes(mdhd->payload, track.mediaTimescale, track.mediaDuration)) return std::nullopt;
    }
    if (const Box* hdlr = find(*media, "hdlr")) {
        if (!hdlr->payload.has(8, 4)) return std::nullopt;
        // The handler type follows the version word and one more 4-byte field.
        track.handlerType = hdlr->payload.fourCC(8);
    }
    const Box* minf = find(*media, "minf");
    if (!minf) return track;
    auto info = children(minf->payload);
    if (!info) return std::nullopt;
    const Box* stbl = find(*info, "stbl");
    if (!stbl) return track;
    auto table = children(stbl->payload);
    if (!table) return std::nullopt;
    if (const Box* stts = find(*table, "stts")) {
        if (!readTimeToSample(stts->payload, track)) return std::nullopt;
    }
    return track;
}

} // namespace

std::uint64_t Mp4Movie::Track::sampleCount() const {
    std::uint64_t count = 0;
    for (const auto& entry : timeToSample) count += entry.sampleCount;
    return count;
}

// Without a header duration the sample table is summed: 300 samples of 1001 units make 300300,
// which at 30000 units per second is 10.01 seconds. A zero time scale gives 0 rather than a
// division by zero.
double Mp4Movie::Track::durationSeconds() const {
    if (mediaTimescale == 0) return 0;
    std::uint64_t units = mediaDuration;
    if (units == 0) {
        for (const auto& entry : timeToSample) units += std::uint64_t(entry.sampleCount) * entry.sampleDelta;
    }
    return static_cast<double>(units) / mediaTimescale;
}

double Mp4Movie::durationSeconds() const {
    return timescale == 0 ? 0 : static_cast<double>(duration) / timescale;
}

const Mp4Movie::Track* Mp4Movie::firstVideoTrack() const {
    for (const auto& track : tracks) {
        if (track.handlerType == "vide") return &track;
    }
    return nullptr;
}

// The boxes only view the payload, but the movie copies what it keeps, so the caller may free the
// payload afterwards.
Result<Mp4Movie, VideoSourceError> Mp4Movie::parseMovieBox(const std::uint8_t* payload, std::size_t size) {
    auto boxes = children(Reader(payload, size));
    if (!boxes) return malformed("damaged box inside the movie header");
    Mp4Movie movie;
    const Box* mvhd = find(*boxes, "mvhd");
    if (!mvhd) return malformed("no movie header (mvhd)");
    if (!readTimes(mvhd->payload, movie.timescale, movie.duration)) return malformed("short movie header");
    for (const auto& box : *boxes) {
        if (box.type != "trak") continue;
        auto track = readTrack(box.payload);
        if (!track) return malformed("damaged track");
        movie.tracks.push_back(std::move(*track));
    }
    return MovieResult::success(std::move(movie));
}

Result<Mp4Movie, VideoSourceError> Mp4Movie::read(const std::string& path) {
    // Selects the overload that reports through the code instead of throwing; missing paths and
    // folders both end in this failure.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return MovieResult::failure({VideoSourceError::Kind::unreadable, "no such file: " + path});
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return MovieResult::failure({VideoSourceError::Kind::unreadable, "cannot open " + path});
    }
    file.seekg(0, std::ios::end);
    const auto end = static_cast<std::uint64_t>(file.tellg());
    std::uint64_t offset = 0;
    bool sawBox = false;
    // Fewer than 8 trailing bytes simply end the walk, unlike in children, where they count as
    // damage.
    while (offset + 8 <= end) {
        file.seekg(static_cast<std::streamoff>(offset));
        std::uint8_t header[16];
        if (!file.read(reinterpret_cast<char*>(header), 8)) break;
        Reader head(header, 16);
        std::uint64_t size = head.u32(0);
        const std::string type = head.fourCC(4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8)) return malformed("truncated box header");
            size = head.u64(8);
            headerSize = 16;
        } else if (size == 0) {
            size = end - offset;
        }
        if (size < headerSize || size > end - offset) {
            // If even the first box does not fit, the file is reported as unsupported; after one
            // good box, the same finding means a damaged movie.
            if (!sawBox) break; // not a box structure at all
            return malformed("box '" + type + "' runs past the end of the file");
        }
        sawBox = true;
        if (type == "moov") {
            const std::uint64_t payloadSize = size - headerSize;
            // Checked before the allocation, because the size comes from the file.
            if (payloadSize > kMaxMovieBoxSize) return malformed("movie header too large");
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(payloadSize));
            if (!payload.empty() && !file.read(reinterpret_cast<char*>(payload.data()),
                                               static_cast<std::streamsize>(payload.size()))) {
                return MovieResult::failure({VideoSourceError::Kind::unreadable, "cannot read " + path});
            }
            return parseMovieBox(payload.data(), payload.size());
        }
        // The contents are skipped by the next seek, so a large box before "moov" costs no
        // reading.
        offset += size;
    }
    return MovieResult::failure({VideoSourceError::Kind::unsupported, "not an MP4 movie: " + path});
}

} // namespace kestrevane::platform
