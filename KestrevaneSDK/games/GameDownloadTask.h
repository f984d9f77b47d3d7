#pragma once
// One game transfer as its starter holds it: the starter sets the two handlers, then resumes
// `task`. The body is written to `destinationFile` as it arrives (never held in memory).
//
// The download service calls the handlers on its delivery queue, in order:
// - `progressHandler` with the fraction received, only while the answer states a positive
//   length, clamped to 1, each fraction once and rising; at most one such call is waiting on
//   the queue at any time (a waiting call reports the latest fraction when it runs);
// - `completionHandler` exactly once when the transfer ends: success with `destinationFile`
//   for a 2xx answer received whole, or failure (transport error, another status, a body
//   that could not be written). The file is removed on failure.
// A transfer that is cancelled reports nothing at all from then on (also when its answer had
// begun to arrive), and its partial file is removed.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/games/GameError.h"
#include "KestrevaneSDK/platform/net/URLSessionDataTask.h"

namespace kestrevane {

class GenericGameDownloadTask {
public:
    using CompletionHandler = std::function<void(ResultType<std::string>)>;
    using ProgressHandler = std::function<void(double)>;

    GenericGameDownloadTask(std::shared_ptr<platform::URLSessionDataTask> task, std::string destinationFile)
        : task(std::move(task)), destinationFile(std::move(destinationFile)) {}

    CompletionHandler completionHandler;
    ProgressHandler progressHandler;
    const std::shared_ptr<platform::URLSessionDataTask> task;
    const std::string destinationFile;

    /// Stops the transfer; nothing is reported for it afterwards. Any thread.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

private:
    friend class GameDownloadService;

    // Kept by the service on the session's delegate queue.
    std::int64_t expectedContentLength = 0;
    std::int64_t received = 0;
    std::optional<int> statusCode;
    std::FILE* file = nullptr;
    bool writeFailed = false;
    std::string requestID;

    std::atomic<bool> cancelled_{false};
    std::atomic<double> latestFraction_{0};
    std::atomic<bool> progressPending_{false};
    // On the delivery queue: the fraction reported last (a fraction is reported once).
    double deliveredFraction_ = -1;
};

/// The transfer as the game downloads hand it out.
using GameDownloadTask = GenericGameDownloadTask;

} // namespace kestrevane
