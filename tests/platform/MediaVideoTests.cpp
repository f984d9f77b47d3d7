// The video-frame source: real films decoded to pictures (the GStreamer backend), the
// timing-only reading of a build without a decoder, and the MP4 header reader behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/media/Mp4Movie.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"
#include "testing/ProcessTree.h"
#include "testing/VideoFixtures.h"
#include "testing/platform/media/MovieFixtures.h"

using namespace kestrevane;
using namespace kestrevane::platform;
using kestrevane::testing::Film;
using kestrevane::testing::MovieFixtures;

namespace {

// Gives each test a temporary folder of its own, removed with its contents afterwards. Fixtures
// that override SetUp must call this one themselves, or dir_ stays empty.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kestrevane-video-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // GoogleTest runs this even when SetUp skipped the test or failed, so dir_ may not have been
    // set.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Returns the full path of the new file, so a call can stand directly where a path is
    // expected, as in the case tables below.
    std::string write(const std::string& name, const Data& bytes) {
        const std::string path = dir_ + "/" + name;
        MovieFixtures::write(path, bytes);
        return path;
    }
    std::string dir_;
};

// ---- decoded films ----------------------------------------------------------------------------

class VideoDecoding : public ScratchFolder {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so a skipped test creates no folder and its body
        // does not run.
        if (std::string(VideoFrameSource::backend()) != "gstreamer") GTEST_SKIP() << "the build decodes no video";
        ScratchFolder::SetUp();
    }
    static std::string film(Film which) {
        std::string why;
        const std::string path = kestrevane::testing::filmPath(which, &why);
        // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
        // value. The test goes on with an empty path after the failure is recorded.
        EXPECT_FALSE(path.empty()) << why;
        return path;
    }
    // Returns null when the film does not open, with the failure already recorded; callers assert
    // on the pointer before using it.
    static std::shared_ptr<VideoFrameSource> openFilm(Film which) {
        auto opened = VideoFrameSource::open(film(which));
        EXPECT_TRUE(opened.isSuccess()) << (opened.isFailure() ? opened.error().message : "");
        return opened.isSuccess() ? opened.value() : nullptr;
    }
    // Counts the threads of this test process, so a difference between two calls shows threads
    // started or ended in between.
    static std::size_t threadCount() { return kestrevane::testing::threadsOf(::getpid()).size(); }
};

