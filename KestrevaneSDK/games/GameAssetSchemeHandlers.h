#pragma once
// The URL schemes through which a game page reads the files its user picked: "assets-image"
// (a file answered whole) and "assets-video" (a file streamed in 1 MiB chunks). The address is
// the scheme prefix followed by the file's absolute path ("assets-image:///…/a.png"); the path
// is taken as written (no percent-decoding).
//
// Only regular files (no links) inside the picked-files folder (`NSFileManager::assetsCachePath`,
// resolved) are served; anything else, a path without a known MIME type, or a file that cannot
// be read fails the task (an error whose domain starts "Failed to fetch resource: "), so no
// request stays open. A served file gets status 200 with "Access-Control-Allow-Origin: *", its
// MIME type and its length as "Content-Length".
//
// Files are read and freed off the main thread, which only hands the bytes to the task: an
// image is read whole on a background queue; a video is read one chunk at a time, each chunk
// handed over on the main queue before the next is read, so at most one chunk per stream is
// in memory.
//
// A task the web view stops receives nothing more (the handlers remember stopped tasks by
// identity); the video handler logs "Add stopped task: " once per stopped task. A stream whose
// handler has gone sends nothing more. Start and stop are called on the main thread.
#include <cstdint>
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
    static void streamFile(const std::weak_ptr<BaseSchemeHandler>& weak,
                           const std::shared_ptr<platform::URLSchemeTask>& task);
};

} // namespace kestrevane
