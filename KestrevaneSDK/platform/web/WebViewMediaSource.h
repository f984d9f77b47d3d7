#pragma once
// The media one web view's page plays, as the loopback media server serves it (see
// LoopbackMediaServer.h) to an engine whose player takes only http(s) addresses. Below the
// page's site, a path is the address the page's media element named, percent-encoded whole
// (`pathOf`), and stands for what that address gives the page:
// - a "file" address: the local file, when the page's load lets the page read it (below the
//   load's folder, or one of the files the load lists; `setReadableFiles`, the same files as
//   the page's other reads). Any other file, a file behind a symbolic link that leads outside
//   them, or one that is not a regular file (a FIFO, a device, a folder) is missing, and found
//   so at once: opening a file never waits. Read off the main thread.
// - an address of a scheme the view's configuration has a handler for: the handler answers it
//   as it answers the page, one task per piece the server asks for, made by the web view as
//   its engine makes them (so the handler's own rules of what it serves hold). The task asks
//   "Range: bytes=<offset>-"; a handler's 206 ("Content-Range: bytes <first>-<last>/<total or
//   *>") gives the piece at its first byte (a piece that ends before the resource does is
//   followed by a task for the next one, asked where it ended, when the server reads on), a
//   200 the resource from its start, and the answer's "Content-Type" and
//   "Access-Control-Allow-Origin: *" go with it. Of an answer from the start, the bytes before
//   the offset read are dropped as they come (neither kept nor copied). A failed task (or an
//   answer of 400 or more) fails the read (a 404, or an address without a handler, is
//   missing). What the handler sends from the offset on is held until the server takes it: a
//   handler that answers ranges a piece at a time keeps what a film holds here to about one
//   piece, whatever its length. Main thread, as the web view runs its handlers; a reader let go
//   stops its task.
// - anything else is missing.
// The source holds the view weakly: once the view is gone every address is missing.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"

namespace kestrevane::platform {

class WebView;

class WebViewMediaSource final : public MediaSource {
public:
    explicit WebViewMediaSource(std::weak_ptr<WebView> view);

    /// The local files the page may play from now on: every file below `folder` (when given)
    /// and the files `files` names (absolute paths). Any thread.
    void setReadableFiles(std::optional<std::string> folder, std::vector<std::string> files);

    std::shared_ptr<MediaReader> open(const std::string& path) override;

    /// The path below a site that stands for `address` (every byte but letters, digits and
    /// "-._~" percent-encoded, as a script's encodeURIComponent writes it).
    static std::string pathOf(const std::string& address);

private:
    /// The local file `address` names when the page may read it, resolved.
    std::optional<std::string> readableFile(const std::string& address) const;

    std::weak_ptr<WebView> view_;
    mutable std::mutex mutex_;
    std::optional<std::string> folder_;
    std::vector<std::string> files_;
};

} // namespace kestrevane::platform