// Every frame of the colour films comes in order, 1/25 s apart, with the colour of its second.
TEST_F(VideoDecoding, FilmsDecodeToTheirColoursAtTheirTimes) {
    // A rate of 0 marks the film that states none: nominalFrameRate must then be 0, and the frame
    // durations are left unchecked. Its presentation times are still held to the 25 fps grid.
    const struct {
        const char* label;
        Film film;
        double rate;
    } films[] = {
        {"H.264 in MP4", Film::h264Mp4, 25},
        {"H.264 in MP4 with sound", Film::h264Mp4WithSound, 25},
        {"VP8 in WebM", Film::vp8Webm, 25},
        {"VP8 in WebM stating no rate", Film::vp8WebmWithoutRate, 0},
    };
    for (const auto& [label, which, rate] : films) {
        SCOPED_TRACE(label);
        auto source = openFilm(which);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->width(), 160);
        EXPECT_EQ(source->height(), 120);
        EXPECT_DOUBLE_EQ(source->nominalFrameRate(), rate);
        EXPECT_NEAR(source->duration(), 4, 0.05);
        std::uint64_t frames = 0;
        while (auto frame = source->nextFrame()) {
            SCOPED_TRACE("frame " + std::to_string(frame->index));
            EXPECT_EQ(frame->index, frames);
            // The expected time comes from the test's own counter, not from the frame's index:
            // frame 30 must be shown at 30 * 0.04 = 1.2 s.
            EXPECT_NEAR(frame->presentationTime, frames * 0.04, 0.001);
            if (rate > 0) {
                EXPECT_NEAR(frame->duration, 0.04, 0.001);
            }
            ASSERT_TRUE(frame->picture);
            const VideoPicture& picture = *frame->picture;
            ASSERT_EQ(picture.width, 160);
            ASSERT_EQ(picture.height, 120);
            ASSERT_GE(picture.stride, 160u);
            // Samples the centre and two opposite corners, each two pixels in from the edges of
            // the 160 x 120 picture. A shifted or badly strided picture is likely to show at the
            // far corner.
            for (auto [x, y] : {std::pair{2, 2}, std::pair{80, 60}, std::pair{157, 117}}) {
                const auto pixel = kestrevane::testing::colourOf(picture, x, y);
                // The colour is looked up by the time of the frame: frame 30 lies at 30 / 25.0 =
                // 1.2 s, within the film's second second. The comparison goes through looksLike
                // rather than demanding exact values.
                EXPECT_TRUE(kestrevane::testing::looksLike(pixel, kestrevane::testing::filmColourAt(frames / 25.0)))
                    << "at " << x << "," << y << ": b" << int(pixel.blue) << " g" << int(pixel.green) << " r"
                    << int(pixel.red);
                EXPECT_EQ(pixel.alpha, 255);
            }
            // Counted last, so that during the checks above the counter still equals the index of
            // the current frame.
            ++frames;
        }
        // Four seconds at 25 frames each. A decoder that drops the frames still queued at the end
        // of the film would fall short here.
        EXPECT_EQ(frames, 100u);
        EXPECT_EQ(source->status(), VideoFrameSource::Status::completed);
        // Asking again after the end must keep giving nothing, rather than starting over.
        EXPECT_FALSE(source->nextFrame());
    }
}

TEST_F(VideoDecoding, FileURLsWithEscapesNameLocalFiles) {
    // The space in the name is what forces escaping: the URLs carry %20, and opening them works
    // only if it is turned back into a space.
    const std::string path = dir_ + "/my cover.mp4";
    std::filesystem::copy_file(film(Film::h264Mp4), path);
    // Three spellings of one file: an empty host, the host "localhost", and whatever URL::fileURL
    // produces. As dir_ begins with a slash, the first has three slashes after "file:".
    for (const auto& name : {"file://" + dir_ + "/my%20cover.mp4", "file://localhost" + dir_ + "/my%20cover.mp4",
                             URL::fileURL(path).absoluteString()}) {
        SCOPED_TRACE(name);
        auto opened = VideoFrameSource::open(name);
        ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
        EXPECT_EQ(opened.value()->width(), 160);
    }
    // Also goes through the overload that takes a URL object, and reads a frame to show that the
    // source works beyond opening.
    auto byURL = VideoFrameSource::open(URL::fileURL(path));
    ASSERT_TRUE(byURL.isSuccess()) << byURL.error().message;
    EXPECT_TRUE(byURL.value()->nextFrame());
}

