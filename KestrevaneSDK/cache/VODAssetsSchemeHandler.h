#pragma once
// Serves the "vod-asset" scheme: the video player of a slide, message or banner page asks for
// byte ranges of "vod-asset://<fileName>", the name under which the byte-range media cache
// keeps the video's ranges, remote address and content type. Each ranged request becomes one
// `URLSchemeTaskOperation`: one read of that cache (`FFCacheManager::loadData`), started at
// once, whose bytes answer the task on the main thread. No thread waits for a read. A page's
// name reaches a file only through an index entry of the media cache.
//
// Range: a "Range" header (any letter case) whose value parses by `parseRange` into a start
// not above its end, read whole (FFCacheManager::loadData); or an open range "bytes=<first>-"
// (`parseOpenRange`), which a player streaming the media asks for: it gets one piece of the
// media from that byte, at most `pieceLength` bytes, as the cache has it (FFCacheManager::
// loadPiece: the rest of the recorded range that holds the byte, or the bytes up to the next
// recorded range, fetched), and asks again where the piece ended. The answer to a read:
//   success   206 with "Access-Control-Allow-Origin" "*", "Content-Range"
//             "bytes <start>-<last>/<length>" (last = start + bytes read - 1, so a range that
//             runs past the end of the media is answered with the bytes that exist; length is
//             the whole media's when the network's answer stated it or the cache recorded it,
//             else "*"), "Content-Type"
//             the read's type and "Content-Length" the bytes read, then the bytes in one piece.
//   failure   the task fails with the cache's error (FFCacheError::webError()).
// A request without a usable Range fails at once with a `data` error ("Range not found",
// "Invalide range - <value>", or "Invalide range - [<start>...<end>]" for an end below the
// start); no read is made. Every task that is not stopped ends exactly once; nothing blocks a
// thread while a read is under way.
//
// Which media: a handler made with `serves` answers only the file names it accepts (a page's
// handler, the media its own content lists); any other name fails at once with the error the
// cache gives a file it has no entry for (`resource` "Valid URL not found"), and no read is
// made. A handler made without one serves every entry of the cache.
//
// `webViewStop` cancels the task's operation: whatever its read produces is dropped without
// touching the task. An operation is kept in `taskOperations` until its task is answered or
// stopped; a released handler cancels the operations it still holds.
//
// Main thread, as the web view calls it; reads complete on whatever thread the cache uses, and
// every call on a task is made on the main thread after a cancellation check made there.
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KestrevaneSDK/cache/CacheDataResult.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/platform/web/URLSchemeHandler.h"

namespace kestrevane {

class VODAssetsSchemeHandler;

/// One ranged request: reads the resource's range and answers the task.
class URLSchemeTaskOperation : public std::enable_shared_from_this<URLSchemeTaskOperation> {
public:
    /// `piece`: the resource's range is the most wanted of a piece (FFCacheManager::loadPiece).
    URLSchemeTaskOperation(std::shared_ptr<platform::URLSchemeTask> urlSchemeTask, Resource resource,
                           std::weak_ptr<VODAssetsSchemeHandler> handler = {}, bool piece = false);

    const std::shared_ptr<platform::URLSchemeTask> urlSchemeTask;
    const Resource resource;

    /// Starts the read and returns; the answer follows on the main thread unless cancelled.
    void main();
    /// From now on the task is never touched. Any thread.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    /// Main thread.
    void deliver(FFCacheResult result);

    std::weak_ptr<VODAssetsSchemeHandler> handler_;
    bool piece_ = false;
    std::atomic<bool> cancelled_{false};
};

class VODAssetsSchemeHandler : public platform::URLSchemeHandler,
                               public std::enable_shared_from_this<VODAssetsSchemeHandler> {
public:
    static constexpr const char* scheme = "vod-asset";

    VODAssetsSchemeHandler();
    /// A handler that serves only the file names `serves` accepts (asked on the main thread).
    explicit VODAssetsSchemeHandler(std::function<bool(const std::string& fileName)> serves);
    ~VODAssetsSchemeHandler() override;

    void webViewStart(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void webViewStop(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

    /// The operations of the tasks not yet answered or stopped, by task. Main thread.
    const std::map<const platform::URLSchemeTask*, std::shared_ptr<URLSchemeTaskOperation>>& taskOperations() const {
        return taskOperations_;
    }
    /// Cancels every operation and forgets them (the page they serve goes): no task is touched
    /// again. Main thread.
    void cancelAllOperations();

    /// A "Range" value: "bytes=" first, then (every "bytes=" removed and the rest split at each
    /// "-", empty pieces dropped) exactly two whole decimal numbers, each with an optional
    /// leading "+", that fit 64 bits: the first and the last byte. So "bytes=0-1023" gives 0 and
    /// 1023, "bytes=0--9" 0 and 9, while open ("bytes=1024-"), suffix ("bytes=-500") and
    /// multi-part ("bytes=0-1,5-9") values give nothing. The end may be below the start.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parseRange(const std::string& value);
    /// An open "Range" value, "bytes=<first>-" (a whole decimal number, no sign): its first
    /// byte; nothing for any other value.
    static std::optional<std::int64_t> parseOpenRange(const std::string& value);
    /// The most bytes one answer to an open range holds.
    static constexpr std::size_t pieceLength = 1u << 20;

private:
    friend class URLSchemeTaskOperation;
    /// The task was answered: its operation goes. Main thread.
    void answered(const platform::URLSchemeTask* task);

    std::map<const platform::URLSchemeTask*, std::shared_ptr<URLSchemeTaskOperation>> taskOperations_;
    std::function<bool(const std::string&)> serves_;
};

} // namespace kestrevane
