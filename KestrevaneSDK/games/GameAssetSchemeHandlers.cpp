/*
 * Answers a web view's requests for assets-image and assets-video addresses with files from the
 * assets cache folder. Files are checked, opened and read on background queues, while the calls
 * that answer a task are made on the main queue. An image goes out whole, a video as one ranged
 * piece or as a stream that alternates between reading a chunk and handing it over. The
 * identifiers of stopped tasks are shared between the queues under a mutex, looked up before a
 * task is answered and erased when its work ends.
 */
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/RegularFile.h"
#include "KestrevaneSDK/platform/foundation/UTType.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/LoopbackHTTPHead.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

constexpr const char* kImagePrefix = "assets-image://";
constexpr const char* kVideoPrefix = "assets-video://";

// The search resumes where the part was cut out, so one that followed it directly is found too.
// The part must not be empty: an empty one is found again and again without shortening the text,
// and the loop would not end.
void removeEvery(std::string& text, const std::string& part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// Resolves links and ".." steps. It gives nothing when some part of the path does not exist.
std::optional<std::string> realPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

platform::HTTPURLResponse assetResponse(const platform::URLRequest& request, const std::string& mime,
                                        std::uint64_t length) {
    platform::HTTPHeaders headers;
    headers.setValue("*", "Access-Control-Allow-Origin");
    headers.setValue(mime, "Content-Type");
    headers.setValue(std::to_string(length), "Content-Length");
    return platform::HTTPURLResponse::make(request.url, 200, std::move(headers));
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

} // namespace

// ---- shared ---------------------------------------------------------------------------------

std::string BaseSchemeHandler::filePath(const std::string& address) {
    std::string path = address;
    removeEvery(path, kImagePrefix);
    removeEvery(path, kVideoPrefix);
    return path;
}

std::optional<std::string> BaseSchemeHandler::servablePath(const std::string& path) {
    struct stat status {};
    // The file itself, not what a link points at.
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // lstat looks only at the last component, so a linked parent folder could still lead
    // elsewhere. Both paths are resolved before they are compared; the cache folder too, as its
    // own path may run through a link and would then not match.
    const auto folder = realPathOf(NSFileManager::assetsCachePath());
    const auto file = realPathOf(path);
    // The added slash keeps out siblings that share the beginning of the name: with the folder
    // "/c/assets", the file "/c/assets-old/x.png" is refused.
    if (!folder || !file || !file->starts_with(*folder + "/")) return std::nullopt;
    return file;
}

std::optional<std::string> BaseSchemeHandler::mimeType(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // The dot must belong to the file name and have something after it: "/a.b/film" and "/a/film."
    // both give nothing, while "/a/film.x.mp4" is looked up as "mp4".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return std::nullopt;
    return platform::UTType::preferredMIMEType(path.substr(dot + 1));
}

bool BaseSchemeHandler::isStopped(const platform::URLSchemeTask& task) const {
    std::lock_guard lock(mutex_);
    return stoppedTasks_.count(task.identifier()) != 0;
}

bool BaseSchemeHandler::markStopped(const platform::URLSchemeTask& task) {
    std::lock_guard lock(mutex_);
    return stoppedTasks_.insert(task.identifier()).second;
}

// Called when the work on a task ends, stopped or not; without it the identifiers of stopped tasks
// would pile up.
void BaseSchemeHandler::forget(const platform::URLSchemeTask& task) {
    std::lock_guard lock(mutex_);
    stoppedTasks_.erase(task.identifier());
}

void BaseSchemeHandler::fail(platform::URLSchemeTask& task, const std::string& reason) {
    task.didFailWithError(platform::WebError{"Failed to fetch resource: " + reason, 0, reason});
}

// ---- images -----------------------------------------------------------------------------------

void AssetsImageSchemeHandler::webViewStart(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    std::weak_ptr<BaseSchemeHandler> weak = weak_from_this();
    // The path is taken here and the handler held weakly, so the background block needs no live
    // handler to read the file.
    const std::string path = filePath(task->request().url.absoluteString());
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::userInitiated).async([weak, task, path] {
        std::optional<std::string> reason;
        std::optional<std::string> mime;
        auto bytes = std::make_shared<Data>();
        auto file = servablePath(path);
        // The first check that fails names the reason, and the later ones are then not tried.
        if (!file) {
            reason = "not a picked file";
        } else if (!(mime = mimeType(path))) {
            reason = "no MIME type";
        } else if (std::unique_ptr<std::FILE, FileCloser> handle{platform::openRegularFileStream(*file)}; !handle) {
            reason = "unreadable";
        } else {
            struct stat status {};
            // The size only saves reallocations. The loop below reads to the end whatever it says,
            // and Content-Length is taken from the bytes really read.
            if (::fstat(::fileno(handle.get()), &status) == 0 && status.st_size > 0)
                bytes->reserve(static_cast<std::size_t>(status.st_size));
            std::uint8_t block[65536];
            for (std::size_t read; (read = std::fread(block, 1, sizeof block, handle.get())) > 0;)
                bytes->insert(bytes->end(), block, block + read);
            // fread returns 0 both at the end of the file and on an error, so a broken read has to
            // be told apart here or it would pass for a shorter image.
            if (std::ferror(handle.get())) reason = "unreadable";
        }
        // The main queue only hands the bytes over; they are freed back off the main queue.
        platform::MainQueue::shared().async([weak, task, reason, mime, bytes]() mutable {
            if (auto self = weak.lock()) {
                // Looked up before forget erases the entry. Response, bytes and finish then follow
                // within one main-queue item, so no other item of that queue can come between
                // them.
                const bool stopped = self->isStopped(*task);
                self->forget(*task);
                if (!stopped && reason) fail(*task, *reason);
                if (!stopped && !reason) {
                    task->didReceive(assetResponse(task->request(), *mime, bytes->size()));
                    task->didReceive(*bytes);
                    task->didFinish();
                }
            }
            // The move leaves this closure without a reference. Had it been copied, the main queue
            // could hold the last one and free the bytes itself.
            platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async(
                [bytes = std::move(bytes)] { (void)bytes; });
        });
    });
}

