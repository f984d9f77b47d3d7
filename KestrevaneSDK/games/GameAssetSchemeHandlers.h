#pragma once
// The URL schemes through which a game page reads the files its user picked: "assets-image"
// (a file answered whole) and "assets-video" (a file streamed in 1 MiB chunks, or one piece of
// it when a range is asked). The address is the scheme prefix followed by the file's absolute
// path ("assets-image:///…/a.png"); the path is taken as written (no percent-decoding).
//
// Only regular files (no links) inside the picked-files folder (`NSFileManager::assetsCachePath`,
// resolved) are served; anything else, a path without a known MIME type, or a file that cannot
// be read fails the task (an error whose domain starts "Failed to fetch resource: "), so no
// request stays open. A served file gets status 200 with "Access-Control-Allow-Origin: *", its
// MIME type and its length as "Content-Length".
//
// Ranges ("assets-video" only). A request whose "Range" is "bytes=<first>-" or
// "bytes=<first>-<last>" (the unit in any case) gets one piece of the file from its first byte:
// status 206, "Content-Range: bytes <first>-<end>/<file's length>" and the piece's length as
// "Content-Length", where the piece is at most one chunk (1 MiB) and ends at the last byte
// asked for or the file's end, whichever comes first; a shorter piece than an open range asked
// for is how the file is read piece by piece (the next one is asked where this one ended). A
// first byte at or past the file's end gets 416 with "Content-Range: bytes */<length>" and no
// body. Any other "Range" (a suffix, several ranges, another unit, numbers that do not parse
// or fit) is answered as if none was given. So a player that reads a long film by ranges holds
// one piece of it at a time, and a seek reads from its offset.
//
// Files are read and freed off the main thread, which only hands the bytes to the task: an
// image is read whole on a background queue; a video piece is read on a background queue and
// its response, bytes and finish handed over in one main-queue item; a whole video is read one
// chunk at a time, each chunk handed over on the main queue before the next is read, so at
// most one chunk per stream is in memory, and no thread waits for the main queue meanwhile
// (however many streams wait for it, other background work still runs).
//
// A task the web view stops receives nothing more (the handlers remember stopped tasks by
// identity); the video handler logs "Add stopped task: " once per stopped task. A stream or
// piece whose handler has gone sends nothing more. Start and stop are called on the main
// thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"

namespace kestrevane {

class BaseSchemeHandler : public platform::URLSchemeHandler,
                          public std::enable_shared_from_this<BaseSchemeHandler> {
public:
    static constexpr std::size_t chunkSize = 1048576;

    /// The file path of an asset address: the text with every "assets-image://" and then
    /// every "assets-video://" removed.
    static std::string filePath(const std::string& address);
    /// The resolved path of a file the schemes may serve, or nothing (see above).
    static std::optional<std::string> servablePath(const std::string& path);
    /// The MIME type of the path's extension, or nothing.
    static std::optional<std::string> mimeType(const std::string& path);

    /// True once the web view stopped `task`.
    bool isStopped(const platform::URLSchemeTask& task) const;

    /// Forgets a task that ended.
    void forget(const platform::URLSchemeTask& task);

protected:
    /// Remembers the task as stopped; false when it was already.
    bool markStopped(const platform::URLSchemeTask& task);
    static void fail(platform::URLSchemeTask& task, const std::string& reason);

private:
    mutable std::mutex mutex_;
    std::set<std::uint64_t> stoppedTasks_;
};

class AssetsImageSchemeHandler final : public BaseSchemeHandler {
public:
    static constexpr const char* scheme = "assets-image";
    static std::shared_ptr<AssetsImageSchemeHandler> make() { return std::make_shared<AssetsImageSchemeHandler>(); }

    void webViewStart(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void webViewStop(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
};

class AssetsVideoSchemeHandler final : public BaseSchemeHandler {
public:
    static constexpr const char* scheme = "assets-video";
    static std::shared_ptr<AssetsVideoSchemeHandler> make() { return std::make_shared<AssetsVideoSchemeHandler>(); }

    void webViewStart(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void webViewStop(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

private:
    static void servePiece(const std::weak_ptr<BaseSchemeHandler>& weak,
                           const std::shared_ptr<platform::URLSchemeTask>& task, std::uint64_t first,
                           std::optional<std::uint64_t> last);
    // A whole file, streamed: the film is opened (then each chunk read) on a background
    // queue and handed to the task on the main queue, and only then is the next chunk read.
    struct Stream;
    static void streamFile(const std::weak_ptr<BaseSchemeHandler>& weak,
                           const std::shared_ptr<platform::URLSchemeTask>& task);
    static void readNext(std::shared_ptr<Stream> stream);
    static void handOver(std::shared_ptr<Stream> stream, std::function<void(Stream&)> call, bool more);
};

} // namespace kestrevane
