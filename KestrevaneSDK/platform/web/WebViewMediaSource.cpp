#include "KestrevaneSDK/platform/web/WebViewMediaSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>
#include <utility>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/RegularFile.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/UTType.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace {

std::string normalPath(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

std::string mediaTypeOf(const std::string& path) {
    const auto name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    return UTType::preferredMIMEType(name.substr(dot + 1)).value_or("application/octet-stream");
}

// ---- local files ---------------------------------------------------------------------------------

class FileMediaReader final : public MediaReader {
public:
    explicit FileMediaReader(std::string path) : state_(std::make_shared<State>()) { state_->path = std::move(path); }
    ~FileMediaReader() override = default;

    void read(std::uint64_t offset, std::size_t limit, Done done) override {
        DispatchQueue::global(DispatchQueue::QoS::userInteractive)
            .async([state = state_, offset, limit, done = std::move(done)] { done(state->read(offset, limit)); });
    }

private:
    // Read by one read at a time, on whatever thread runs it; the descriptor goes with the last
    // holder.
    struct State {
        std::string path;
        int descriptor = -1;
        std::uint64_t length = 0;
        ~State() {
            if (descriptor >= 0) ::close(descriptor);
        }
        MediaPiece read(std::uint64_t offset, std::size_t limit) {
            if (descriptor < 0) {
                // Never waits to open: what is not a regular file is missing at once.
                struct stat status {};
                descriptor = openRegularFile(path, &status);
                if (descriptor < 0) return MediaPiece::of(MediaPiece::Outcome::missing);
                length = static_cast<std::uint64_t>(status.st_size);
            }
            if (offset >= length) {
                auto piece = MediaPiece::of(MediaPiece::Outcome::end);
                piece.totalLength = length;
                return piece;
            }
            MediaPiece piece;
            piece.outcome = MediaPiece::Outcome::bytes;
            piece.offset = offset;
            piece.totalLength = length;
            piece.contentType = mediaTypeOf(path);
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit, length - offset));
            piece.bytes.resize(wanted);
            std::size_t done = 0;
            while (done < wanted) {
                const ssize_t got = ::pread(descriptor, piece.bytes.data() + done, wanted - done,
                                            static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            if (done == 0) return MediaPiece::of(MediaPiece::Outcome::failed);
            piece.bytes.resize(done);
            return piece;
        }
    };
    std::shared_ptr<State> state_;
};

// ---- a scheme's handler ---------------------------------------------------------------------------

// A "Content-Range" value "bytes <first>-<last>/<total or *>".
struct AnsweredRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> total;
};
std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
std::optional<AnsweredRange> answeredRange(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (!value.starts_with(unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = decimal(value.substr(0, dash));
    if (!first) return std::nullopt;
    AnsweredRange range{*first, std::nullopt};
    const auto total = value.substr(slash + 1);
    if (total != "*") {
        range.total = decimal(total);
        if (!range.total) return std::nullopt;
    }
    return range;
}

// What one reader has of its scheme's answers, on the main thread: the task under way, the
// bytes it sent from the offset read on that the server has not taken yet, and the read
// waiting for them. Bytes before that offset (an answer from the resource's start) are dropped
// as they come: no read will ask for them, so they are neither kept nor copied.
class SchemeStream : public std::enable_shared_from_this<SchemeStream> {
public:
    SchemeStream(std::weak_ptr<WebView> view, URL url) : view_(std::move(view)), url_(std::move(url)) {}

    void read(std::uint64_t offset, std::size_t limit, MediaReader::Done done) {
        waiting_ = Waiting{offset, limit, std::move(done)};
        // The answer under way goes on where it is, or from its start towards the offset.
        const bool continues = task_ && !failed_ && (offset == position_ || (whole_ && position_ < offset));
        if (!continues) {
            begin(offset);
            return;
        }
        dropBefore(offset);
        serve();
    }

    // The reader went: no more is asked of the handler.
    void cancel() {
        waiting_.reset();
        stopTask();
    }

    // What the task hands on (see Receiver below).
    void responded(std::uint64_t generation, const HTTPURLResponse& response) {
        if (generation != generation_) return;
        if (response.statusCode == 206) {
            const auto range = answeredRange(response.value("Content-Range").value_or(""));
            if (!range) return fail(generation, false);
            position_ = range->first;
            total_ = range->total;
        } else if (response.statusCode >= 200 && response.statusCode < 300) {
            position_ = 0;
            whole_ = true;
            total_ = response.expectedContentLength >= 0 ? std::optional<std::uint64_t>(response.expectedContentLength)
                                                          : std::nullopt;
        } else if (response.statusCode == 416) {
            // Nothing from the offset on: the resource ends before it (what the answer says of
            // its length is kept; any bytes it carries are not the resource's).
            pastTheEnd_ = true;
            if (const auto length = response.unsatisfiedRangeLength()) total_ = static_cast<std::uint64_t>(*length);
        } else {
            return fail(generation, response.statusCode == 404);
        }
        responded_ = true;
        contentType_ = response.value("Content-Type").value_or("");
        anyOrigin_ = response.value("Access-Control-Allow-Origin") == std::optional<std::string>("*");
    }
    void received(std::uint64_t generation, const Data& data) {
        if (generation != generation_ || !responded_ || pastTheEnd_ || data.empty()) return;
        receivedAny_ = true;
        // Nothing is kept before the offset read (everything before it was dropped already, so
        // these bytes come at `position_`).
        const std::size_t skipped =
            position_ < wanted_ ? static_cast<std::size_t>(std::min<std::uint64_t>(wanted_ - position_, data.size())) : 0;
        position_ += skipped;
        if (skipped == data.size()) return;
        if (skipped == 0) buffered_.push_back(data);
        else buffered_.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(skipped), data.end());
        serve();
    }
    void finished(std::uint64_t generation) {
        if (generation != generation_) return;
        ended_ = true;
        serve();
    }
    void fail(std::uint64_t generation, bool missing) {
        if (generation != generation_) return;
        failed_ = true;
        missing_ = missing;
        stopTask();
        serve();
    }

private:
    struct Waiting {
        std::uint64_t offset;
        std::size_t limit;
        MediaReader::Done done;
    };

    class Receiver final : public URLSchemeTask::Receiver {
    public:
        Receiver(std::weak_ptr<SchemeStream> stream, std::uint64_t generation)
            : stream_(std::move(stream)), generation_(generation) {}
        void taskDidReceiveResponse(const HTTPURLResponse& response) override {
            if (auto stream = stream_.lock()) stream->responded(generation_, response);
        }
        void taskDidReceiveData(const Data& data) override {
            if (auto stream = stream_.lock()) stream->received(generation_, data);
        }
        void taskDidFinish() override {
            if (auto stream = stream_.lock()) stream->finished(generation_);
        }
        void taskDidFail(const WebError&) override {
            if (auto stream = stream_.lock()) stream->fail(generation_, false);
        }
        void taskWasStopped() override {
            if (auto stream = stream_.lock()) stream->fail(generation_, false);
        }

    private:
        std::weak_ptr<SchemeStream> stream_;
        std::uint64_t generation_;
    };

    void begin(std::uint64_t offset) {
        stopTask();
        buffered_.clear();
        bufferedFrom_ = 0;
        responded_ = ended_ = failed_ = missing_ = whole_ = receivedAny_ = pastTheEnd_ = false;
        total_.reset();
        position_ = offset;
        wanted_ = offset;
        const auto generation = ++generation_;
        auto view = view_.lock();
        if (!view) return fail(generation, true);
        URLRequest request(url_);
        request.setValue("bytes=" + std::to_string(offset) + "-", "Range");
        auto task = view->engineStartSchemeTask(request, URLSchemeTask::Body::counted,
                                                std::make_shared<Receiver>(weak_from_this(), generation));
        if (!task) return fail(generation, true);
        // The handler may have answered inside the call.
        if (generation == generation_ && !failed_) task_ = std::move(task);
    }

    void stopTask() {
        auto task = std::exchange(task_, nullptr);
        ++generation_;
        if (!task || task->isComplete()) return;
        if (auto view = view_.lock()) view->engineStopSchemeTask(task);
    }

    // The next read is at `offset` (not before the first byte kept): the bytes kept before it
    // go (a read further on in an answer from the start), and so will those still to come.
    void dropBefore(std::uint64_t offset) {
        wanted_ = offset;
        while (!buffered_.empty() && position_ < wanted_) {
            const std::size_t left = buffered_.front().size() - bufferedFrom_;
            const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(left, wanted_ - position_));
            bufferedFrom_ += dropped;
            position_ += dropped;
            if (bufferedFrom_ == buffered_.front().size()) {
                buffered_.pop_front();
                bufferedFrom_ = 0;
            }
        }
    }

    // Hands the waiting read what it can have.
    void serve() {
        if (!waiting_) return;
        if (failed_) {
            auto done = std::move(waiting_->done);
            waiting_.reset();
            done(MediaPiece::of(missing_ ? MediaPiece::Outcome::missing : MediaPiece::Outcome::failed));
            return;
        }
        if (!buffered_.empty()) {
            MediaPiece piece;
            piece.outcome = MediaPiece::Outcome::bytes;
            piece.offset = position_;
            piece.totalLength = total_;
            piece.contentType = contentType_;
            piece.allowsAnyOrigin = anyOrigin_;
            // What is kept starts at the offset read (see `dropBefore`): at most what was asked.
            const std::size_t limit = waiting_->limit;
            while (!buffered_.empty() && piece.bytes.size() < limit) {
                auto& front = buffered_.front();
                const std::size_t frontSize = front.size();
                const std::size_t taken = std::min(frontSize - bufferedFrom_, limit - piece.bytes.size());
                if (piece.bytes.empty() && bufferedFrom_ == 0 && taken == frontSize) {
                    piece.bytes = std::move(front);
                } else {
                    piece.bytes.insert(piece.bytes.end(), front.begin() + static_cast<std::ptrdiff_t>(bufferedFrom_),
                                       front.begin() + static_cast<std::ptrdiff_t>(bufferedFrom_ + taken));
                }
                bufferedFrom_ += taken;
                if (bufferedFrom_ == frontSize) {
                    buffered_.pop_front();
                    bufferedFrom_ = 0;
                }
            }
            position_ += piece.bytes.size();
            auto done = std::move(waiting_->done);
            waiting_.reset();
            done(std::move(piece));
            return;
        }
        if (!ended_) return;
        // The task's answer is all here: the resource's end, or the end of a piece of it (the
        // next one is asked for where it ended).
        if (whole_ || !receivedAny_ || (total_ && position_ >= *total_)) {
            auto piece = MediaPiece::of(MediaPiece::Outcome::end);
            piece.totalLength = total_;
            auto done = std::move(waiting_->done);
            waiting_.reset();
            done(std::move(piece));
            return;
        }
        begin(waiting_->offset);
    }

    std::weak_ptr<WebView> view_;
    URL url_;
    std::shared_ptr<URLSchemeTask> task_;
    std::uint64_t generation_ = 0;
    std::uint64_t position_ = 0; // the offset of the first byte kept, or of the next one to come
    std::uint64_t wanted_ = 0;   // the offset read: bytes before it are dropped
    std::optional<std::uint64_t> total_;
    std::string contentType_;
    bool anyOrigin_ = false;
    bool responded_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool missing_ = false;
    bool whole_ = false;       // a 200: the resource from its start
    bool receivedAny_ = false; // the task sent bytes
    bool pastTheEnd_ = false;  // a 416: nothing from the offset on
    std::deque<Data> buffered_;
    std::size_t bufferedFrom_ = 0;
    std::optional<Waiting> waiting_;
};

