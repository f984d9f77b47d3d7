#include "KestrevaneSDK/platform/media/VideoFrameSource.h"

namespace kestrevane::platform {

namespace {

using OpenResult = Result<std::shared_ptr<VideoFrameSource>, VideoSourceError>;

OpenResult unsupported(const std::string& what) {
    return OpenResult::failure({VideoSourceError::Kind::unsupported, "only local files can be read: " + what});
}

OpenResult openPath(const std::string& path) {
    auto movie = Mp4Movie::read(path);
    if (movie.isFailure()) return OpenResult::failure(movie.error());
    const Mp4Movie::Track* video = movie.value().firstVideoTrack();
    if (!video) {
        return OpenResult::failure({VideoSourceError::Kind::noVideoTrack, "the movie has no video track: " + path});
    }
    Mp4Movie::Track track = *video;
    return OpenResult::success(std::make_shared<VideoFrameSource>(std::move(movie.value()), std::move(track)));
}

} // namespace

VideoFrameSource::VideoFrameSource(Mp4Movie movie, Mp4Movie::Track track)
    : movie_(std::move(movie)), track_(std::move(track)) {}

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::open(const URL& url) {
    const auto host = url.host();
    if (!url.isFileURL() || (host && !host->empty() && *host != "localhost") || url.path().empty()) {
        return unsupported(url.absoluteString());
    }
    return openPath(url.path());
}

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::open(const std::string& pathOrURL) {
    if (pathOrURL.find("://") == std::string::npos) return openPath(pathOrURL);
    const auto url = URL::make(pathOrURL);
    if (!url) return unsupported(pathOrURL);
    return open(*url);
}

double VideoFrameSource::duration() const {
    const double movie = movie_.durationSeconds();
    return movie > 0 ? movie : track_.durationSeconds();
}

double VideoFrameSource::nominalFrameRate() const {
    const double seconds = track_.durationSeconds();
    const auto frames = track_.sampleCount();
    return seconds > 0 && frames > 0 ? static_cast<double>(frames) / seconds : 0;
}

std::optional<VideoFrame> VideoFrameSource::nextFrame() {
    std::lock_guard lock(mutex_);
    if (status_ != Status::reading) return std::nullopt;
    while (entry_ < track_.timeToSample.size() && inEntry_ >= track_.timeToSample[entry_].sampleCount) {
        ++entry_;
        inEntry_ = 0;
    }
    if (entry_ >= track_.timeToSample.size() || track_.mediaTimescale == 0) {
        status_ = Status::completed;
        return std::nullopt;
    }
    const std::uint32_t delta = track_.timeToSample[entry_].sampleDelta;
    const double scale = track_.mediaTimescale;
    VideoFrame frame{nextIndex_, static_cast<double>(nextTime_) / scale, delta / scale};
    ++inEntry_;
    ++nextIndex_;
    nextTime_ += delta;
    return frame;
}

void VideoFrameSource::cancelReading() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::reading) status_ = Status::cancelled;
}

VideoFrameSource::Status VideoFrameSource::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

} // namespace kestrevane::platform
