/*
 * Streams HTTP downloads to disk and turns the session's callbacks into progress and completion
 * reports on one delivery queue. A new transfer is listed in transfers_; the response callback
 * then opens its file, the data callbacks append to it, and the completion callback takes it off
 * the list, closes the file and queues the outcome. The mutex guards the session and the list,
 * while atomics in the transfer carry cancellation and the newest fraction between threads.
 * Callbacks find their transfer through the list, so one that is no longer listed is ignored.
 */
#include "KestrevaneSDK/games/GameDownloadService.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

namespace kestrevane {

namespace {

// Progress blocks queued but not yet started, counted over all services of the process.
std::atomic<int> gameProgressReportsWaiting{0};
// Numbers the files of the transfers of this process.
std::atomic<std::uint64_t> gameTransferFiles{0};
// The highest value the waiting count has reached; nothing lowers it.
std::atomic<int> gameProgressReportsPeak{0};

// Nulls the caller's pointer, so later checks see that no file is open. The result of fclose is
// dropped here, which is why the completion callback, which needs it, closes its file itself.
void closeGameTransferFile(std::FILE*& file) {
    if (file) std::fclose(file);
    file = nullptr;
}

// The status stays empty when no HTTP answer came, and the URL error is set only for a transport
// failure, so a receiver can tell the cases apart.
GameTransferError gameTransferFailure(std::optional<platform::URLError> urlError, std::optional<int> status,
                                      std::string description) {
    return GameTransferError{std::move(urlError), status, std::move(description)};
}

} // namespace

// The flag is set before the task is stopped, so callbacks caused by the stop already see it. The
// list entry and the partial file are left to the completion callback.
void GenericGameDownloadTask::cancel() {
    cancelled_ = true;
    if (task) task->cancel();
}

// The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
// shared_ptr because urlSession() calls shared_from_this().
std::shared_ptr<GameDownloadService> GameDownloadService::make(std::shared_ptr<platform::DispatchQueue> deliveryQueue) {
    return std::shared_ptr<GameDownloadService>(new GameDownloadService(std::move(deliveryQueue)));
}

GameDownloadService::GameDownloadService(std::shared_ptr<platform::DispatchQueue> deliveryQueue)
    : deliveryQueue_(std::move(deliveryQueue)) {}

GameDownloadService::~GameDownloadService() = default;

int GameDownloadService::peakPendingProgressReports() { return gameProgressReportsPeak.load(); }

// Returns the session for a new transfer, or null after invalidate(). If the CA bundle path
// changed from "a" to "b", the old session moves to `retired`, which leaves session_ empty, so the
// next step makes a new one with "b".
std::shared_ptr<platform::URLSession> GameDownloadService::urlSession() {
    const auto configuration = NetworkService::shared().sessionConfiguration();
    std::shared_ptr<platform::URLSession> retired;
    std::shared_ptr<platform::URLSession> session;
    {
        MutexLock lock(mutex_);
        // Trust anchors the host changed since the session was made apply to later downloads;
        // transfers already running finish on the old session.
        if (session_ && sessionCABundlePath_ != configuration.caBundlePath) retired.swap(session_);
        if (!session_ && !invalidated_) {
            // The session keeps this service as its delegate until `invalidate()` lets it go.
            session_ = platform::URLSession::make(configuration, shared_from_this());
            sessionCABundlePath_ = configuration.caBundlePath;
        }
        session = session_;
    }
    // Done after the lock is released, because delegate callbacks take the same mutex through
    // transferOf().
    if (retired) retired->finishTasksAndInvalidate();
    return session;
}

std::shared_ptr<GameDownloadTask> GameDownloadService::download(platform::URLRequest request, std::string destinationFile) {
    auto session = urlSession();
    std::shared_ptr<platform::URLSessionDataTask> dataTask;
    if (session) dataTask = session->dataTask(std::move(request));
    // A file of its own: a transfer that is cancelled or replaced removes only its own file,
    // never the one a later transfer of the same game writes.
    destinationFile += "." + std::to_string(++gameTransferFiles);
    auto transfer = std::make_shared<GameDownloadTask>(dataTask, std::move(destinationFile));
    transfer->requestID = platform::UUID().uuidString();
    {
        MutexLock lock(mutex_);
        // Listed before the caller can resume it, so the first callback already finds it. A
        // transfer without a data task stays out, since there is nothing a callback could match.
        if (dataTask) transfers_.push_back(transfer);
    }
    // Posted without the lock, so an observer may call back into this service.
    platform::NotificationCenter::defaultCenter().post(
        RequestLogNames::CreateRequest, {{"requestID", transfer->requestID}, {"request", dataTask}, {"dataType", 4}});
    return transfer;
}

void GameDownloadService::invalidate() {
    std::shared_ptr<platform::URLSession> session;
    std::vector<std::shared_ptr<GameDownloadTask>> transfers;
    {
        // Setting the flag and emptying session_ under one lock keeps a concurrent download() from
        // making a new session. The list is copied, not cleared: each entry is still needed by its
        // completion callback, which removes it.
        MutexLock lock(mutex_);
        invalidated_ = true;
        session.swap(session_);
        transfers = transfers_;
    }
    for (const auto& transfer : transfers) transfer->cancel();
    if (session) session->invalidateAndCancel();
}

// Compares task addresses. The returned shared_ptr keeps the transfer alive after the lock is
// released, even if it is taken off the list meanwhile.
std::shared_ptr<GameDownloadTask> GameDownloadService::transferOf(const platform::URLSessionTask* task) const {
    MutexLock lock(mutex_);
    auto found = std::find_if(transfers_.begin(), transfers_.end(),
                              [task](const auto& transfer) { return transfer->task.get() == task; });
    return found == transfers_.end() ? nullptr : *found;
}

void GameDownloadService::reportProgress(const std::shared_ptr<GameDownloadTask>& transfer) {
    // Without a positive length there is no fraction to compute, and a zero would be a divisor.
    if (transfer->expectedContentLength <= 0) return;
    // 300 bytes of 400 give 0.75; a body longer than stated, such as 1000 bytes of 800, is held at
    // 1.
    const double fraction = std::min(
        1.0, static_cast<double>(transfer->received) / static_cast<double>(transfer->expectedContentLength));
    transfer->latestFraction_ = fraction;
    // The fraction is stored before this test, so a block that is already waiting picks it up. If
    // 0.2, 0.3 and 0.5 arrive before the queue runs, one block reports 0.5.
    if (transfer->progressPending_.exchange(true)) return;
    const int waiting = ++gameProgressReportsWaiting;
    int peak = gameProgressReportsPeak.load();
    // A failed exchange reloads `peak`, so the loop also ends when another thread has raised it
    // far enough.
    while (waiting > peak && !gameProgressReportsPeak.compare_exchange_weak(peak, waiting)) {
    }
    deliveryQueue_->async([transfer] {
        --gameProgressReportsWaiting;
        // Cleared before the fraction is read: an update that arrives in between queues a new
        // block, and the last fraction is not lost.
        transfer->progressPending_ = false;
        if (transfer->isCancelled()) return;
        const double latest = transfer->latestFraction_.load();
        // Such an extra block may find its fraction already reported and then does nothing. The
        // starting value of -1 lets a first fraction of 0 through.
        if (latest <= transfer->deliveredFraction_) return;
        transfer->deliveredFraction_ = latest;
        if (transfer->progressHandler) transfer->progressHandler(latest);
    });
}

// ---- session delegate ---------------------------------------------------------------------

void GameDownloadService::urlSession(platform::URLSession&, const platform::URLAuthenticationChallenge& challenge,
                                     ChallengeCompletionHandler completionHandler) {
    auto [disposition, credential] =
        NetworkSessionDelegate::trustAnswer(challenge, NetworkSessionDelegate::PinScope::apiHost);
    if (completionHandler) completionHandler(disposition, std::move(credential));
}

void GameDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                                     const platform::HTTPURLResponse& response,
                                     ResponseCompletionHandler completionHandler) {
    auto transfer = transferOf(dataTask.get());
    if (!transfer || transfer->isCancelled()) {
        // The session waits for a disposition, so this early exit has to answer too.
        if (completionHandler) completionHandler(platform::ResponseDisposition::cancel);
        return;
    }
    // Everything is reset here, so a further response on the same task starts over with a zero
    // count and a truncated file.
    transfer->statusCode = response.statusCode;
    transfer->expectedContentLength = response.expectedContentLength;
    transfer->received = 0;
    closeGameTransferFile(transfer->file);
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        transfer->file = std::fopen(transfer->destinationFile.c_str(), "wb");
        // A file that cannot be opened does not stop the transfer; the flag makes the data
        // callback drop the body and the completion callback report the failure.
        transfer->writeFailed = transfer->file == nullptr;
    }
    if (completionHandler) completionHandler(platform::ResponseDisposition::allow);
}

void GameDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionDataTask>& dataTask,
                                     const Data& data) {
    auto transfer = transferOf(dataTask.get());
    if (!transfer || transfer->isCancelled()) return;
    // The body of an answer that is not 2xx is not kept: it is no file of the game.
    if (!transfer->file || transfer->writeFailed) return;
    // A short write, as on a full disk, spoils the file for good, so later chunks are skipped and
    // not counted.
    if (std::fwrite(data.data(), 1, data.size(), transfer->file) != data.size()) {
        transfer->writeFailed = true;
        return;
    }
    transfer->received += static_cast<std::int64_t>(data.size());
    reportProgress(transfer);
}

void GameDownloadService::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionTask>& task,
                                     const std::optional<platform::URLError>& error) {
    auto transfer = transferOf(task.get());
    if (!transfer) return;
    {
        // Taken off the list first, so no later callback can end this transfer again.
        MutexLock lock(mutex_);
        std::erase(transfers_, transfer);
    }
    // fclose writes out what is still buffered, so a small body can pass every fwrite and fail
    // only here. The pointer is unusable afterwards even when closing fails.
    if (transfer->file && std::fclose(transfer->file) != 0) transfer->writeFailed = true;
    transfer->file = nullptr;

    platform::NotificationCenter::defaultCenter().post(
        RequestLogNames::AppendResponse,
        {{"requestID", transfer->requestID}, {"data", std::shared_ptr<const Data>()}, {"response", task->response()}});

    std::optional<ResultType<std::string>> result;
    // The session can also report a cancellation that did not come through the transfer's own
    // flag.
    const bool cancelled = transfer->isCancelled() || (error && error->code == platform::URLError::Code::cancelled);
    // The order decides which cause is reported: a connection lost after a 200 answer is a
    // transport error, and a 404 becomes "HTTP status 404" before any write failure is looked at.
    if (cancelled) {
        // Nothing is reported for a cancelled transfer.
    } else if (error) {
        result = ResultType<std::string>::failure(gameTransferFailure(error, transfer->statusCode, error->description));
    } else if (!transfer->statusCode) {
        result = ResultType<std::string>::failure(gameTransferFailure(std::nullopt, std::nullopt, "No HTTP answer"));
    } else if (*transfer->statusCode < 200 || *transfer->statusCode > 299) {
        result = ResultType<std::string>::failure(gameTransferFailure(
            std::nullopt, transfer->statusCode, "HTTP status " + std::to_string(*transfer->statusCode)));
    } else if (transfer->writeFailed) {
        result = ResultType<std::string>::failure(
            gameTransferFailure(std::nullopt, transfer->statusCode, "Cannot write " + transfer->destinationFile));
    } else {
        result = ResultType<std::string>::success(transfer->destinationFile);
    }
    // An empty result means cancelled, so this covers both cancelled and failed transfers.
    if (!result || result->isFailure()) platform::FileManager::defaultManager().removeItem(transfer->destinationFile);
    if (!result) return;

    deliveryQueue_->async([transfer, result = std::move(*result)]() mutable {
        // A cancel can arrive while this block waits. The finished file then has no taker and is
        // removed here.
        if (transfer->isCancelled()) {
            if (result.isSuccess()) platform::FileManager::defaultManager().removeItem(transfer->destinationFile);
            return;
        }
        // Both handlers are taken out of the transfer before the call, so what they captured is
        // released even if someone keeps the transfer.
        auto handler = std::move(transfer->completionHandler);
        transfer->completionHandler = nullptr;
        transfer->progressHandler = nullptr;
        if (handler) handler(std::move(result));
    });
}

} // namespace kestrevane
