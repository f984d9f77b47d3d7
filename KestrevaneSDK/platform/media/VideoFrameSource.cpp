/*
 * Resolves a URL or a text to a local file path and hands it to the backend's openFile. Both open
 * overloads go through localVideoPath first, so anything not local fails as unsupported before a
 * file is touched.
 */
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"

namespace kestrevane::platform {

namespace {

using PathResult = Result<std::string, VideoSourceError>;

PathResult notLocal(const std::string& what) {
    return PathResult::failure({VideoSourceError::Kind::unsupported, "only local files can be read: " + what});
}

} // namespace

// One count for the whole process, atomic so that liveSources can read it from any thread.
std::atomic<std::size_t> VideoFrameSource::live_{0};

Result<std::string, VideoSourceError> localVideoPath(const URL& url) {
    const auto host = url.host();
    // A missing or empty host and "localhost" all mean this machine; any other host is refused,
    // even with the file scheme.
    if (!url.isFileURL() || (host && !host->empty() && *host != "localhost") || url.path().empty()) {
        return notLocal(url.absoluteString());
    }
    return PathResult::success(url.path());
}

Result<std::string, VideoSourceError> localVideoPath(const std::string& pathOrURL) {
    if (pathOrURL.empty()) return notLocal("an empty path");
    // Text without "://" is taken as a path unchanged; whether the file exists is not checked
    // here.
    if (pathOrURL.find("://") == std::string::npos) return PathResult::success(pathOrURL);
    const auto url = URL::make(pathOrURL);
    if (!url) return notLocal(pathOrURL);
    return localVideoPath(*url);
}

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::open(const URL& url) {
    auto path = localVideoPath(url);
    if (path.isFailure()) return Result<std::shared_ptr<VideoFrameSource>, VideoSourceError>::failure(path.error());
    return openFile(path.value());
}

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::open(const std::string& pathOrURL) {
    auto path = localVideoPath(pathOrURL);
    if (path.isFailure()) return Result<std::shared_ptr<VideoFrameSource>, VideoSourceError>::failure(path.error());
    return openFile(path.value());
}

} // namespace kestrevane::platform