// Nothing it cannot play opens, each with the kind of failure it is; nothing is left running.
TEST_F(VideoDecoding, RefusesWhatItCannotPlay) {
    using Kind = VideoSourceError::Kind;
    // The files are written while this table is built, so they all exist before the first open.
    // The kinds separate what cannot be read at all, what is not a playable type or place, what
    // has no video track, and what is a film but broken.
    const struct {
        const char* label;
        std::string pathOrURL;
        Kind kind;
    } cases[] = {
        {"missing file", dir_ + "/absent.mp4", Kind::unreadable},
        {"a folder", dir_, Kind::unreadable},
        {"remote URL", "https://cdn.example.test/cover.mp4", Kind::unsupported},
        {"file URL on another host", "file://server/cover.mp4", Kind::unsupported},
        {"empty path", "", Kind::unsupported},
        {"not a video", write("cover.txt", dataFromString("plain text, nothing of a video in it")), Kind::unsupported},
        {"an empty file", write("empty.mp4", Data{}), Kind::unsupported},
        {"sound only", film(Film::soundOnlyMp4), Kind::noVideoTrack},
        {"cut inside its movie header", kestrevane::testing::cutFilmPath(Film::h264Mp4, 700), Kind::malformed},
        {"a movie header only", write("boxes.mp4", MovieFixtures::videoMovie(10, 25, 1)), Kind::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto opened = VideoFrameSource::open(c.pathOrURL);
        ASSERT_TRUE(opened.isFailure());
        // The kind is compared exactly, while of the message only its presence is checked, so its
        // wording may change freely.
        EXPECT_EQ(opened.error().kind, c.kind) << opened.error().message;
        EXPECT_FALSE(opened.error().message.empty());
    }
    // Checked once after all cases: a failed open that kept its source alive would leave the count
    // above zero.
    EXPECT_EQ(VideoFrameSource::liveSources(), 0u);
}

// Where a film's pictures (its "mdat" box) start, in bytes; 0 when not found.
std::size_t picturesStart(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("mdat");
    return at == std::string::npos ? 0 : at + 4;
}

// A file cut in the middle of its pictures plays what it has, then ends without looping
// back: the reading breaks off (`failed`) or ends early.
TEST_F(VideoDecoding, AFileCutInItsPicturesShowsWhatItHasThenEnds) {
    const std::size_t size = kestrevane::testing::filmSize(Film::h264Mp4);
    const std::size_t start = picturesStart(film(Film::h264Mp4));
    // Both checks guard the cut below: without a valid start inside the file, the halfway point
    // would not lie within the pictures.
    ASSERT_GT(start, 0u);
    ASSERT_LT(start, size);
    // Keeps everything before the pictures and half of their bytes. With a start of 1004 and a
    // size of 9004, the file is cut at 1004 + 4000 = 5004. The film can open because its movie
    // header comes before the pictures.
    auto opened = VideoFrameSource::open(kestrevane::testing::cutFilmPath(Film::h264Mp4, start + (size - start) / 2));
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto& source = *opened.value();
    std::uint64_t frames = 0;
    while (auto frame = source.nextFrame()) {
        ASSERT_TRUE(frame->picture);
        ++frames;
    }
    // Some frames must come out, but fewer than the film's full 100.
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 100u);
    // Either ending is accepted, a failure or a completed reading. Only a source that still claims
    // to be reading, or one that counts as cancelled without a cancel, is wrong.
    EXPECT_NE(source.status(), VideoFrameSource::Status::reading);
    EXPECT_NE(source.status(), VideoFrameSource::Status::cancelled);
}

// A reader on one thread, a cancel from another: the reader's next call ends it, however
// far the decoding got.
TEST_F(VideoDecoding, CancelFromAnotherThreadEndsTheReading) {
    auto source = openFilm(Film::h264Mp4);
    ASSERT_TRUE(source);
    // Both flags are atomic because the reader thread writes them while this thread looks at them.
    std::atomic<int> frames{0};
    std::atomic<bool> ended{false};
    // The lambda captures by reference, so the thread must be joined before source, frames and
    // ended go out of scope.
    std::thread reader([&] {
        while (source->nextFrame()) ++frames;
        ended = true;
    });
    while (frames < 3) std::this_thread::yield();
    // At least three frames have been read at this point, so the cancel meets a reading that is
    // under way and not one still starting.
    source->cancelReading();
    reader.join();
    EXPECT_TRUE(ended);
    // Reaching 100 would mean the film ran to its end before the cancel took effect.
    EXPECT_LT(frames, 100);
    EXPECT_EQ(source->status(), VideoFrameSource::Status::cancelled);
    EXPECT_FALSE(source->nextFrame());
}

