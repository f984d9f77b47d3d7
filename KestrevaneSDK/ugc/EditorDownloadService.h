#pragma once
// Downloads editor archives into memory on a URL session of its own and keeps the progress
// objects of running editor unpackings, so that one `cancel()` stops every editor download
// and unpacking.
//
// - `download(request)` makes a suspended task (see EditorDownloadTask.h for what its
//   handlers receive and when) and lists it in `downloadTasks()` until its end is reported.
// - `cancel()` cancels every listed download (each still reports its end once, as a
//   failure) and cancels and forgets every listed unpacking progress.
// - Connections to the API host are pinned like the network client's; redirects are followed.
// Thread-safe; the session reports on its own serial delegate queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"
#include "KestrevaneSDK/ugc/EditorDownloadTask.h"
#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

class EditorDownloadService final : public platform::URLSessionDelegate {
public:
    static EditorDownloadService& shared();

    /// The session of editor downloads (made on first use with the network client's
    /// configuration).
    std::shared_ptr<platform::URLSession> urlSession();
    std::shared_ptr<EditorDownloadTask> download(platform::URLRequest request);
    /// Works on the shared service (see above).
    static void cancel();

    /// The downloads whose end has not been reported yet, oldest first.
    std::vector<std::shared_ptr<EditorDownloadTask>> downloadTasks() const;
    /// The progress objects of running unpackings.
    std::vector<std::shared_ptr<platform::Progress>> unzipProgress() const;
    void addUnzipProgress(std::shared_ptr<platform::Progress> progress);
    void removeUnzipProgress(const std::shared_ptr<platform::Progress>& progress);

    // ---- session delegate (delegate queue) ---------------------------------------------------
    void urlSession(platform::URLSession& session, const platform::URLAuthenticationChallenge& challenge,
                    ChallengeCompletionHandler completionHandler) override;
    void urlSession(platform::URLSession& session, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                    const platform::HTTPURLResponse& response, ResponseCompletionHandler completionHandler) override;
    void urlSession(platform::URLSession& session, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                    const Data& data) override;
    void urlSession(platform::URLSession& session, const std::shared_ptr<platform::URLSessionTask>& task,
                    const std::optional<platform::URLError>& error) override;
    using platform::URLSessionDelegate::urlSession;

private:
    friend struct EditorDownloadServiceTestAccess;
    EditorDownloadService() = default;
    /// Cancels what runs, forgets every record and makes the session afresh at next use.
    void reset();
    std::shared_ptr<EditorDownloadTask> recordOf(const platform::URLSessionTask* task) const;

    mutable Mutex mutex_;
    std::shared_ptr<platform::URLSession> session_ KSV_GUARDED_BY(mutex_);
    std::optional<std::string> sessionCABundlePath_ KSV_GUARDED_BY(mutex_); // the trust anchors `session_` was made with
    std::vector<std::shared_ptr<EditorDownloadTask>> downloadTasks_ KSV_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<platform::Progress>> unzipProgress_ KSV_GUARDED_BY(mutex_);
};

} // namespace kestrevane