class SchemeMediaReader final : public MediaReader {
public:
    SchemeMediaReader(std::weak_ptr<WebView> view, URL url)
        : stream_(std::make_shared<SchemeStream>(std::move(view), std::move(url))) {}
    ~SchemeMediaReader() override {
        MainQueue::shared().async([stream = stream_] { stream->cancel(); });
    }
    void read(std::uint64_t offset, std::size_t limit, Done done) override {
        MainQueue::shared().async([stream = stream_, offset, limit, done = std::move(done)]() mutable {
            stream->read(offset, limit, std::move(done));
        });
    }

private:
    std::shared_ptr<SchemeStream> stream_;
};

} // namespace

WebViewMediaSource::WebViewMediaSource(std::weak_ptr<WebView> view) : view_(std::move(view)) {}

void WebViewMediaSource::setReadableFiles(std::optional<std::string> folder, std::vector<std::string> files) {
    if (folder) folder = normalPath(*folder);
    for (auto& file : files) file = normalPath(file);
    std::lock_guard guard(mutex_);
    folder_ = std::move(folder);
    files_ = std::move(files);
}

std::optional<std::string> WebViewMediaSource::readableFile(const std::string& address) const {
    const auto url = URL::make(address);
    const auto path = url ? localPathOfFileURL(*url) : std::nullopt;
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    const std::string normal = normalPath(*path);
    std::optional<std::string> folder;
    bool listed = false;
    {
        std::lock_guard guard(mutex_);
        folder = folder_;
        listed = std::find(files_.begin(), files_.end(), normal) != files_.end();
    }
    if (listed) return normal;
    if (!folder || !pathIsWithin(normal, *folder) || normal == *folder) return std::nullopt;
    // Inside the folder once links are followed too.
    const auto resolved = resolvedPath(normal);
    const auto resolvedFolder = resolvedPath(*folder);
    if (!resolved || !resolvedFolder || !pathIsWithin(*resolved, *resolvedFolder)) return std::nullopt;
    return resolved;
}

std::shared_ptr<MediaReader> WebViewMediaSource::open(const std::string& path) {
    const auto address = removingPercentEncoding(path);
    if (!address || address->empty()) return nullptr;
    const auto url = URL::make(*address);
    if (!url || !url->scheme()) return nullptr;
    const auto scheme = *url->scheme();
    if (scheme == "file") {
        auto file = readableFile(*address);
        return file ? std::make_shared<FileMediaReader>(std::move(*file)) : nullptr;
    }
    if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") return nullptr;
    return std::make_shared<SchemeMediaReader>(view_, *url);
}

std::string WebViewMediaSource::pathOf(const std::string& address) {
    static const URLCharacterSet unreserved = URLCharacterSet::alphanumerics().inserting("-._~");
    if (auto encoded = addingPercentEncoding(address, unreserved)) return *encoded;
    // Not UTF-8: byte by byte.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : address) {
        if (c < 128 && unreserved.contains(static_cast<char>(c))) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return encoded;
}

} // namespace kestrevane::platform
