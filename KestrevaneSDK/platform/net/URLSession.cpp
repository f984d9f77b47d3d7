/*
 * Connects tasks to the engine that runs their transfers and decides when a session stops taking
 * them. The factory methods only build tasks; a transfer begins when start() hands one to the
 * engine. One mutex guards the invalidated flag and the delegate pointer. Invalidation sets the
 * flag first, then has the engine trigger the delegate's release through the delegate queue.
 */
#include "KestrevaneSDK/platform/net/URLSession.h"

#include "KestrevaneSDK/platform/net/URLSessionEngine.h"

namespace kestrevane::platform {

// Members are initialised in the header's declaration order, so the engine starts from
// configuration_ after the parameter was moved into it; passing the parameter there would hand
// over a moved-from object.
URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      // A request's answer, and every connection's trust challenge, pass through it while
      // someone usually waits for them.
      delegateQueue_(delegateQueue ? std::move(delegateQueue)
                                   : DispatchQueue::create("URLSession.delegateQueue", DispatchQueue::Attributes::serial,
                                                           DispatchQueue::QoS::userInitiated)),
      engine_(URLSessionEngine::start(configuration_)),
      delegate_(std::move(delegate)) {}

// The engine is held by shared pointer, so dropping the pointer alone would not stop it while
// another owner remained.
URLSession::~URLSession() { engine_->shutdown(); }

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    // std::make_shared cannot reach the private constructor. Ownership by a shared_ptr is
    // required, since the task factories call shared_from_this().
    return std::shared_ptr<URLSession>(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

URLSession& URLSession::shared() {
    // Lives for the whole process; never destroyed, so its thread outlives static teardown.
    static std::shared_ptr<URLSession>* const session = new std::shared_ptr<URLSession>(make());
    return **session;
}

// Returns an owning copy, so the delegate outlives the caller's use of it even if
// releaseDelegate() runs meanwhile.
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         URLSessionDataTask::CompletionHandler completion) {
    // A null handler would turn this into a streaming task that reports to the delegate, so an
    // empty one takes its place and the result is dropped.
    if (!completion) completion = [](std::optional<Data>, std::optional<HTTPURLResponse>, std::optional<URLError>) {};
    return std::make_shared<URLSessionDataTask>(shared_from_this(), nextIdentifier(), std::move(request),
                                                std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URL url, URLSessionDataTask::CompletionHandler completion) {
    return dataTask(URLRequest(std::move(url)), std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return std::make_shared<URLSessionDataTask>(shared_from_this(), nextIdentifier(), std::move(request), nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(
    URLRequest request, URLSessionDownloadTask::CompletionHandler completion) {
    // Unlike in dataTask(), a null handler is passed on as it is; the task then reports its end to
    // the delegate.
    return std::make_shared<URLSessionDownloadTask>(shared_from_this(), nextIdentifier(), std::move(request),
                                                    std::move(completion));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(
    URL url, URLSessionDownloadTask::CompletionHandler completion) {
    return downloadTask(URLRequest(std::move(url)), std::move(completion));
}

void URLSession::start(const std::shared_ptr<URLSessionTask>& task) {
    bool invalidated = false;
    bool queued = false;
    {
        // Held while queuing, so an invalidation cannot slip between the check and the add
        // (its cancel-all would run before the transfer exists).
        std::lock_guard lock(mutex_);
        invalidated = invalidated_;
        // The engine gets only a weak reference to the session here. A false result falls through
        // to the cancelled report below.
        if (!invalidated) queued = engine_->add(task, weak_from_this());
    }
    if (queued) return;
    // Runs after the lock is released, because a task's deliver() may call delegate(), which takes
    // the same non-recursive mutex.
    task->finish({std::nullopt, std::nullopt, std::nullopt,
                  invalidated ? URLError::make(URLError::Code::cancelled, task->originalRequest().url,
                                               "the session was invalidated")
                              : URLError::make(URLError::Code::cancelled, task->originalRequest().url)});
}

void URLSession::cancel(const URLSessionTask& task) { engine_->cancel(task.taskIdentifier()); }

namespace {

// Lets a session's delegate go on its delegate queue, after every report queued before.
std::function<void()> releaseDelegateLater(const std::shared_ptr<DispatchQueue>& queue,
                                           std::function<void()> release) {
    // Calling the returned function only queues the release. It holds the queue by shared pointer,
    // so the queue still exists if the session is gone by then.
    return [queue, release = std::move(release)] { queue->async(release); };
}

} // namespace

void URLSession::releaseDelegate() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
}

void URLSession::invalidateAndCancel() {
    {
        std::lock_guard lock(mutex_);
        // Both invalidation methods share this flag, so the release is scheduled once and a later
        // call of either returns here.
        if (invalidated_) return;
        invalidated_ = true;
    }
    std::weak_ptr<URLSession> weak = weak_from_this();
    // The weak pointer keeps this callback from prolonging the session's life; if the session is
    // gone, its hold on the delegate went with it.
    engine_->cancelAll(releaseDelegateLater(delegateQueue_, [weak] {
        if (auto session = weak.lock()) session->releaseDelegate();
    }));
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        if (invalidated_) return;
        invalidated_ = true;
    }
    std::weak_ptr<URLSession> weak = weak_from_this();
    // Running tasks can still reach the delegate until the engine is idle, and the flag set above
    // keeps new ones from delaying that.
    engine_->whenIdle(releaseDelegateLater(delegateQueue_, [weak] {
        if (auto session = weak.lock()) session->releaseDelegate();
    }));
}

} // namespace kestrevane::platform