// Pictures handed out stay valid after their source is gone; the source takes its pipeline
// and every thread it started with it.
TEST_F(VideoDecoding, PicturesOutliveTheirSourceWhichLeavesNoThreadBehind) {
    // GStreamer's own start (once per process) may keep what it made.
    openFilm(Film::h264Mp4);
    // The source returned by the call above is a temporary and is gone by the end of that
    // statement. This count therefore holds only threads that stay for the process, and is the
    // baseline for the check after the source is released.
    const std::size_t before = threadCount();
    std::shared_ptr<const VideoPicture> kept;
    {
        // The inner block ends the life of the source, and of each frame, before the counts are
        // taken. Only kept, which shares ownership of one picture, lasts beyond it.
        auto source = openFilm(Film::h264Mp4WithSound);
        ASSERT_TRUE(source);
        EXPECT_GT(threadCount(), before) << "a pipeline runs threads of its own";
        for (int i = 0; i < 30; ++i) {
            auto frame = source->nextFrame();
            ASSERT_TRUE(frame) << "frame " << i;
            if (i == 29) kept = frame->picture;
        }
    }
    EXPECT_EQ(VideoFrameSource::liveSources(), 0u);
    // Demands equality with the baseline, so a single thread left running by the pipeline fails
    // the test.
    EXPECT_EQ(threadCount(), before);
    ASSERT_TRUE(kept);
    // The kept picture is frame 29, shown at 29 * 0.04 = 1.16 s, so it must have the colour at
    // index 1. Reading its pixels here shows that they outlived the source.
    EXPECT_TRUE(kestrevane::testing::looksLike(kestrevane::testing::centreColourOf(*kept), kestrevane::testing::filmColours[1]));
}

// A reader holding pictures while the next waits in the sink leaves the decoder waiting; letting
// the source go still ends it at once, and the held pictures stay whole.
TEST_F(VideoDecoding, ASourceLetGoWhileItsReaderHoldsItsPicturesEndsAtOnce) {
    auto source = openFilm(Film::h264Mp4720p);
    ASSERT_TRUE(source);
    // Both frames stay in scope to the end of the test, so their pictures are still held when the
    // source is released.
    auto first = source->nextFrame();
    auto second = source->nextFrame();
    ASSERT_TRUE(first && second && first->picture && second->picture);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the decoder comes to wait
    // The release runs on another thread so that this one can time it. The source is captured by
    // reference, and reset drops the test's only pointer to it.
    auto released = std::async(std::launch::async, [&source] { source.reset(); });
    ASSERT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the source did not end";
    EXPECT_EQ(VideoFrameSource::liveSources(), 0u);
    EXPECT_EQ(second->picture->width, 1280);
    // Reads the very last pixel of the 1280 x 720 picture, which a buffer cut short or reused
    // would be likely to get wrong.
    EXPECT_EQ(kestrevane::testing::colourOf(*second->picture, 1279, 719).alpha, 255);
}

// ---- timing only (a build without a decoder) ----------------------------------------------------

class VideoTimingOnly : public ScratchFolder {
protected:
    void SetUp() override {
        // The counterpart of the check in VideoDecoding: backend() returns one name, so at most
        // one of the two fixtures runs its tests in a given build.
        if (std::string(VideoFrameSource::backend()) != "none") GTEST_SKIP() << "the build decodes video";
        ScratchFolder::SetUp();
    }
};

TEST_F(VideoTimingOnly, ReadsTheTrackAndEachFramesTimes) {
    // 48 samples on a clock of 600 ticks per second, each 25 ticks long: 600 / 25 = 24 frames per
    // second, two seconds in all.
    auto opened = VideoFrameSource::open(write("cover.mp4", MovieFixtures::videoMovie(48, 600, 25)));
    ASSERT_TRUE(opened.isSuccess()) << opened.error().message;
    auto& source = *opened.value();
    EXPECT_DOUBLE_EQ(source.nominalFrameRate(), 24.0);
    std::vector<VideoFrame> frames;
    while (auto frame = source.nextFrame()) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 48u);
    // The picture is null because nothing decodes here; only index, time and duration are filled
    // in.
    EXPECT_EQ(frames[0], (VideoFrame{0, 0.0, 25.0 / 600, nullptr}));
    // The last frame starts at 47 * 25 / 600, about 1.958 s. Checking it would reveal an error
    // that builds up over the frames.
    EXPECT_DOUBLE_EQ(frames[47].presentationTime, 47 * 25.0 / 600);
    EXPECT_EQ(source.status(), VideoFrameSource::Status::completed);
}

