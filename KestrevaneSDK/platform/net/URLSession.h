#pragma once
// A URL session: runs http and https transfers on a thread of its own and reports on its
// delegate queue (a serial queue; one is made, labelled "URLSession.delegateQueue", of class
// userInitiated, when none is given).
//
// Contract:
// - Only http and https URLs are loaded; others fail with `unsupportedURL`. TLS
//   verification is always on, against the configuration's CA bundle or the system's.
// - Every task reports its end exactly once (see URLSessionTask.h); HTTP error statuses are
//   answers, not errors.
// - Redirects are followed (http and https only, at most 16).
// - A running task keeps its session alive. The session keeps its delegate until it is
//   invalidated; a delegate that owns its session must invalidate it to break the cycle. An
//   object that lives for the whole process may pass itself without ownership
//   (`std::shared_ptr<URLSessionDelegate>(std::shared_ptr<void>(), &object)`).
// - Destroying the last handle stops the session's thread; nothing runs for it afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/net/AuthChallengeDisposition.h"
#include "KestrevaneSDK/platform/net/ResponseDisposition.h"
#include "KestrevaneSDK/platform/net/URLSessionConfiguration.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"
#include "KestrevaneSDK/platform/net/URLSessionDownloadTask.h"

namespace kestrevane::platform {

class URLSessionEngine;

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using AuthChallengeDisposition = platform::AuthChallengeDisposition;
    using ResponseDisposition = platform::ResponseDisposition;

    /// A new session. `delegateQueue` must be serial; nullptr makes one.
    static std::shared_ptr<URLSession> make(
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration(),
        std::shared_ptr<URLSessionDelegate> delegate = nullptr, std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
    /// The process-wide session: default configuration, no delegate.
    static URLSession& shared();

    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    /// nullptr when the session has none (or after invalidation).
    std::shared_ptr<URLSessionDelegate> delegate() const;
    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

    /// A suspended task that loads the body into memory and calls `completion`.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, URLSessionDataTask::CompletionHandler completion);
    std::shared_ptr<URLSessionDataTask> dataTask(URL url, URLSessionDataTask::CompletionHandler completion);
    /// A suspended task that reports its response, data and end to the session's delegate.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    /// A suspended task that writes the body to a temporary file.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request,
                                                         URLSessionDownloadTask::CompletionHandler completion);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URL url, URLSessionDownloadTask::CompletionHandler completion);

    /// Cancels every task, refuses new ones (they complete with `cancelled`) and lets the
    /// delegate go once the cancellations were reported.
    void invalidateAndCancel();
    /// Refuses new tasks and lets the delegate go once the running ones have ended.
    void finishTasksAndInvalidate();

private:
    friend class URLSessionTask;
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<DispatchQueue> delegateQueue);
    void start(const std::shared_ptr<URLSessionTask>& task);
    void cancel(const URLSessionTask& task);
    void releaseDelegate();
    std::uint64_t nextIdentifier() { return nextIdentifier_.fetch_add(1); }

    const URLSessionConfiguration configuration_;
    const std::shared_ptr<DispatchQueue> delegateQueue_;
    std::shared_ptr<URLSessionEngine> engine_;

    mutable std::mutex mutex_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    bool invalidated_ = false;
    std::atomic<std::uint64_t> nextIdentifier_{1};
};

} // namespace kestrevane::platform
