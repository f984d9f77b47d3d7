// The video-frame source of a build without a video decoder: MP4/QuickTime movies read from
// their boxes, each frame's timing from the track's sample durations, no picture.
#include <mutex>

#include "KestrevaneSDK/platform/media/Mp4Movie.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"

namespace kestrevane::platform {

// Walks the track's run-length list of sample durations, one sample per nextFrame call. One mutex
// guards the cursor and the status, so cancel and status may come from another thread during a
// read; movie_ and track_ are only read after construction and need no lock.
class VideoFrameSource::Reader {
public:
    Reader(Mp4Movie movie, Mp4Movie::Track track) : movie_(std::move(movie)), track_(std::move(track)) {}

    int width() const { return track_.width; }
    int height() const { return track_.height; }

    double duration() const {
        const double movie = movie_.durationSeconds();
        // A movie duration of zero or less falls back to the track's.
        return movie > 0 ? movie : track_.durationSeconds();
    }

    // Frame count over track duration.
    double nominalFrameRate() const {
        const double seconds = track_.durationSeconds();
        const auto frames = track_.sampleCount();
        // 300 samples over 10 seconds give 30; an empty track or a zero duration gives 0 instead
        // of a division by zero.
        return seconds > 0 && frames > 0 ? static_cast<double>(frames) / seconds : 0;
    }

    std::optional<VideoFrame> nextFrame() {
        std::lock_guard lock(mutex_);
        if (status_ != Status::reading) return std::nullopt;
        // A loop, because an entry may hold zero samples. With entries of 2 and 3 samples, the
        // third call finds inEntry_ at 2, moves to the second entry and counts from 0 again.
        while (entry_ < track_.timeToSample.size() && inEntry_ >= track_.timeToSample[entry_].sampleCount) {
            ++entry_;
            inEntry_ = 0;
        }
        // A zero time scale ends the reading too, before it could become a divisor below.
        if (entry_ >= track_.timeToSample.size() || track_.mediaTimescale == 0) {
            status_ = Status::completed;
            return std::nullopt;
        }
        const std::uint32_t delta = track_.timeToSample[entry_].sampleDelta;
        const double scale = track_.mediaTimescale;
        // Time is summed in whole units and divided only here, so rounding errors do not add up.
        // With a scale of 600 and deltas of 20, the fourth frame has index 3 and time 60 / 600 =
        // 0.1 s.
        VideoFrame frame{nextIndex_, static_cast<double>(nextTime_) / scale, delta / scale, nullptr};
        ++inEntry_;
        ++nextIndex_;
        nextTime_ += delta;
        return frame;
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        // A completed read keeps its status.
        if (status_ == Status::reading) status_ = Status::cancelled;
    }

    Status status() const {
        std::lock_guard lock(mutex_);
        return status_;
    }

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

const char* VideoFrameSource::backend() { return "none"; }

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::openFile(const std::string& path) {
    using OpenResult = Result<std::shared_ptr<VideoFrameSource>, VideoSourceError>;
    auto movie = Mp4Movie::read(path);
    if (movie.isFailure()) return OpenResult::failure(movie.error());
    const Mp4Movie::Track* video = movie.value().firstVideoTrack();
    if (!video) {
        return OpenResult::failure({VideoSourceError::Kind::noVideoTrack, "the movie has no video track: " + path});
    }
    // Copied first, because the pointer comes from the movie, which is moved away below.
    Mp4Movie::Track track = *video;
    return OpenResult::success(
        std::make_shared<VideoFrameSource>(std::make_unique<Reader>(std::move(movie.value()), std::move(track))));
}

VideoFrameSource::VideoFrameSource(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) { ++live_; }
VideoFrameSource::~VideoFrameSource() { --live_; }

int VideoFrameSource::width() const { return reader_->width(); }
int VideoFrameSource::height() const { return reader_->height(); }
double VideoFrameSource::duration() const { return reader_->duration(); }
double VideoFrameSource::nominalFrameRate() const { return reader_->nominalFrameRate(); }
std::optional<VideoFrame> VideoFrameSource::nextFrame() { return reader_->nextFrame(); }
void VideoFrameSource::cancelReading() { reader_->cancel(); }
VideoFrameSource::Status VideoFrameSource::status() const { return reader_->status(); }

} // namespace kestrevane::platform