TEST_F(VideoTimingOnly, CancelStopsTheFramesAndUnknownRatesAreZero) {
    auto opened = VideoFrameSource::open(write("cover.mp4", MovieFixtures::videoMovie(10, 600, 25)));
    ASSERT_TRUE(opened.isSuccess());
    // Only one of the ten frames is read before the cancel, so the empty answer afterwards comes
    // from the cancel and not from the end of the film.
    ASSERT_TRUE(opened.value()->nextFrame());
    opened.value()->cancelReading();
    EXPECT_FALSE(opened.value()->nextFrame());
    EXPECT_EQ(opened.value()->status(), VideoFrameSource::Status::cancelled);

    // Samples of zero ticks give no rate to compute, and the source must report 0 for that instead
    // of dividing by zero.
    auto still = VideoFrameSource::open(write("still.mp4", MovieFixtures::videoMovie(10, 600, 0)));
    ASSERT_TRUE(still.isSuccess());
    EXPECT_EQ(still.value()->nominalFrameRate(), 0);
    EXPECT_EQ(VideoFrameSource::open(write("sound.mp4", MovieFixtures::soundOnlyMovie())).error().kind,
              VideoSourceError::Kind::noVideoTrack);
}

// ---- the MP4 header reader --------------------------------------------------------------------

// Builds MP4 boxes by hand: only the header boxes the reader reads, plus an "mdat".
class Mp4Writer {
public:
    // The size field counts itself and the type as well as the payload, hence the 8: a payload of
    // 12 bytes makes a box of size 20. Boxes nest by passing one box as the payload of another.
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
    // MP4 numbers are big-endian, so the highest byte goes first.
    static void u32(Data& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    static void u64(Data& out, std::uint64_t v) {
        u32(out, static_cast<std::uint32_t>(v >> 32));
        u32(out, static_cast<std::uint32_t>(v));
    }
    static void zeros(Data& out, std::size_t n) { out.insert(out.end(), n, 0); }

    // Writes "mvhd" and "mdhd", which share these first fields. Version 1 widens the two dates and
    // the duration to 64 bits, so 16 bytes are skipped before the timescale instead of 8. Version
    // 0 keeps only the low 32 bits of the duration.
    static Data timesHeader(const char* type, int version, std::uint32_t timescale, std::uint64_t duration) {
        Data p;
        // The version is the top byte and the flags are the low 24 bits, so version 1 is written
        // as 0x01000000.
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
        // Dates, track id, a reserved word and duration: 4 + 4 + 4 + 4 + 4 = 20 bytes in version
        // 0, and 8 + 8 + 4 + 4 + 8 = 32 in version 1.
        zeros(p, version == 1 ? 32 : 20);
        zeros(p, 52);
        // Width and height are 16.16 fixed-point numbers, so 320 is stored as 0x01400000.
        u32(p, static_cast<std::uint32_t>(width) << 16);
        u32(p, static_cast<std::uint32_t>(height) << 16);
        return box("tkhd", p);
    }
    // Nests the boxes as trak, mdia, minf, stbl, stts. The version argument reaches only "tkhd";
    // the "mdhd" is always version 0. The stts pairs are a sample count and the ticks each of
    // those samples lasts.
    static Data track(const char* handler, int tkhdVersion, int width, int height, std::uint32_t timescale,
                      std::uint64_t duration, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& stts) {
        Data hdlr;
        u32(hdlr, 0);
        u32(hdlr, 0);
        hdlr.insert(hdlr.end(), handler, handler + 4);
        // Twelve reserved bytes and the terminator of an empty handler name.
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
        // The "mdat" comes before the "moov", so a reader has to step over its 64 filler bytes to
        // reach the header. Since "moov" is last, shortening the file damages the header.
        return concat({box("ftyp", Data{'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}), box("mdat", Data(64, 0xAB)),
                       box("moov", moovPayload)});
    }
};

class Mp4MovieHeader : public ScratchFolder {
protected:
    // A 2 s movie: a sound track first, then 320 × 240 video of 48 frames at 24 fps.
    static Data coverMovie(int headerVersion = 0) {
        using W = Mp4Writer;
        // Each clock comes to the same two seconds: 2000 / 1000 for the movie, 88200 / 44100 for
        // sound and 1200 / 600 for video. The video samples agree, with (47 + 1) * 25 = 1200
        // ticks.
        return W::movie(W::concat({W::timesHeader("mvhd", headerVersion, 1000, 2000),
                                   W::track("soun", 0, 0, 0, 44100, 88200, {{86, 1024}}),
                                   W::track("vide", headerVersion, 320, 240, 600, 1200, {{47, 25}, {1, 25}})}));
    }
};

TEST_F(Mp4MovieHeader, ReadsTrackSizeDurationAndSampleTimes) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        auto read = Mp4Movie::read(write("cover.mp4", coverMovie(version)));
        ASSERT_TRUE(read.isSuccess()) << read.error().message;
        EXPECT_DOUBLE_EQ(read.value().durationSeconds(), 2.0);
        // The sound track is first in the file, so this finds the right track only by looking at
        // the handler type.
        const Mp4Movie::Track* video = read.value().firstVideoTrack();
        ASSERT_TRUE(video);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 240);
        EXPECT_EQ(video->sampleCount(), 48u);
        EXPECT_DOUBLE_EQ(video->durationSeconds(), 2.0);
        // The two entries have the same length per sample but must come back as stored, not merged
        // into one of 48.
        EXPECT_EQ(video->timeToSample, (std::vector<Mp4Movie::TimeToSample>{{47, 25}, {1, 25}}));
    }
}

