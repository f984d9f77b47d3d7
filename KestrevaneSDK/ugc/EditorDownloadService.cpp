/*
 * Runs editor archive downloads on one lazily made URL session and gathers each body in memory
 * until its end is reported. A download is a shared record: it is listed here when created, the
 * session's delegate calls find it again by its task, and its handlers are then called on the main
 * queue. The status stored when the response arrives decides whether later bytes are kept and how
 * the end is judged. The session, the record list and the unpacking progress list share one mutex,
 * which is released before sessions, tasks or progress objects are told to stop.
 */
#include "KestrevaneSDK/ugc/EditorDownloadService.h"

#include <algorithm>
#include <cstdint>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

EditorDownloadService& EditorDownloadService::shared() {
    // Allocated once and never destroyed, so the plain `this` that the session holds as its
    // delegate stays valid until the process ends.
    static EditorDownloadService* service = new EditorDownloadService();
    return *service;
}

std::shared_ptr<platform::URLSession> EditorDownloadService::urlSession() {
    const auto configuration = NetworkService::shared().sessionConfiguration();
    std::shared_ptr<platform::URLSession> retired;
    std::shared_ptr<platform::URLSession> session;
    {
        MutexLock lock(mutex_);
        // Trust anchors the host changed since the session was made apply to later downloads;
        // downloads already running finish on the old session.
        if (session_ && sessionCABundlePath_ != configuration.caBundlePath) retired.swap(session_);
        if (!session_) {
            // The service lives for the process: the session holds it without owning it.
            session_ = platform::URLSession::make(configuration,
                                                  std::shared_ptr<platform::URLSessionDelegate>(std::shared_ptr<void>(), this));
            sessionCABundlePath_ = configuration.caBundlePath;
        }
        session = session_;
    }
    if (retired) retired->finishTasksAndInvalidate();
    return session;
}

std::shared_ptr<EditorDownloadTask> EditorDownloadService::download(platform::URLRequest request) {
    // `urlSession()` takes `mutex_` itself, so it is called before the lock below. The caller gets
    // the record only once it is listed, so a task resumed afterwards can be found by its delegate
    // calls.
    auto record = std::make_shared<EditorDownloadTask>(urlSession()->dataTask(std::move(request)));
    MutexLock lock(mutex_);
    downloadTasks_.push_back(record);
    return record;
}

void EditorDownloadService::cancel() {
    auto& service = shared();
    std::vector<std::shared_ptr<EditorDownloadTask>> downloads;
    std::vector<std::shared_ptr<platform::Progress>> unpackings;
    {
        MutexLock lock(service.mutex_);
        // Copied, not swapped out: the end of a cancelled task reaches its completion handler only
        // while `recordOf` can still find the record. Unpackings have no such report here, so
        // their list is simply emptied.
        downloads = service.downloadTasks_;
        unpackings.swap(service.unzipProgress_);
    }
    // Each cancelled download still reports its end (and leaves the list) through the session.
    for (const auto& record : downloads) record->task->cancel();
    for (const auto& progress : unpackings) progress->cancel();
}

std::vector<std::shared_ptr<EditorDownloadTask>> EditorDownloadService::downloadTasks() const {
    MutexLock lock(mutex_);
    // The list is a copy taken under the lock, but the records in it are the live ones, shared
    // with the service.
    return downloadTasks_;
}

std::vector<std::shared_ptr<platform::Progress>> EditorDownloadService::unzipProgress() const {
    MutexLock lock(mutex_);
    return unzipProgress_;
}

void EditorDownloadService::addUnzipProgress(std::shared_ptr<platform::Progress> progress) {
    if (!progress) return;
    MutexLock lock(mutex_);
    unzipProgress_.push_back(std::move(progress));
}

void EditorDownloadService::removeUnzipProgress(const std::shared_ptr<platform::Progress>& progress) {
    MutexLock lock(mutex_);
    // Compares by pointer, so removing a progress that `cancel()` has already dropped changes
    // nothing.
    std::erase(unzipProgress_, progress);
}

void EditorDownloadService::reset() {
    std::shared_ptr<platform::URLSession> session;
    {
        MutexLock lock(mutex_);
        session.swap(session_);
        // With the records gone before the session is invalidated, later delegate calls find none
        // and return early, so the handlers of these downloads are not called for their end.
        downloadTasks_.clear();
        unzipProgress_.clear();
    }
    if (session) session->invalidateAndCancel();
}

