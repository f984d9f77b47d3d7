/*
 * Sends one picked file to a server and follows the server's processing of it until there is a
 * final answer or a failure. The path runs from createTask() to handleAnswer(), which either
 * reports or starts the loop of startProcessTimer(), createProcessTask() and handleAnswer() again.
 * Every ending goes through report(), which latches `reported_` so that the first outcome wins. An
 * empty `uploadComplete` marks a cancelled upload, and callbacks test it before acting. Timers and
 * requests hold the upload weakly, so its owner must keep it alive.
 */
#include "KestrevaneSDK/ugc/AssetUploadProgress.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/URLHelpers.h"

namespace kestrevane {

namespace {

constexpr const char* kCreateTaskFunction = "createTask()";
constexpr const char* kCreateProcessTaskFunction = "createProcessTask(with:)";
constexpr const char* kStartProcessTimerFunction = "startProcessTimer(with:)";

// Resolves links and dot segments to an absolute path; a path that does not exist gives nothing.
std::optional<std::string> resolvedUploadPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// The name as a quoted header parameter may carry it.
std::string escapedPartFileName(const std::string& name) {
    // A raw quote would end the file name early, and a raw line break would start a new header
    // line. For example, a"b.png becomes a%22b.png. A percent sign already in the name stays as it
    // is.
    std::string escaped;
    for (const char c : name) {
        switch (c) {
        case '"': escaped += "%22"; break;
        case '\r': escaped += "%0D"; break;
        case '\n': escaped += "%0A"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// Shared by the upload and its polls. The timeout is 60 s per request, but a poll can be cut off
// sooner, because the 30 s processing limit cancels it.
platform::URLRequest uploadRequest(const platform::URL& url) {
    platform::URLRequest request(url, platform::URLRequest::CachePolicy::useProtocolCachePolicy,
                                 AssetUploadProgress::requestTimeout);
    request.setValue(NetworkService::userAgentUGC(), "User-Agent");
    return request;
}

} // namespace

AssetUploadProgress::AssetUploadProgress(platform::URL url, FileUploadOptions options, UploadComplete uploadComplete)
    : uploadURL(std::move(url)), uploadOtions(std::move(options)), uploadComplete(std::move(uploadComplete)) {}

std::shared_ptr<AssetUploadProgress> AssetUploadProgress::make(platform::URL url, FileUploadOptions options,
                                                               UploadComplete uploadComplete) {
    auto upload = std::make_shared<AssetUploadProgress>(std::move(url), std::move(options), std::move(uploadComplete));
    // Started here and not in the constructor, because weak_from_this() yields an empty pointer
    // until a shared_ptr owns the object.
    upload->createTask();
    return upload;
}

std::optional<std::string> AssetUploadProgress::allowedFilePath(const std::string& localFilePath) {
    const auto url = platform::URL::make(localFilePath);
    if (!url || !url->isFileURL()) return std::nullopt;
    const std::string path = url->path();
    // The link test must come before the path is resolved, since resolving replaces a link with
    // its target.
    struct stat status {};
    // The file itself, not what a link points at.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto folder = resolvedUploadPath(NSFileManager::assetsCachePath());
    const auto file = resolvedUploadPath(path);
    // Both sides are resolved, so dot segments or a linked parent folder cannot distort the
    // comparison. The added slash keeps out siblings: with the folder /c/assets, /c/assets/a.png
    // passes and /c/assets2/a.png does not.
    if (!folder || !file || !file->starts_with(*folder + "/")) return std::nullopt;
    return file;
}

platform::URLRequest AssetUploadProgress::multipartRequest(const platform::URL& url, const std::string& filePath,
                                                           const std::string& fileName, const std::string& mimeType,
                                                           const std::string& boundary) {
    platform::URLRequest request = uploadRequest(url);
    request.httpMethod = "POST";
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    const std::string head = "--" + boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                             escapedPartFileName(fileName) + "\"\r\n" + "Content-Type: " + mimeType + "\r\n\r\n";
    // The leading line break belongs to the delimiter, not to the file. With boundary B the body
    // is --B, the part headers, a blank line, the file bytes, then --B-- to close.
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    request.httpBodyParts = std::vector<platform::URLRequestBodyPart>{platform::URLRequestBodyPart::data(head),
                                                                       platform::URLRequestBodyPart::file(filePath),
                                                                       platform::URLRequestBodyPart::data(tail)};
    return request;
}

void AssetUploadProgress::createTask() {
    if (!ReachabilityService::shared().isOnline() || !uploadURL || !uploadOtions) return report(std::nullopt);
    const auto filePath = allowedFilePath(uploadOtions->localFilePath);
    if (!filePath) return report(std::nullopt);
    // Dereferenced below without a check, because allowedFilePath() has already parsed the same
    // string successfully.
    const auto fileURL = platform::URL::make(uploadOtions->localFilePath);
    const std::string boundary = "Boundary-" + platform::UUID().uuidString();
    auto request = multipartRequest(*uploadURL, *filePath, fileURL->lastPathComponent(), mimeTypeForPath(*fileURL),
                                    boundary);
    // A strong pointer here would form a cycle: the upload owns the task, and the task's handler
    // would own the upload.
    std::weak_ptr<AssetUploadProgress> weak = weak_from_this();
    task = session().dataTask(
        std::move(request), [weak](std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                   std::optional<platform::URLError> error) {
            // Moves the answer to the main queue, where the upload's unlocked state is used; if
            // the upload is gone by then, the answer is dropped.
            platform::MainQueue::shared().async([weak, data = std::move(data), response = std::move(response),
                                                 error = std::move(error)]() mutable {
                if (auto upload = weak.lock()) {
                    upload->handleAnswer(Origin::upload, std::nullopt, std::move(data), std::move(response),
                                         std::move(error));
                }
            });
        });
    task->resume();
}

platform::URLSession& AssetUploadProgress::session() {
    // Created on first use and then kept, so the upload and its polls share one session.
    if (!session_) session_ = platform::URLSession::make(NetworkService::shared().sessionConfiguration());
    return *session_;
}

void AssetUploadProgress::handleAnswer(Origin origin, const std::optional<UploadResult>& polled,
                                       std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                       std::optional<platform::URLError> error) {
    if (!uploadComplete) return; // cancelled while the answer was on its way
    const char* function = origin == Origin::upload ? kCreateTaskFunction : kCreateProcessTaskFunction;
    if (error || !data || !response || response->statusCode < 200 || response->statusCode > 299) {
        return report(std::nullopt);
    }
    const std::string body(data->begin(), data->end());
    const auto result = UploadResult::decode(body);
    if (!result) return report(std::nullopt);
    if (result->isProgress()) {
        logMessage(KSVLogLevel::network, "Progress asset upload", function, __LINE__);
        if (origin == Origin::upload) {
            // Only the first answer starts the total limit, so polls never extend it. If each poll
            // took 0.5 s, one would start about every 2 s, giving roughly 15 before the 30 s run
            // out.
            startTotalTimer();
            startProcessTimer(*result);
        } else {
            // Every poll goes to the first answer's address.
            startProcessTimer(polled.value_or(*result));
        }
        return;
    }
    logMessage(KSVLogLevel::network, "Asset uploaded", function, __LINE__);
    // The closure gets the text as received; the decoded result only served to tell progress from
    // an end.
    report(body);
}

void AssetUploadProgress::startTotalTimer() {
    std::weak_ptr<AssetUploadProgress> weak = weak_from_this();
    totalProgressTimer = platform::Timer::scheduledTimer(processingLimit, false, [weak](platform::Timer&) {
        if (auto upload = weak.lock()) upload->report(std::nullopt);
    });
}

void AssetUploadProgress::startProcessTimer(const UploadResult& result) {
    std::weak_ptr<AssetUploadProgress> weak = weak_from_this();
    // Keeps at most one poll pending.
    if (taskProgressTimer) taskProgressTimer->invalidate();
    taskProgressTimer = platform::Timer::scheduledTimer(pollingDelay, false, [weak, result](platform::Timer&) {
        auto upload = weak.lock();
        // A progress answer already queued when the limit expired can still schedule this timer,
        // since handleAnswer() does not look at `reported_`; this test ends the loop there.
        if (!upload || !upload->uploadComplete || upload->reported_) return;
        logMessage(KSVLogLevel::network, "Asset upload tick", kStartProcessTimerFunction, __LINE__);
        upload->createProcessTask(result);
    });
}

void AssetUploadProgress::createProcessTask(const UploadResult& result) {
    if (!ReachabilityService::shared().isOnline()) return report(std::nullopt);
    const auto url = result.progressUrl ? platform::URL::makeWeb(*result.progressUrl) : std::nullopt;
    if (!url) return report(std::nullopt);
    if (taskProcess) taskProcess->cancel();
    std::weak_ptr<AssetUploadProgress> weak = weak_from_this();
    taskProcess = session().dataTask(
        uploadRequest(*url), [weak, result](std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                            std::optional<platform::URLError> error) {
            // The polled result travels with the answer, so that handleAnswer() can schedule the
            // next poll with the same address.
            platform::MainQueue::shared().async([weak, result, data = std::move(data), response = std::move(response),
                                                 error = std::move(error)]() mutable {
                if (auto upload = weak.lock()) {
                    upload->handleAnswer(Origin::progress, result, std::move(data), std::move(response),
                                         std::move(error));
                }
            });
        });
    taskProcess->resume();
}

void AssetUploadProgress::report(std::optional<std::string> text) {
    if (reported_ || !uploadComplete || !uploadOtions) return;
    // Set before the work is stopped, so that an error delivered by a cancelled task finds the
    // report already made and is ignored.
    reported_ = true;
    // Finished: no timer fires and no request leaves any more.
    stopWork();
    // Always later on the main queue, so that a report made while the upload starts reaches
    // its manager after the upload is listed; a cancel before then silences it.
    auto keep = shared_from_this();
    // The strong pointer keeps the upload alive until the block has run, even if its owner lets go
    // meanwhile.
    platform::MainQueue::shared().async([keep, text = std::move(text)]() mutable {
        if (!keep->uploadComplete) return;
        // Called through a copy, because the closure may call cancel(), which clears the member
        // and would destroy the function while it runs.
        auto complete = keep->uploadComplete;
        complete(*keep->uploadOtions, std::move(text));
    });
}

void AssetUploadProgress::cancel() {
    stopWork();
    uploadComplete = nullptr;
}

// Resetting each pointer makes a repeated call do nothing. Neither the session nor `reported_` is
// touched, so stopping alone does not count as a report.
void AssetUploadProgress::stopWork() {
    if (totalProgressTimer) totalProgressTimer->invalidate();
    totalProgressTimer.reset();
    if (taskProgressTimer) taskProgressTimer->invalidate();
    taskProgressTimer.reset();
    if (task) task->cancel();
    task.reset();
    if (taskProcess) taskProcess->cancel();
    taskProcess.reset();
}

} // namespace kestrevane