TEST_F(Mp4MovieHeader, RefusesWhatItCannotRead) {
    using W = Mp4Writer;
    Data truncatedMoov = coverMovie();
    // Removes the last 40 bytes, all from "moov", whose size field then promises more than the
    // file holds.
    truncatedMoov.resize(truncatedMoov.size() - 40);
    // The inner box claims a size of 99 while its parent holds only 5 bytes, too few even for a
    // size and a type.
    Data damagedTrack = W::movie(W::concat({W::timesHeader("mvhd", 0, 1000, 2000), W::box("trak", Data{0, 0, 0, 99, 't'})}));
    const struct {
        const char* label;
        std::string path;
        VideoSourceError::Kind kind;
    } cases[] = {
        {"missing file", dir_ + "/absent.mp4", VideoSourceError::Kind::unreadable},
        {"a folder", dir_, VideoSourceError::Kind::unreadable},
        {"not a movie", write("cover.txt", dataFromString("plain text, no boxes")), VideoSourceError::Kind::unsupported},
        {"boxes without a movie header", write("nomoov.mp4", W::box("ftyp", dataFromString("isom"))),
         VideoSourceError::Kind::unsupported},
        {"truncated movie header", write("short.mp4", truncatedMoov), VideoSourceError::Kind::malformed},
        {"damaged track", write("damaged.mp4", damagedTrack), VideoSourceError::Kind::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto read = Mp4Movie::read(c.path);
        ASSERT_TRUE(read.isFailure());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
    }
    // For the header reader a movie without video is a success with no video track; it is
    // VideoFrameSource::open that turns this into noVideoTrack.
    auto soundOnly = Mp4Movie::read(write("sound.mp4", MovieFixtures::soundOnlyMovie()));
    ASSERT_TRUE(soundOnly.isSuccess());
    EXPECT_FALSE(soundOnly.value().firstVideoTrack());
}

} // namespace