std::shared_ptr<EditorDownloadTask> EditorDownloadService::recordOf(const platform::URLSessionTask* task) const {
    MutexLock lock(mutex_);
    // Matches on the task's address. The returned shared pointer keeps the record alive after the
    // lock is released, even if it leaves the list meanwhile; null means the task is not listed.
    auto found = std::find_if(downloadTasks_.begin(), downloadTasks_.end(),
                              [task](const auto& record) { return record->task.get() == task; });
    return found == downloadTasks_.end() ? nullptr : *found;
}

// ---- session delegate ---------------------------------------------------------------------

void EditorDownloadService::urlSession(platform::URLSession&, const platform::URLAuthenticationChallenge& challenge,
                                       ChallengeCompletionHandler completionHandler) {
    auto [disposition, credential] =
        NetworkSessionDelegate::trustAnswer(challenge, NetworkSessionDelegate::PinScope::apiHost);
    if (completionHandler) completionHandler(disposition, std::move(credential));
}

void EditorDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                                       const platform::HTTPURLResponse& response,
                                       ResponseCompletionHandler completionHandler) {
    if (auto record = recordOf(dataTask.get())) {
        record->expectedContentLength = response.expectedContentLength;
        record->statusCode = response.statusCode;
        // The archive is held whole: room for its stated length at once, so that it is never
        // moved while it grows (an answer that is not delivered keeps no body).
        constexpr std::int64_t kLargestReservation = std::int64_t{512} << 20;
        const bool delivered = response.statusCode >= 200 && response.statusCode <= 299;
        // A stated length of 536,870,912 bytes (512 << 20) is still reserved. One byte more, or -1
        // for an unstated length, reserves nothing and the buffer grows as data arrives.
        if (delivered && response.expectedContentLength > 0 && response.expectedContentLength <= kLargestReservation) {
            record->buffer.reserve(static_cast<std::size_t>(response.expectedContentLength));
        }
    }
    // Allowed whatever the status: a 404, for example, runs on to its end, where it is reported as
    // `downloadError` with that status.
    if (completionHandler) completionHandler(platform::ResponseDisposition::allow);
}

void EditorDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                                       const Data& data) {
    auto record = recordOf(dataTask.get());
    if (!record) return;
    // Only the body of an answer that will be delivered is kept; any other is dropped as it
    // arrives, whatever its length.
    const bool delivered = record->statusCode && *record->statusCode >= 200 && *record->statusCode <= 299;
    if (!delivered) return;
    record->buffer.insert(record->buffer.end(), data.begin(), data.end());
    // Progress only for a body whose length is stated.
    if (record->expectedContentLength <= 0) return;
    // Worked out here, on the queue that fills the buffer, so the main queue receives a finished
    // number: 250 bytes of a stated 1000 give 0.25.
    const double fraction = static_cast<double>(record->buffer.size()) / static_cast<double>(record->expectedContentLength);
    platform::MainQueue::shared().async([record, fraction] {
        if (record->progressHandler) record->progressHandler(fraction);
    });
}

void EditorDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionTask>& task,
                                       const std::optional<platform::URLError>& error) {
    auto record = recordOf(task.get());
    if (!record) return;
    {
        MutexLock lock(mutex_);
        std::erase(downloadTasks_, record);
    }
    // Goes through the same queue as the progress reports, behind those already posted. The
    // captured pointer keeps the record alive now that the list has let go of it.
    platform::MainQueue::shared().async([record, error] {
        const bool answered = record->statusCode && *record->statusCode >= 200 && *record->statusCode <= 299;
        // Tested before the status: a transfer that breaks off after a 200 is a `transport`
        // failure that still carries 200, not a success with a partial body.
        if (error) {
            if (record->completionHandler) record->completionHandler(Result<Data, EditorError>::failure(
                EditorError{EditorError::Kind::transport, error, record->statusCode}));
            return;
        }
        if (!answered) {
            if (record->completionHandler) {
                record->completionHandler(Result<Data, EditorError>::failure(
                    EditorError{EditorError::Kind::downloadError, std::nullopt, record->statusCode}));
            }
            return;
        }
        // Sent even when no length was stated, so such a download reports progress once, here.
        if (record->progressHandler) record->progressHandler(1);
        if (record->completionHandler) {
            // Moves the archive out instead of copying it, so the record's `buffer` must not be
            // read for the bytes afterwards.
            record->completionHandler(Result<Data, EditorError>::success(std::move(record->buffer)));
        }
    });
}

} // namespace kestrevane
