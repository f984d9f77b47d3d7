#pragma once
// The transfers of game archives and resource files, on a URL session of its own.
//
// `download(request, destinationFile)` makes a suspended transfer (see GameDownloadTask.h for
// its reports) whose body goes to a file of its own, `destinationFile` with a number added
// (the task's `destinationFile`), and posts "CreateRequest" on the calling thread (user info "requestID", a UUID
// text of its own; "request", the data task; "dataType", 4). When the transfer ends, whatever
// the outcome, "AppendResponse" follows ("requestID"; "data", nullptr, since the body went to
// the file; "response", the HTTP response when one arrived).
//
// Each session callback is matched to the transfer of its own data task: a callback of a
// transfer that was replaced, cancelled or already ended changes nothing else. Reports go to
// the delivery queue given at creation (a serial queue), in the order the session produced
// them. Thread-safe.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/GameDownloadTask.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"
#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

class GameDownloadService final : public platform::URLSessionDelegate,
                                  public std::enable_shared_from_this<GameDownloadService> {
public:
    /// A service reporting on `deliveryQueue`.
    static std::shared_ptr<GameDownloadService> make(std::shared_ptr<platform::DispatchQueue> deliveryQueue);
    ~GameDownloadService() override;

    std::shared_ptr<GameDownloadTask> download(platform::URLRequest request, std::string destinationFile);
    /// Cancels every running transfer and lets the session go; later downloads fail at once.
    void invalidate();

    /// The most progress reports that were ever waiting on the delivery queue at one time for
    /// one transfer (kept for measurements; never above 1).
    static int peakPendingProgressReports();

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
    explicit GameDownloadService(std::shared_ptr<platform::DispatchQueue> deliveryQueue);
    std::shared_ptr<platform::URLSession> urlSession();
    std::shared_ptr<GameDownloadTask> transferOf(const platform::URLSessionTask* task) const;
    void reportProgress(const std::shared_ptr<GameDownloadTask>& transfer);

    const std::shared_ptr<platform::DispatchQueue> deliveryQueue_;
    mutable Mutex mutex_;
    std::shared_ptr<platform::URLSession> session_ KSV_GUARDED_BY(mutex_);
    std::optional<std::string> sessionCABundlePath_ KSV_GUARDED_BY(mutex_);
    bool invalidated_ KSV_GUARDED_BY(mutex_) = false;
    std::vector<std::shared_ptr<GameDownloadTask>> transfers_ KSV_GUARDED_BY(mutex_);
};

} // namespace kestrevane
