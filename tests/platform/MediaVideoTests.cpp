#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

// Builds MP4 boxes by hand: only the header boxes the frame source reads, plus an "mdat".
class Mp4Writer {
public:
    static Data box(const char* type, const Data& payload) {
        Data out;
        u32(out, static_cast<std::uint32_t>(payload.size() + 8));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    static Data concat(std::initializer_list<Data> parts) {
        Data out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    static void u32(Data& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    static void u64(Data& out, std::uint64_t v) {
        u32(out, static_cast<std::uint32_t>(v >> 32));
        u32(out, static_cast<std::uint32_t>(v));
    }
    static void zeros(Data& out, std::size_t n) { out.insert(out.end(), n, 0); }

    static Data timesHeader(const char* type, int version, std::uint32_t timescale, std::uint64_t duration) {
        Data p;
        u32(p, static_cast<std::uint32_t>(version) << 24);
        if (version == 1) {
            zeros(p, 16);
            u32(p, timescale);
            u64(p, duration);
        } else {
            zeros(p, 8);
            u32(p, timescale);
            u32(p, static_cast<std::uint32_t>(duration));
        }
        zeros(p, 80); // rate, volume, matrix, … (not read)
        return box(type, p);
    }
    static Data trackHeader(int version, int width, int height) {
        Data p;
        u32(p, static_cast<std::uint32_t>(version) << 24);
        zeros(p, version == 1 ? 32 : 20);
        zeros(p, 52);
        u32(p, static_cast<std::uint32_t>(width) << 16);
        u32(p, static_cast<std::uint32_t>(height) << 16);
        return box("tkhd", p);
    }
    static Data track(const char* handler, int tkhdVersion, int width, int height, std::uint32_t timescale,
                      std::uint64_t duration, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& stts) {
        Data hdlr;
        u32(hdlr, 0);
        u32(hdlr, 0);
        hdlr.insert(hdlr.end(), handler, handler + 4);
        zeros(hdlr, 13);
        Data table;
        u32(table, 0);
        u32(table, static_cast<std::uint32_t>(stts.size()));
        for (const auto& [count, delta] : stts) {
            u32(table, count);
            u32(table, delta);
        }
        return box("trak", concat({trackHeader(tkhdVersion, width, height),
                                   box("mdia", concat({timesHeader("mdhd", 0, timescale, duration), box("hdlr", hdlr),
                                                       box("minf", box("stbl", box("stts", table)))}))}));
    }
    static Data movie(const Data& moovPayload) {
        return concat({box("ftyp", Data{'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}), box("mdat", Data(64, 0xAB)),
                       box("moov", moovPayload)});
    }
};

class MediaVideoFrameSource : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrevane-video-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const Data& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A 2 s movie: a sound track first, then 320 × 240 video of 48 frames at 24 fps.
    Data coverMovie(int headerVersion = 0) {
        using W = Mp4Writer;
        return W::movie(W::concat({W::timesHeader("mvhd", headerVersion, 1000, 2000),
                                   W::track("soun", 0, 0, 0, 44100, 88200, {{86, 1024}}),
                                   W::track("vide", headerVersion, 320, 240, 600, 1200, {{47, 25}, {1, 25}})}));
    }
    std::string dir_;
};

TEST_F(MediaVideoFrameSource, ReadsTrackSizeDurationRateAndFrameTimes) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        auto opened = VideoFrameSource::open(write("cover.mp4", coverMovie(version)));
        ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
        auto& source = *opened.value();
        EXPECT_EQ(source.width(), 320);
        EXPECT_EQ(source.height(), 240);
        EXPECT_DOUBLE_EQ(source.duration(), 2.0);
        EXPECT_EQ(source.frameCount(), 48u);
        EXPECT_DOUBLE_EQ(source.nominalFrameRate(), 24.0);

        std::vector<VideoFrame> frames;
        while (auto frame = source.nextFrame()) frames.push_back(*frame);
        ASSERT_EQ(frames.size(), 48u);
        EXPECT_EQ(frames[0], (VideoFrame{0, 0.0, 25.0 / 600}));
        EXPECT_EQ(frames[47].index, 47u);
        EXPECT_DOUBLE_EQ(frames[47].presentationTime, 47 * 25.0 / 600);
        EXPECT_EQ(source.status(), VideoFrameSource::Status::completed);
        EXPECT_FALSE(source.nextFrame());
    }
}

TEST_F(MediaVideoFrameSource, CancelStopsTheFrames) {
    auto opened = VideoFrameSource::open(write("cover.mp4", coverMovie()));
    ASSERT_TRUE(opened.isSuccess());
    auto& source = *opened.value();
    ASSERT_TRUE(source.nextFrame());
    source.cancelReading();
    EXPECT_FALSE(source.nextFrame());
    EXPECT_EQ(source.status(), VideoFrameSource::Status::cancelled);
}

TEST_F(MediaVideoFrameSource, FileURLsWithEscapesNameLocalFiles) {
    const std::string path = write("my cover.mp4", coverMovie());
    auto opened = VideoFrameSource::open("file://" + dir_ + "/my%20cover.mp4");
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    EXPECT_EQ(opened.value()->frameCount(), 48u);
    auto byURL = VideoFrameSource::open(URL::fileURL(path));
    ASSERT_TRUE(byURL.isSuccess()) << byURL.error().message;
    EXPECT_EQ(byURL.value()->width(), 320);
    EXPECT_EQ(VideoFrameSource::open(*URL::make("https://cdn.example.test/cover.mp4")).error().kind,
              VideoSourceError::Kind::unsupported);
}

TEST_F(MediaVideoFrameSource, RefusesWhatItCannotRead) {
    using W = Mp4Writer;
    Data truncatedMoov = coverMovie();
    truncatedMoov.resize(truncatedMoov.size() - 40);
    Data damagedTrack = W::movie(W::concat({W::timesHeader("mvhd", 0, 1000, 2000), W::box("trak", Data{0, 0, 0, 99, 't'})}));
    const struct {
        const char* label;
        std::string pathOrURL;
        VideoSourceError::Kind kind;
    } cases[] = {
        {"missing file", dir_ + "/absent.mp4", VideoSourceError::Kind::unreadable},
        {"a folder", dir_, VideoSourceError::Kind::unreadable},
        {"remote URL", "https://cdn.example.test/cover.mp4", VideoSourceError::Kind::unsupported},
        {"file URL on another host", "file://server/cover.mp4", VideoSourceError::Kind::unsupported},
        {"not a movie", write("cover.txt", dataFromString("plain text, no boxes")), VideoSourceError::Kind::unsupported},
        {"boxes without a movie header", write("nomoov.mp4", W::box("ftyp", dataFromString("isom"))),
         VideoSourceError::Kind::unsupported},
        {"truncated movie header", write("short.mp4", truncatedMoov), VideoSourceError::Kind::malformed},
        {"damaged track", write("damaged.mp4", damagedTrack), VideoSourceError::Kind::malformed},
        {"sound only",
         write("sound.mp4", W::movie(W::concat({W::timesHeader("mvhd", 0, 1000, 2000),
                                                W::track("soun", 0, 0, 0, 44100, 88200, {{86, 1024}})}))),
         VideoSourceError::Kind::noVideoTrack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto opened = VideoFrameSource::open(c.pathOrURL);
        ASSERT_TRUE(opened.isFailure());
        EXPECT_EQ(opened.error().kind, c.kind) << opened.error().message;
    }
}

TEST_F(MediaVideoFrameSource, UnknownFrameRateIsZero) {
    using W = Mp4Writer;
    auto opened = VideoFrameSource::open(write(
        "still.mp4", W::movie(W::concat({W::timesHeader("mvhd", 0, 1000, 0), W::track("vide", 0, 16, 16, 600, 0, {})}))));
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    EXPECT_EQ(opened.value()->nominalFrameRate(), 0);
    EXPECT_EQ(opened.value()->duration(), 0);
    EXPECT_FALSE(opened.value()->nextFrame());
    EXPECT_EQ(opened.value()->status(), VideoFrameSource::Status::completed);
}

} // namespace