void AssetsImageSchemeHandler::webViewStop(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    // A read already under way is not interrupted; its result is dropped when the main-queue item
    // finds the mark.
    markStopped(*task);
}

// ---- videos -----------------------------------------------------------------------------------

namespace {

// A picked film opened for reading, or why it cannot be.
struct OpenedFilm {
    std::unique_ptr<std::FILE, FileCloser> handle;
    std::string mime;
    std::uint64_t length = 0;
    std::string failure; // empty when opened
};

// Returns either an open handle with type and length or a failure text, never both, so callers may
// test either one. It touches the disk and is called from background queues only.
OpenedFilm openFilm(const platform::URLRequest& request, const char* scheme) {
    OpenedFilm film;
    const std::string path = BaseSchemeHandler::filePath(request.url.absoluteString());
    const bool videoScheme = request.url.scheme() && *request.url.scheme() == scheme;
    auto file = videoScheme ? BaseSchemeHandler::servablePath(path) : std::nullopt;
    auto mime = file ? BaseSchemeHandler::mimeType(path) : std::nullopt;
    // Opened only if it is still a regular file, without waiting on what it may have become.
    film.handle.reset(mime ? platform::openRegularFileStream(*file) : nullptr);
    struct stat status {};
    if (!film.handle || ::fstat(::fileno(film.handle.get()), &status) != 0 || status.st_size < 0) {
        film.handle.reset();
        // Asked in the same order as the checks above, so the text names the first one that
        // failed.
        film.failure = !videoScheme ? "not an assets-video address"
                       : !file      ? "not a picked file"
                       : !mime      ? "no MIME type"
                                    : "unreadable";
        return film;
    }
    film.mime = *mime;
    film.length = static_cast<std::uint64_t>(status.st_size);
    return film;
}

// Up to `count` bytes of the file from `offset` (fewer where it ends sooner); nothing when it
// cannot be read there.
std::optional<Data> readAt(std::FILE* file, std::uint64_t offset, std::size_t count) {
    Data bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(::fileno(file), bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

void AssetsVideoSchemeHandler::webViewStart(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    std::weak_ptr<BaseSchemeHandler> weak = weak_from_this();
    // A range the handler does not take (another unit, a suffix, several ranges, numbers that
    // do not parse or do not fit) is answered as a request without one: the whole file.
    const auto rangeText = task->request().value("Range");
    // A ranged request is answered with one piece at the higher priority; a whole film runs at
    // background priority through streamFile.
    if (const auto range = rangeText ? platform::parseRange(*rangeText) : std::nullopt) {
        platform::DispatchQueue::global(platform::DispatchQueue::QoS::userInitiated).async([weak, task, range = *range] {
            servePiece(weak, task, range.first, range.last);
        });
        return;
    }
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async([weak, task] {
        streamFile(weak, task);
    });
}

void AssetsVideoSchemeHandler::webViewStop(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    // A repeated stop for the same task is neither logged nor marked again.
    if (isStopped(*task)) return;
    logMessage(KSVLogLevel::reader, "Add stopped task: " + task->request().url.absoluteString(), "webView(_:stop:)",
               __LINE__);
    markStopped(*task);
}

// Answers one range with a single piece. By the time the main queue gets the result, either
// failure has a text or response is set, which is why the response can be used there without a
// further test.
void AssetsVideoSchemeHandler::servePiece(const std::weak_ptr<BaseSchemeHandler>& weak,
                                          const std::shared_ptr<platform::URLSchemeTask>& task, std::uint64_t first,
                                          std::optional<std::uint64_t> last) {
    const auto& request = task->request();
    auto film = openFilm(request, scheme);
    std::optional<platform::HTTPURLResponse> response;
    auto bytes = std::make_shared<Data>();
    std::string failure = film.failure;
    // This branch also guards the arithmetic below: past it, first is less than the length, so the
    // subtraction cannot wrap and room is at least 1. An empty film always ends here.
    if (failure.empty() && first >= film.length) {
        platform::HTTPHeaders headers;
        headers.setValue("*", "Access-Control-Allow-Origin");
        headers.setValue(film.mime, "Content-Type");
        headers.setValue("bytes */" + std::to_string(film.length), "Content-Range");
        headers.setValue("0", "Content-Length");
        response = platform::HTTPURLResponse::make(request.url, 416, std::move(headers));
    } else if (failure.empty()) {
        // At most one chunk from the first byte asked for, and never past the last one.
        const std::uint64_t room = std::min<std::uint64_t>(film.length - first, chunkSize);
        // (The count to the last byte, less one: the count itself may not fit.)
        const std::uint64_t wanted = last ? std::min<std::uint64_t>(room - 1, *last - first) + 1 : room;
        // An empty result means that the file has become shorter since it was opened, and counts
        // as a failure.
        if (auto read = readAt(film.handle.get(), first, static_cast<std::size_t>(wanted)); read && !read->empty()) {
            *bytes = std::move(*read);
            platform::HTTPHeaders headers;
            headers.setValue("*", "Access-Control-Allow-Origin");
            headers.setValue(film.mime, "Content-Type");
            headers.setValue(std::to_string(bytes->size()), "Content-Length");
            // Built from the bytes really read, so a short read still states a true range. The
            // last position is inclusive, hence the -1: 100 bytes from 100 give "bytes
            // 100-199/1000".
            headers.setValue("bytes " + std::to_string(first) + "-" + std::to_string(first + bytes->size() - 1) + "/" +
                                 std::to_string(film.length),
                             "Content-Range");
            response = platform::HTTPURLResponse::make(request.url, 206, std::move(headers));
        } else {
            failure = "unreadable";
        }
    }
    // Closed here, on the background queue, before the main queue is involved.
    film.handle.reset();
    // The whole answer in one main-queue item; the bytes are freed back off the main queue.
    platform::MainQueue::shared().async([weak, task, failure, response, bytes]() mutable {
        if (auto self = weak.lock()) {
            const bool stopped = self->isStopped(*task);
            self->forget(*task);
            if (!stopped && !failure.empty()) fail(*task, failure);
            if (!stopped && failure.empty()) {
                task->didReceive(*response);
                // Empty only for the 416 answer, which has headers and no body.
                if (!bytes->empty()) task->didReceive(*bytes);
                task->didFinish();
            }
        }
        platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async(
            [bytes = std::move(bytes)] { (void)bytes; });
    });
}

// A whole-file stream: its task, the film (closed by the last holder, off the main queue),
// where the next chunk starts and the chunk the task is being handed.
struct AssetsVideoSchemeHandler::Stream {
    std::weak_ptr<BaseSchemeHandler> handler;
    std::shared_ptr<platform::URLSchemeTask> task;
    std::FILE* film = nullptr;
    std::uint64_t offset = 0;
    Data chunk;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { close(); }
    // May be called twice: the pointer is cleared, so the destructor does nothing after an early
    // close.
    void close() {
        if (film) std::fclose(film);
        film = nullptr;
    }
};

// Starts the cycle: the response goes out on the main queue, readNext fetches a chunk in the
// background, handOver delivers it and schedules the next read. The Stream is moved from one stage
// to the next, so only one of them uses it at a time and it needs no lock.
void AssetsVideoSchemeHandler::streamFile(const std::weak_ptr<BaseSchemeHandler>& weak,
                                          const std::shared_ptr<platform::URLSchemeTask>& task) {
    auto stream = std::make_shared<Stream>();
    stream->handler = weak;
    stream->task = task;
    auto opened = openFilm(task->request(), scheme);
    if (!opened.handle) {
        handOver(std::move(stream), [reason = opened.failure](Stream& s) { fail(*s.task, reason); }, false);
        return;
    }
    // Ownership passes to the Stream, whose destructor now closes the film on every way out.
    stream->film = opened.handle.release();
    const auto response = assetResponse(task->request(), opened.mime, opened.length);
    handOver(std::move(stream), [response](Stream& s) { s.task->didReceive(response); }, true);
}

void AssetsVideoSchemeHandler::readNext(std::shared_ptr<Stream> stream) {
    auto self = stream->handler.lock();
    // Ends the cycle without another trip to the main queue. The stream is released on this
    // background queue, which also closes the film.
    if (!self || self->isStopped(*stream->task)) {
        if (self) self->forget(*stream->task);
        return;
    }
    // Let go before the read, so that the handler is not kept alive for as long as the disk takes.
    self.reset();
    auto read = readAt(stream->film, stream->offset, chunkSize);
    if (!read) {
        stream->close();
        handOver(std::move(stream), [](Stream& s) { fail(*s.task, "unreadable"); }, false);
    } else if (read->empty()) {
        stream->close();
        handOver(std::move(stream), [](Stream& s) { s.task->didFinish(); }, false);
    } else {
        // Advanced by what was read and not by the chunk size, so a short read leaves no gap.
        stream->offset += read->size();
        stream->chunk = std::move(*read);
        handOver(std::move(stream), [](Stream& s) { s.task->didReceive(s.chunk); }, true);
    }
}

// Runs one call on the task on the main queue, provided the handler still exists and the task is
// not stopped. The flag more tells whether another read should follow; the calls that finish or
// fail the task pass false.
void AssetsVideoSchemeHandler::handOver(std::shared_ptr<Stream> stream, std::function<void(Stream&)> call, bool more) {
    platform::MainQueue::shared().async([stream = std::move(stream), call = std::move(call), more]() mutable {
        auto self = stream->handler.lock();
        const bool alive = self && !self->isStopped(*stream->task);
        if (alive) call(*stream);
        if (alive && more) {
            // The next chunk is read only now that the task took this one.
            platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async(
                [stream = std::move(stream)]() mutable { readNext(std::move(stream)); });
            // The stream has been moved away by now, so the lines below must not be reached: they
            // would go through an empty pointer.
            return;
        }
        // Reached when the task was stopped or has had its last call, so its entry is no longer
        // needed.
        if (self) self->forget(*stream->task);
        // The film is closed and the chunk freed off the main queue.
        platform::DispatchQueue::global(platform::DispatchQueue::QoS::background).async(
            [stream = std::move(stream)] { (void)stream; });
    });
}

} // namespace kestrevane
